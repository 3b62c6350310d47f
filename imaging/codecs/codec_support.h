// SPDX-License-Identifier: GPL-2.0-or-later
// Small pieces shared by the readers and writers of this folder.
#pragma once

#include <cmath>
#include <cstdint>
#include <new>
#include <string>

#include "imaging/codecs/codec.h"

namespace codecs {

using tessaline::ErrorCode;
using tessaline::Status;

// Empties the picture and returns the failure: the one way a reader gives up.
inline Status failDecode(CxImage& image, Status failure) {
    image.Destroy();
    return failure;
}
inline Status failDecode(CxImage& image, ErrorCode code, std::string why) {
    return failDecode(image, Status(code, std::move(why)));
}

// Runs a reader's body; running out of memory anywhere in it fails like any other decode.
// `prefix` names the format in the message ("bmp").
template <typename Body>
Status decodeGuarded(CxImage& image, const char* prefix, Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return failDecode(image, ErrorCode::kOutOfMemory, std::string(prefix) + ": out of memory");
    }
}

// Makes the pixel block of a decoded picture after checking the size against the pixel
// budget. `prefix` names the format in the message ("bmp").
inline Status createChecked(CxImage& image, uint64_t width, uint64_t height, uint32_t depth,
                            ImageFormat format, const char* prefix) {
    if (!imaging::withinBudget(width, height))
        return failDecode(image, ErrorCode::kTooLarge,
                          std::string(prefix) + ": picture size " + std::to_string(width) + "x" +
                              std::to_string(height) + " is out of range");
    if (!image.Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), depth,
                      static_cast<int>(format)))
        return failDecode(image, ErrorCode::kOutOfMemory, std::string(prefix) + ": out of memory");
    return Status::Ok();
}

// Pixels per metre to dots per inch, rounded; 0 stays 0 (meaning "not given").
inline int32_t dpiFromPixelsPerMetre(int64_t ppm) {
    if (ppm <= 0) return 0;
    return static_cast<int32_t>(std::llround(static_cast<double>(ppm) * 0.0254));
}

// Dots per inch to pixels per metre, rounded (96 dpi gives 3780).
inline int32_t pixelsPerMetreFromDpi(int32_t dpi) {
    if (dpi <= 0) return 0;
    return static_cast<int32_t>(std::llround(static_cast<double>(dpi) / 0.0254));
}

// Palette index packing in DIB rows of depth 1, 4 or 8 (imaging/ximage.h).
using imaging::indexInRow;
using imaging::putIndexInRow;

// The picture's 256 palette entries as a writer needs them: the palette of an indexed
// picture padded with black (fourth byte 0).
inline void paletteOf256(const CxImage& image, RGBQUAD out[256]) {
    for (int i = 0; i < 256; ++i) out[i] = RGBQUAD{};
    const RGBQUAD* pal = image.GetPalette();
    const uint32_t n = image.GetNumColors();
    if (!pal) return;
    for (uint32_t i = 0; i < n && i < 256; ++i) out[i] = pal[i];
}

}  // namespace codecs
