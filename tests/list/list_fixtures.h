// Shared helpers of the list tests: a scratch folder and hand-built picture files.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/ximage.h"
#include "support/temp_dir.h"

namespace listtest {

// A fresh folder under the system's temporary folder, removed with everything in it.
// Its name holds no "." so that only the file names decide the extensions.
using TempDir = testsupport::TempDir;

inline void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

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

// Runs a shell command line (ImageMagick, python3 with PIL); true when it exits with 0.
inline bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

inline std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

}  // namespace listtest
