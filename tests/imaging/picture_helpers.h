// SPDX-License-Identifier: GPL-2.0-or-later
// Small builders for pictures used across the imaging tests.
#pragma once

#include <cstdint>
#include <random>

#include "imaging/ximage.h"

namespace testpics {

inline CxImage Make24(long w, long h) {
    CxImage img;
    img.Create(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 24);
    return img;
}

inline void Fill(CxImage& img, RGBQUAD c) {
    for (long y = 0; y < img.GetHeight(); ++y)
        for (long x = 0; x < img.GetWidth(); ++x) img.SetPixelColor(x, y, c);
}

inline RGBQUAD Grey(uint8_t v) {
    return MakeRgb(v, v, v);
}

// A picture with smooth gradients, edges and noise, like a photograph.
inline CxImage Natural(long w, long h, uint32_t seed) {
    CxImage img = Make24(w, h);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (long y = 0; y < h; ++y) {
        // Written straight into the stored row, three bytes per pixel in the order blue, green,
        // red.
        uint8_t* row = img.GetBits(static_cast<int32_t>(y));
        for (long x = 0; x < w; ++x) {
            int r = static_cast<int>(255.0 * x / w) + noise(rng);
            int g = static_cast<int>(255.0 * y / h) + noise(rng);
            // Blue alternates between about 200 and 40 in patches of 37 x 29 pixels, which gives
            // the hard edges: x = 37, y = 0 is bright, x = 37, y = 29 dark again.
            int b = ((x / 37 + y / 29) % 2) ? 200 + noise(rng) : 40 + noise(rng);
            // The noise can carry a gradient past either end, down to -12 at x = 0, and a plain
            // cast would turn that into a bright 244.
            auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
            row[x * 3] = clamp(b);
            row[x * 3 + 1] = clamp(g);
            row[x * 3 + 2] = clamp(r);
        }
    }
    return img;
}

inline CxImage Random(long w, long h, uint32_t depth, uint32_t seed) {
    CxImage img;
    img.Create(static_cast<uint32_t>(w), static_cast<uint32_t>(h), depth);
    std::mt19937 rng(seed);
    if (depth <= 8) {
        RGBQUAD pal[256];
        for (auto& p : pal) p = MakeRgb(rng() & 0xFF, rng() & 0xFF, rng() & 0xFF);
        pal[5] = pal[2];  // a duplicate colour
        img.SetPalette(pal, 256);
    }
    for (long y = 0; y < h; ++y) {
        uint8_t* row = img.GetBits(static_cast<int32_t>(y));
        // GetEffWidth is the padded row length, so the padding bytes get noise too. An 8-bit row
        // of 10 pixels has 12 bytes filled.
        for (uint32_t i = 0; i < img.GetEffWidth(); ++i) row[i] = static_cast<uint8_t>(rng());
    }
    return img;
}

}  // namespace testpics
