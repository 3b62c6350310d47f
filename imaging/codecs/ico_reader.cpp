// SPDX-License-Identifier: GPL-2.0-or-later
// Windows icons and cursors: a directory of pictures, each a frame. An entry is either a PNG
// file or a headerless BMP whose height counts the colour rows and the AND mask together.
#include <algorithm>
#include <cstring>
#include <new>

#include "imaging/codecs/byte_cursor.h"
#include "imaging/codecs/codec_support.h"

namespace codecs {
namespace {

constexpr size_t kEntrySize = 16;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// `directoryHeight` is the entry's height as the directory gives it (0 there means 256).
Status decodeBmpEntry(Bytes entry, uint32_t directoryHeight, CxImage& image) {
    ByteCursor in(entry);
    const uint32_t headerSize = in.u32le();
    const int32_t width = in.i32le();
    const int32_t doubledHeight = in.i32le();
    in.u16le();  // planes: written as 0 by some tools, ignored by everyone
    const uint16_t bitCount = in.u16le();
    const uint32_t compression = in.u32le();
    in.skip(12);  // image size, resolution
    const uint32_t colorsUsed = in.u32le();
    if (!in.ok() || headerSize < 40)
        return failDecode(image, ErrorCode::kDamaged, "ico: bad bitmap header");
    if (compression != 0)
        return failDecode(image, ErrorCode::kUnsupported,
                          "ico: compressed bitmaps are not supported");
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)
        return failDecode(image, ErrorCode::kUnsupported, "ico: unsupported depth");
    // The height covers the colour rows and the mask rows; top-down icons do not exist. A few
    // writers put the plain height there, which the directory then gives away; but the
    // directory's height is wrong in other files, so the plain reading is taken only when the
    // data holds that many colour rows.
    if (width <= 0 || doubledHeight <= 0)
        return failDecode(image, ErrorCode::kDamaged, "ico: empty picture");
    const uint32_t w = static_cast<uint32_t>(width);
    if (!in.seek(headerSize))
        return failDecode(image, ErrorCode::kDamaged, "ico: bad bitmap header");

    const uint32_t maxColors = bitCount <= 8 ? (1u << bitCount) : 0;
    uint32_t colors = 0;
    if (maxColors) {
        colors = colorsUsed == 0 ? maxColors : colorsUsed;
        if (colors > maxColors)
            return failDecode(image, ErrorCode::kDamaged,
                              "ico: palette larger than the depth allows");
    }
    Bytes palette = in.take(uint64_t(colors) * 4);
    if (!in.ok()) return failDecode(image, ErrorCode::kDamaged, "ico: palette past end of file");

    uint64_t xorStride = 0, andStride = 0, xorBytes = 0;
    checkedDibStride(w, bitCount, xorStride);
    checkedDibStride(w, 1, andStride);
    const bool plainHeight =
        uint32_t(doubledHeight) == directoryHeight &&
        checkedTotal(xorStride, uint32_t(doubledHeight), in.remaining(), xorBytes);
    const uint32_t h = plainHeight ? uint32_t(doubledHeight) : uint32_t(doubledHeight) / 2;
    if (h == 0) return failDecode(image, ErrorCode::kDamaged, "ico: empty picture");
    if (!imaging::withinBudget(w, h))
        return failDecode(image, ErrorCode::kTooLarge, "ico: picture size out of range");
    if (!checkedTotal(xorStride, h, in.remaining(), xorBytes))
        return failDecode(image, ErrorCode::kDamaged, "ico: rows past end of file");
    Bytes xorRows = in.take(xorBytes);
    // A missing or short mask is tolerated: the picture then shows fully opaque.
    Bytes andRows =
        !plainHeight && in.remaining() >= andStride * h ? in.take(andStride * h) : Bytes{};

    const uint32_t outDepth = bitCount == 32 ? 24 : bitCount;
    if (Status s = createChecked(image, w, h, outDepth, ImageFormat::Ico, "ico"); !s) return s;
    if (colors) {
        RGBQUAD entries[256] = {};
        for (uint32_t i = 0; i < colors; ++i) {
            const uint8_t* e = palette.data() + i * 4;
            entries[i] = RGBQUAD{e[0], e[1], e[2], 0};
        }
        image.SetPalette(entries, 256);
    }
    const bool ownAlpha = bitCount == 32;
    if ((ownAlpha || !andRows.empty()) && !image.AlphaCreate())
        return failDecode(image, ErrorCode::kOutOfMemory, "ico: out of memory");

