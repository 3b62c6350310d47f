// SPDX-License-Identifier: GPL-2.0-or-later
// Icon writer: one 8-bit image in an icon file, with an AND mask marking transparent pixels
// (alpha 0 where the picture has an alpha plane, else the picture's transparent index or, for
// 24-bit pictures, its transparent colour). Icons are at most 255 pixels a side; a larger
// picture is refused and nothing is written.
#include <cstring>

#include "imaging/codecs/byte_cursor.h"
#include "imaging/codecs/codec.h"
#include "imaging/codecs/codec_support.h"

namespace codecs {

Status WriteIco(const CxImage& source, std::vector<uint8_t>& out) {
    if (!source.IsValid() || source.GetWidth() <= 0 || source.GetHeight() <= 0) {
        return Status(ErrorCode::kUnsupported, "ico: no picture to save");
    }
    const uint32_t width = static_cast<uint32_t>(source.GetWidth());
    const uint32_t height = static_cast<uint32_t>(source.GetHeight());
    if (width > 255 || height > 255) {
        return Status(ErrorCode::kTooLarge, "ico: an icon is at most 255 x 255 pixels, not " +
                                                std::to_string(width) + " x " +
                                                std::to_string(height));
    }
    const uint32_t depth = source.GetBpp();
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24) {
        return Status(ErrorCode::kUnsupported,
                      "ico: unsupported bit depth " + std::to_string(depth));
    }

    // The 8-bit indices and palette to write: the picture's own for indexed pictures, the
    // fixed palette with error diffusion for 24-bit ones.
    CxImage reduced;
    const CxImage* indexed = &source;
    if (depth == 24) {
        reduced.Copy(source);
        if (!reduced.DecreaseBpp(8, true) || reduced.GetBpp() != 8) {
            return Status(ErrorCode::kDamaged, "ico: cannot reduce the picture to 256 colours");
        }
        indexed = &reduced;
    }
    const uint32_t indexDepth = indexed->GetBpp();
    RGBQUAD palette[256];
    paletteOf256(*indexed, palette);

    const int32_t transIndex = source.GetTransIndex();
    const RGBQUAD transColor = source.GetTransColor();
    auto transparent = [&](uint32_t x, uint32_t y, uint8_t index) {
        if (source.AlphaIsValid()) return source.AlphaGet(long(x), long(y)) == 0;
        if (transIndex < 0) return false;
        if (depth == 24) {
            const uint8_t* px = source.GetBits(int32_t(y)) + 3 * x;
            return px[0] == transColor.rgbBlue && px[1] == transColor.rgbGreen &&
                   px[2] == transColor.rgbRed;
        }
        return index == transIndex;
    };

    const uint32_t xorStride = static_cast<uint32_t>(imaging::rowStride(width, 8));
    const uint32_t andStride = static_cast<uint32_t>(imaging::rowStride(width, 1));
    const uint32_t xorBytes = xorStride * height;
    const uint32_t andBytes = andStride * height;
    const uint32_t resourceBytes = 40 + 256 * 4 + xorBytes + andBytes;

    out.reserve(22 + resourceBytes);
    // Icon header: reserved, type 1 (icon), one image.
    putU16le(out, 0);
    putU16le(out, 1);
    putU16le(out, 1);
    // Directory entry.
    putU8(out, static_cast<uint8_t>(width));
    putU8(out, static_cast<uint8_t>(height));
    putU8(out, 0);     // colour count: 0 for 256 colours
    putU8(out, 0);     // reserved
    putU16le(out, 0);  // planes
    putU16le(out, 8);  // bits per pixel
    putU32le(out, resourceBytes);
    putU32le(out, 22);
    // The image's header: twice the height, for the colour rows and the mask rows.
    putU32le(out, 40);
    putU32le(out, width);
    putU32le(out, height * 2);
    putU16le(out, 1);
    putU16le(out, 8);
    putU32le(out, 0);
    putU32le(out, xorBytes + andBytes);
    putU32le(out, static_cast<uint32_t>(pixelsPerMetreFromDpi(source.GetXDPI())));
    putU32le(out, static_cast<uint32_t>(pixelsPerMetreFromDpi(source.GetYDPI())));
    putU32le(out, 256);
    putU32le(out, 0);
    for (const RGBQUAD& c : palette) {
        putU8(out, c.rgbBlue);
        putU8(out, c.rgbGreen);
        putU8(out, c.rgbRed);
        putU8(out, 0);
    }

    const size_t xorStart = out.size();
    const size_t andStart = xorStart + xorBytes;
    out.resize(andStart + andBytes, 0);
    for (uint32_t y = 0; y < height; ++y) {  // bottom row first, as the picture keeps them
        const uint8_t* row = indexed->GetBits(int32_t(y));
        uint8_t* xorRow = out.data() + xorStart + size_t(xorStride) * y;
        uint8_t* andRow = out.data() + andStart + size_t(andStride) * y;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t index = indexInRow(row, x, indexDepth);
            xorRow[x] = index;
            if (transparent(x, y, index)) andRow[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
    }
    return Status::Ok();
}

}  // namespace codecs
