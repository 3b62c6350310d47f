// SPDX-License-Identifier: GPL-2.0-or-later
// The pixel-by-pixel definitions of resampling and colour reduction, written with the public
// accessors only. CxImage::Resample and CxImage::DecreaseBpp take faster roads for the common
// depths; these walks are what those roads must match byte for byte (tests and benchmarks
// compare the two), and they serve the rare depths directly.
#pragma once

#include <array>
#include <cstdint>

#include "imaging/ximage.h"

namespace imaging {

// Nearest-pixel resize, mode 1, visiting every destination pixel through GetPixelColor and
// SetPixelColor.
bool ResampleWalk(CxImage& image, long newWidth, long newHeight);

// Reduction to 1, 4 or 8 bits with the 7/2/4/1 error diffusion, through the accessors.
bool DecreaseBppWalk(CxImage& image, uint32_t bits, bool errorDiffusion, const RGBQUAD* palette,
                     uint32_t paletteCount);

// The scale of one axis: the single-precision value nearest to from / to.
inline float ResampleScale(long from, long to) {
    return static_cast<float>(from) / static_cast<float>(to);
}

// Source coordinate of destination coordinate d: d times the float scale, formed exactly in
// double precision and truncated toward zero (3 x 1.6666666 is 4.99999988, so column 4).
inline long ResampleSource(long d, float scale) {
    return static_cast<long>(static_cast<double>(d) * static_cast<double>(scale));
}

// For each index of a 256-entry palette, the first index holding the same colour (the fourth
// byte aside): writing a palette colour back through SetPixelColor stores that one, so an
// 8-bit resample maps every index through this table.
inline std::array<uint8_t, 256> FirstIndexOfEachColour(const RGBQUAD* pal) {
    std::array<uint8_t, 256> remap{};
    for (int j = 0; j < 256; ++j) {
        int first = j;
        for (int i = 0; i < j; ++i) {
            if (pal[i].rgbRed == pal[j].rgbRed && pal[i].rgbGreen == pal[j].rgbGreen &&
                pal[i].rgbBlue == pal[j].rgbBlue) {
                first = i;
                break;
            }
        }
        remap[j] = static_cast<uint8_t>(first);
    }
    return remap;
}

}  // namespace imaging
