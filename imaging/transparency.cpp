// SPDX-License-Identifier: GPL-2.0-or-later
#include "imaging/transparency.h"

#include <algorithm>

namespace imaging {

// Tells whether an alpha plane holds any pixel below opaque, and flattens a picture with such a
// plane onto a background colour. CompositeOnto widens to 24 bits before it takes row pointers,
// because widening replaces the pixel block.
bool IsTranslucent(const CxImage& image) {
    if (!image.IsValid() || !image.AlphaIsValid()) return false;
    const uint8_t* alpha = image.AlphaGetPointer(0, 0);
    const size_t n = size_t(image.GetWidth()) * size_t(image.GetHeight());
    return std::any_of(alpha, alpha + n, [](uint8_t a) { return a != 255; });
}

bool CompositeOnto(CxImage& image, RGBQUAD background) {
    if (!image.IsValid() || !image.AlphaIsValid()) return true;
    if (image.GetBpp() != 24 && !image.IncreaseBpp(24)) return false;
    const long w = image.GetWidth(), h = image.GetHeight();
    const int under[3] = {background.rgbBlue, background.rgbGreen, background.rgbRed};
    for (long y = 0; y < h; ++y) {
        uint8_t* px = image.GetBits(static_cast<int32_t>(y));
        const uint8_t* alpha = image.AlphaGetPointer(0, y);
        for (long x = 0; x < w; ++x, px += 3) {
            const int a = alpha[x];
            if (a == 255) continue;
            // Adding 127 rounds to the nearest value: 201 over 0 with a = 128 gives (25728 + 127)
            // / 255 = 101, where plain truncation would give 100.
            for (int c = 0; c < 3; ++c)
                px[c] = static_cast<uint8_t>((px[c] * a + under[c] * (255 - a) + 127) / 255);
        }
    }
    image.AlphaDelete();
    image.SetTransIndex(-1);
    image.Info().lastValid = false;
    return true;
}

}  // namespace imaging
