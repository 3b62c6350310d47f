// SPDX-License-Identifier: GPL-2.0-or-later
// A picture's transparency on its way to an output: whether any of it shows, and blending it
// onto a background for the outputs that cannot hold it.
#pragma once

#include "imaging/ximage.h"

namespace imaging {

// True when the picture has an alpha plane with at least one pixel less than opaque.
bool IsTranslucent(const CxImage& image);

// Blends a translucent picture onto `background` (out = (colour * a + background * (255 - a))
// / 255, rounded) and drops its transparency: the picture becomes 24-bit without an alpha
// plane or transparent index. A picture without an alpha plane is left as it is. False when
// the memory for widening an indexed picture is refused.
bool CompositeOnto(CxImage& image, RGBQUAD background);

}  // namespace imaging