    bool anyAlpha = false;
    for (uint32_t y = 0; y < h; ++y) {  // both file and picture rows run bottom-up
        const uint8_t* src = xorRows.data() + y * xorStride;
        uint8_t* dst = image.GetBits(static_cast<int32_t>(y));
        if (!ownAlpha) {
            std::memcpy(dst, src, static_cast<size_t>(xorStride));
            continue;
        }
        uint8_t* alpha = image.AlphaGetPointer(0, static_cast<long>(y));
        std::memset(dst, 0, image.GetEffWidth());
        for (uint32_t x = 0; x < w; ++x) {
            std::memcpy(dst + x * 3, src + x * 4, 3);
            alpha[x] = src[x * 4 + 3];
            anyAlpha = anyAlpha || alpha[x] != 0;
        }
    }
    // Old 32-bit icons leave the fourth byte 0 and rely on the mask, as all shallower ones do.
    if (!andRows.empty() && (!ownAlpha || !anyAlpha)) {
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* mask = andRows.data() + y * andStride;
            uint8_t* alpha = image.AlphaGetPointer(0, static_cast<long>(y));
            for (uint32_t x = 0; x < w; ++x)
                alpha[x] = ((mask[x >> 3] >> (7 - (x & 7))) & 1) ? 0 : 255;
        }
    } else if (ownAlpha && !anyAlpha) {
        image.AlphaDelete();
    }
    return Status::Ok();
}

Status decodeIco(Bytes data, int32_t frame, CxImage& image) {
    ByteCursor in(data);
    const uint16_t reserved = in.u16le();
    const uint16_t type = in.u16le();
    const uint16_t count = in.u16le();
    if (!in.ok() || reserved != 0 || (type != 1 && type != 2) || count == 0)
        return failDecode(image, ErrorCode::kNotThisFormat, "ico: not an icon file");
    if (!in.has(uint64_t(count) * kEntrySize))
        return failDecode(image, ErrorCode::kDamaged, "ico: directory past end of file");

    // Counted before anything is decoded, so that the count survives a frame that fails.
    image.SetNumFrames(count);
    if (frame < 0 || frame >= count)
        return failDecode(image, ErrorCode::kDamaged, "ico: no such frame");

    in.skip(uint64_t(frame) * kEntrySize);
    in.u8();  // width: the bitmap header says it better
    const uint8_t heightByte = in.u8();
    in.skip(6);  // colours, reserved, planes, bit count: the bitmap header says it better
    const uint32_t size = in.u32le();
    const uint32_t offset = in.u32le();
    if (offset >= data.size() || size > data.size() - offset)
        return failDecode(image, ErrorCode::kDamaged, "ico: image past end of file");
    const Bytes entry = data.subspan(offset, size);

    Status status;
    if (entry.size() >= sizeof(kPngSignature) &&
        std::equal(std::begin(kPngSignature), std::end(kPngSignature), entry.begin())) {
        status = ReadPng(entry, 0, image);
        if (!status) {
            image.Destroy();
            status = Status(status.code(), "ico: " + status.message());
        }
    } else {
        status = decodeBmpEntry(entry, heightByte == 0 ? 256 : heightByte, image);
        // Some writers give a byte count smaller than the bitmap they wrote: when the bitmap
        // header asks for more and the file holds it, the header is trusted.
        const auto endsShort = [&status] {
            return status.message() == "ico: rows past end of file" ||
                   status.message() == "ico: palette past end of file";
        };
        if (!status && endsShort() && offset + uint64_t(size) < data.size())
            status =
                decodeBmpEntry(data.subspan(offset), heightByte == 0 ? 256 : heightByte, image);
    }
    ImageInfo& info = image.Info();
    info.numFrames = count;
    info.frame = frame;
    if (status) info.formatCode = static_cast<int32_t>(ImageFormat::Ico);
    return status;
}

}  // namespace

Status ReadIco(Bytes data, int32_t frame, CxImage& image) {
    return decodeGuarded(image, "ico", [&] { return decodeIco(data, frame, image); });
}

}  // namespace codecs
