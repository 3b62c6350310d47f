// SPDX-License-Identifier: GPL-2.0-or-later
// Shared helpers of the list tests: a scratch folder, the shared file and command helpers, and
// hand-built picture files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imaging/ximage.h"
#include "support/command.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace listtest {

// A fresh folder under the system's temporary folder, removed with everything in it.
// Its name holds no "." so that only the file names decide the extensions.
using TempDir = testsupport::TempDir;

using testsupport::python;
using testsupport::runQuietly;
using testsupport::shellQuote;
using testsupport::writeFile;

// The test pattern of the hand-built pictures, in picture coordinates (y = 0 at the bottom).
inline RGBQUAD patternColor(int x, int y) {
    return MakeRgb(static_cast<uint8_t>(x * 7 + y * 3), static_cast<uint8_t>(x ^ y),
                   static_cast<uint8_t>(x * 5 + y * 11));
}

// A 24-bit uncompressed BMP file, rows bottom first, filled by `color`.
inline std::vector<uint8_t> bmp24(int width, int height,
                                  const std::function<RGBQUAD(int, int)>& color = patternColor) {
    const uint32_t stride = static_cast<uint32_t>(imaging::rowStride(width, 24));
    const uint32_t imageSize = stride * static_cast<uint32_t>(height);
    std::vector<uint8_t> out;
    auto put16 = [&](uint32_t v) {
        out.push_back(v & 0xff);
        out.push_back((v >> 8) & 0xff);
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xffff);
        put16(v >> 16);
    };
    out.push_back('B');
    out.push_back('M');
    put32(14 + 40 + imageSize);
    put32(0);
    put32(14 + 40);
    put32(40);
    put32(static_cast<uint32_t>(width));
    put32(static_cast<uint32_t>(height));
    put16(1);
    put16(24);
    put32(0);
    put32(imageSize);
    put32(3780);
    put32(3780);
    put32(0);
    put32(0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const RGBQUAD c = color(x, y);
            out.push_back(c.rgbBlue);
            out.push_back(c.rgbGreen);
            out.push_back(c.rgbRed);
        }
        for (uint32_t pad = static_cast<uint32_t>(width) * 3; pad < stride; ++pad) out.push_back(0);
    }
    return out;
}

}  // namespace listtest
