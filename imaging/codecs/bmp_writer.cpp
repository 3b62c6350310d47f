// SPDX-License-Identifier: GPL-2.0-or-later
// Windows bitmap writer: the picture's own rows behind a 14-byte file header and a 40-byte
// info header. 24-bit pictures have no palette (pixel offset 54); indexed pictures keep their
// depth and write their 2, 16 or 256 palette entries between the header and the rows.
#include <cstring>

#include "imaging/codecs/byte_cursor.h"
#include "imaging/codecs/codec.h"
#include "imaging/codecs/codec_support.h"

namespace codecs {

Status WriteBmp(const CxImage& image, std::vector<uint8_t>& out) {
    if (!image.IsValid() || image.GetWidth() <= 0 || image.GetHeight() <= 0) {
        return Status(ErrorCode::kUnsupported, "bmp: no picture to save");
    }
    const uint32_t width = static_cast<uint32_t>(image.GetWidth());
    const uint32_t height = static_cast<uint32_t>(image.GetHeight());
    const uint32_t depth = image.GetBpp();
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24) {
        return Status(ErrorCode::kUnsupported,
                      "bmp: unsupported bit depth " + std::to_string(depth));
    }
    const uint32_t colors = depth == 24 ? 0 : (1u << depth);
    const uint64_t stride = imaging::rowStride(width, depth);
    const uint64_t imageBytes = stride * height;
    const uint64_t offset = 14 + 40 + uint64_t(colors) * 4;
    const uint64_t fileSize = offset + imageBytes;
    if (fileSize > 0xFFFFFFFFu) {
        return Status(ErrorCode::kTooLarge, "bmp: picture too large for a bitmap file");
    }

    out.reserve(static_cast<size_t>(fileSize));
    out.push_back('B');
    out.push_back('M');
    putU32le(out, static_cast<uint32_t>(fileSize));
    putU16le(out, 0);
    putU16le(out, 0);
    putU32le(out, static_cast<uint32_t>(offset));

    putU32le(out, 40);
    putU32le(out, width);
    putU32le(out, height);  // positive: rows bottom to top
    putU16le(out, 1);
    putU16le(out, static_cast<uint16_t>(depth));
    putU32le(out, 0);  // no compression
    putU32le(out, static_cast<uint32_t>(imageBytes));
    putU32le(out, static_cast<uint32_t>(pixelsPerMetreFromDpi(image.GetXDPI())));
    putU32le(out, static_cast<uint32_t>(pixelsPerMetreFromDpi(image.GetYDPI())));
    putU32le(out, colors);
    putU32le(out, 0);

    if (colors) {
        RGBQUAD pal[256];
        paletteOf256(image, pal);
        for (uint32_t i = 0; i < colors; ++i) {
            out.push_back(pal[i].rgbBlue);
            out.push_back(pal[i].rgbGreen);
            out.push_back(pal[i].rgbRed);
            out.push_back(0);
        }
    }

    // The picture stores its rows bottom first, padded to 4 bytes, as the file does.
    const size_t rowBytes = static_cast<size_t>(stride);
    const size_t start = out.size();
    out.resize(start + rowBytes * height, 0);
    uint64_t usedBytes = 0;
    checkedPackedStride(width, depth, usedBytes);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = image.GetBits(static_cast<int32_t>(y));
        if (!row) {
            out.clear();
            return Status(ErrorCode::kUnsupported, "bmp: picture has no pixel rows");
        }
        // Only the pixels: the padding bytes of the picture's rows hold no defined value.
        std::memcpy(out.data() + start + rowBytes * y, row, static_cast<size_t>(usedBytes));
    }
    return Status::Ok();
}

}  // namespace codecs
