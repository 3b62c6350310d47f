// SPDX-License-Identifier: GPL-2.0-or-later
// Truevision TGA writer: uncompressed true colour (type 2), no identifier, no colour map,
// origin at the lower left so the picture's rows go out as they are kept, bottom row first,
// unpadded. 24 bits (blue, green, red), or 32 bits with alpha when the picture has an alpha
// plane; the descriptor then says 8 alpha bits, as readers expect of an alpha channel.
// Indexed pictures are expanded through their palette.
#include "imaging/codecs/byte_cursor.h"
#include "imaging/codecs/codec.h"
#include "imaging/codecs/codec_support.h"

namespace codecs {

Status WriteTga(const CxImage& image, std::vector<uint8_t>& out) {
    if (!image.IsValid() || image.GetWidth() <= 0 || image.GetHeight() <= 0) {
        return Status(ErrorCode::kUnsupported, "tga: no picture to save");
    }
    const uint32_t width = static_cast<uint32_t>(image.GetWidth());
    const uint32_t height = static_cast<uint32_t>(image.GetHeight());
    if (width > 65535 || height > 65535) {
        return Status(ErrorCode::kTooLarge, "tga: picture too large for TGA");
    }
    const uint32_t depth = image.GetBpp();
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24) {
        return Status(ErrorCode::kUnsupported,
                      "tga: unsupported bit depth " + std::to_string(depth));
    }
    const bool alpha = image.AlphaIsValid();
    const uint32_t bytesPerPixel = alpha ? 4 : 3;

    out.reserve(18 + size_t(width) * height * bytesPerPixel);
    putU8(out, 0);                              // no image identifier
    putU8(out, 0);                              // no colour map
    putU8(out, 2);                              // uncompressed true colour
    for (int i = 0; i < 5; ++i) putU8(out, 0);  // colour map fields: none
    putU16le(out, 0);                           // x origin
    putU16le(out, 0);                           // y origin
    putU16le(out, static_cast<uint16_t>(width));
    putU16le(out, static_cast<uint16_t>(height));
    putU8(out, static_cast<uint8_t>(bytesPerPixel * 8));
    putU8(out, alpha ? 8 : 0);  // alpha bits; origin lower left

    RGBQUAD palette[256];
    paletteOf256(image, palette);
    const uint8_t* plane = alpha ? image.AlphaGetPointer(0, 0) : nullptr;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = image.GetBits(int32_t(y));
        for (uint32_t x = 0; x < width; ++x) {
            if (depth == 24) {
                out.insert(out.end(), row + 3 * x, row + 3 * x + 3);
            } else {
                const RGBQUAD& c = palette[indexInRow(row, x, depth)];
                out.insert(out.end(), {c.rgbBlue, c.rgbGreen, c.rgbRed});
            }
            if (plane) out.push_back(plane[size_t(y) * width + x]);
        }
    }
    return Status::Ok();
}

}  // namespace codecs
