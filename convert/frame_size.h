// SPDX-License-Identifier: GPL-2.0-or-later
// The frame size a conversion suggests for a first picture, shared by both front ends.
#pragma once

#include <utility>

// A frame size for a first picture of width x height that keeps its shape within
// limit x limit (rounded, never 0). A side the user gave within the limit (0: not given) is
// kept when the other side of the same shape fits.
std::pair<unsigned, unsigned> SuggestFrameSize(unsigned width, unsigned height, unsigned limit,
                                               unsigned givenWidth = 0, unsigned givenHeight = 0);

// The other side of a frame in the shape of a width x height picture whose one side is
// `given`: given * other / side, rounded, at least 1 and at most `limit`; 0 when a size is 0.
unsigned OtherSideOfShape(unsigned given, unsigned side, unsigned other, unsigned limit);
