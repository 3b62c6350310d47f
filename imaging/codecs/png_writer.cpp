// SPDX-License-Identifier: GPL-2.0-or-later
// PNG writer: 8-bit RGB, top row first, through libpng into memory; 8-bit RGBA when the
// picture's alpha plane holds a pixel less than opaque. The render only saves 24-bit frames; a
// picture of another depth is refused rather than guessed at.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "imaging/codecs/codec.h"
#include "imaging/codecs/codec_support.h"
#include "imaging/transparency.h"

namespace codecs {

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void noFlush(png_structp) {}

// libpng reports errors by longjmp; the message is kept for the Status.
void onError(png_structp png, png_const_charp message) {
    auto* why = static_cast<std::string*>(png_get_error_ptr(png));
    if (why) *why = message ? message : "libpng error";
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

}  // namespace

Status WritePng(const CxImage& image, std::vector<uint8_t>& out) {
    if (!image.IsValid() || image.GetWidth() <= 0 || image.GetHeight() <= 0) {
        return Status(ErrorCode::kUnsupported, "png: no picture to save");
    }
    if (image.GetBpp() != 24) {
        return Status(ErrorCode::kUnsupported,
                      "png: unsupported bit depth " + std::to_string(image.GetBpp()));
    }
    const uint32_t width = static_cast<uint32_t>(image.GetWidth());
    const uint32_t height = static_cast<uint32_t>(image.GetHeight());
    const bool alpha = imaging::IsTranslucent(image);
    // With alpha each row is put together here: blue, green, red, alpha.
    std::vector<uint8_t> rgba(alpha ? size_t(width) * 4 : 0);
    std::string why;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &why, onError, onWarning);
    if (!png) return Status(ErrorCode::kOutOfMemory, "png: out of memory");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return Status(ErrorCode::kOutOfMemory, "png: out of memory");
    }
    // Everything below that libpng may jump out of holds no object with a destructor.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        out.clear();
        return Status(ErrorCode::kUnsupported, "png: " + why);
    }
    png_set_write_fn(png, &out, appendBytes, noFlush);
    png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);  // the picture keeps blue, green, red
    for (uint32_t y = 0; y < height; ++y) {
        // GetBits(0) is the bottom row; PNG starts at the top.
        const int32_t stored = static_cast<int32_t>(height - 1 - y);
        const uint8_t* bits = image.GetBits(stored);
        if (!alpha) {
            png_write_row(png, bits);
            continue;
        }
        const uint8_t* a = image.AlphaGetPointer(0, stored);
        for (uint32_t x = 0; x < width; ++x) {
            std::memcpy(&rgba[size_t(x) * 4], bits + size_t(x) * 3, 3);
            rgba[size_t(x) * 4 + 3] = a[x];
        }
        png_write_row(png, rgba.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return Status::Ok();
}

}  // namespace codecs
