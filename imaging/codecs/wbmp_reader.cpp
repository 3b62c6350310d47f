// SPDX-License-Identifier: GPL-2.0-or-later
// WAP WBMP, type 0: a one-bit picture, 1 = white, rows packed top row first.
#include <cstring>
#include <new>

#include "imaging/codecs/byte_cursor.h"
#include "imaging/codecs/codec_support.h"

namespace codecs {
namespace {

// A multi-byte integer: seven bits per byte, most significant first, bit 7 set on every byte
// but the last. Five bytes already exceed 32 bits, so a longer chain is malformed rather than
// a loop to follow.
bool readUintVar(ByteCursor& in, uint32_t& value) {
    uint64_t v = 0;
    for (int i = 0; i < 5; ++i) {
        const uint8_t b = in.u8();
        if (!in.ok()) return false;
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            if (v > 0xFFFFFFFFu) return false;
            value = static_cast<uint32_t>(v);
            return true;
        }
    }
    return false;
}

Status decodeWbmp(Bytes data, CxImage& image) {
    ByteCursor in(data);
    uint32_t type = 0;
    if (!readUintVar(in, type) || type != 0)
        return failDecode(image, ErrorCode::kNotThisFormat, "wbmp: not a WBMP file");
    // The fixed header byte: extension headers (bit 7) are not used by type 0 pictures.
    const uint8_t fixed = in.u8();
    if (!in.ok() || fixed != 0)
        return failDecode(image, ErrorCode::kNotThisFormat, "wbmp: not a WBMP file");
    uint32_t width = 0, height = 0;
    if (!readUintVar(in, width) || !readUintVar(in, height))
        return failDecode(image, ErrorCode::kDamaged, "wbmp: header past end of file");
    if (width == 0 || height == 0)
        return failDecode(image, ErrorCode::kDamaged, "wbmp: empty picture");
    if (!imaging::withinBudget(width, height))
        return failDecode(image, ErrorCode::kTooLarge, "wbmp: picture size out of range");

    const uint64_t rowBytes = (uint64_t(width) + 7) / 8;
    if (!in.has(rowBytes * height))
        return failDecode(image, ErrorCode::kDamaged, "wbmp: rows past end of file");

    if (Status s = createChecked(image, width, height, 1, ImageFormat::Wbmp, "wbmp"); !s) return s;
    const RGBQUAD palette[2] = {MakeRgb(0, 0, 0), MakeRgb(255, 255, 255)};
    image.SetPalette(palette, 2);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = image.GetBits(static_cast<int32_t>(height - 1 - y));
        std::memset(row, 0, image.GetEffWidth());
        in.read(row, static_cast<size_t>(rowBytes));
    }
    return Status::Ok();
}

}  // namespace

Status ReadWbmp(Bytes data, int32_t, CxImage& image) {
    return decodeGuarded(image, "wbmp", [&] { return decodeWbmp(data, image); });
}

}  // namespace codecs
