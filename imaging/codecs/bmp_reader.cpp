// SPDX-License-Identifier: GPL-2.0-or-later
// Windows and OS/2 bitmaps: 1, 4, 8, 16, 24 and 32 bits, RLE4 and RLE8, both row orders.
//
// Indexed files stay indexed at their own depth; 16- and 32-bit files become 24-bit
// pictures. The alpha channel of 16- and 32-bit files (a BITFIELDS alpha mask, or the fourth
// byte of a plain 32-bit file) becomes an alpha plane only when some pixel's alpha is
// non-zero: writers that leave the channel unused fill it with zeros, and reading those
// files as fully transparent would hide the picture.
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "imaging/codecs/byte_cursor.h"
#include "imaging/codecs/codec.h"
#include "imaging/codecs/codec_support.h"

namespace codecs {
namespace {

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

// One colour channel of a BITFIELDS pixel: where it sits and how to scale it to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;  // mask >> shift

    explicit Channel(uint32_t m = 0) : mask(m) {
        if (!m) return;
        shift = std::countr_zero(m);
        max = m >> shift;
    }
    uint8_t get(uint32_t pixel) const {
        if (!mask) return 0;
        const uint32_t v = (pixel & mask) >> shift;
        if (max == 255) return static_cast<uint8_t>(v);
        return static_cast<uint8_t>((uint64_t(v) * 255 + max / 2) / max);
    }
};

struct Header {
    int64_t width = 0;
    int64_t height = 0;  // negative: rows top to bottom
    uint32_t depth = 0;
    uint32_t compression = kBiRgb;
    uint32_t colorsUsed = 0;
    int32_t xPpm = 0;
    int32_t yPpm = 0;
    uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    bool hasMasks = false;
    bool core = false;  // 12-byte OS/2 header: 3-byte palette entries
    size_t paletteStart = 0;
};

bool decodeRle(ByteCursor& in, uint32_t depth, uint32_t width, uint32_t height, CxImage& image) {
    // Pixels the stream skips (delta, early end of line or bitmap) keep index 0.
    for (uint32_t y = 0; y < height; ++y)
        std::memset(image.GetBits(static_cast<int32_t>(y)), 0, image.GetEffWidth());
    uint32_t x = 0, y = 0;  // y counts from the bottom row, as the rows are stored
    auto put = [&](uint8_t v) {
        if (x < width && y < height)
            putIndexInRow(image.GetBits(static_cast<int32_t>(y)), x, depth, v);
        ++x;
    };
    while (y < height) {
        const uint8_t count = in.u8();
        const uint8_t value = in.u8();
        if (!in.ok()) return false;
        if (count > 0) {
            // A run: RLE4 alternates the two nibbles of the value.
            for (uint32_t i = 0; i < count && x < width; ++i)
                put(depth == 8 ? value : ((i & 1) ? (value & 0x0F) : (value >> 4)));
            continue;
        }
        switch (value) {
            case 0:  // end of line
                x = 0;
                ++y;
                break;
            case 1:  // end of bitmap
                return true;
            case 2: {  // delta
                const uint8_t dx = in.u8();
                const uint8_t dy = in.u8();
                if (!in.ok()) return false;
                x += dx;
                y += dy;
                break;
            }
            default: {  // absolute run of `value` pixels, padded to a 16-bit boundary
                const uint32_t n = value;
                const uint32_t bytes = depth == 8 ? n : (n + 1) / 2;
                auto run = in.take(bytes);
                if (!in.ok()) return false;
                for (uint32_t i = 0; i < n; ++i) {
                    if (depth == 8)
                        put(run[i]);
                    else
                        put((i & 1) ? (run[i / 2] & 0x0F) : (run[i / 2] >> 4));
                }
                if (bytes & 1) in.skip(1);
                if (!in.ok()) return false;
                break;
            }
        }
    }
    return true;  // every row filled; what follows does not matter
}

Status parseHeader(ByteCursor& in, Header& h) {
    const uint32_t size = in.u32le();
    if (!in.ok()) return Status(ErrorCode::kDamaged, "bmp: header past end of file");
    if (size == 12) {
        h.core = true;
        h.width = in.u16le();
        h.height = in.i16le();
        in.skip(2);  // planes
        h.depth = in.u16le();
    } else if (size >= 16 && size <= 124) {
        // 40-byte Windows header and its extensions (52, 56, 108, 124), and the OS/2 2.x
        // header (16 to 64 bytes): the fields they share come first, in the same places.
        auto fields = in.take(size - 4);
        if (!in.ok()) return Status(ErrorCode::kDamaged, "bmp: header past end of file");
        uint8_t buf[120] = {};
        std::memcpy(buf, fields.data(), fields.size());
        h.width = static_cast<int32_t>(loadU32le(buf + 0));
        h.height = static_cast<int32_t>(loadU32le(buf + 4));
        h.depth = loadU16le(buf + 10);
        h.compression = loadU32le(buf + 12);
        h.xPpm = static_cast<int32_t>(loadU32le(buf + 20));
        h.yPpm = static_cast<int32_t>(loadU32le(buf + 24));
        h.colorsUsed = loadU32le(buf + 28);
        if (size == 64 && (h.compression == 3 || h.compression == 4))
            return Status(ErrorCode::kUnsupported,
                          "bmp: OS/2 Huffman and RLE24 compression are not supported");
        if (size >= 52 && size != 64) {  // masks inside the header
            for (int i = 0; i < (size >= 56 ? 4 : 3); ++i) h.masks[i] = loadU32le(buf + 36 + 4 * i);
            h.hasMasks = true;
        }
    } else {
        return Status(ErrorCode::kDamaged, "bmp: unknown header size " + std::to_string(size));
    }
    if (!in.ok()) return Status(ErrorCode::kDamaged, "bmp: header past end of file");
    if ((h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) && size == 40) {
        const int n = h.compression == kBiAlphaBitfields ? 4 : 3;
        for (int i = 0; i < n; ++i) h.masks[i] = in.u32le();
        if (!in.ok()) return Status(ErrorCode::kDamaged, "bmp: colour masks past end of file");
        h.hasMasks = true;
    }
    h.paletteStart = in.pos();
    return Status::Ok();
}

Status readBmp(Bytes data, CxImage& image) {
    ByteCursor in(data);
    if (data.size() < 2 || data[0] != 'B' || data[1] != 'M')
        return failDecode(image, ErrorCode::kNotThisFormat, "bmp: not a BMP file");
    in.skip(10);
    const uint32_t pixelOffset = in.u32le();
    if (!in.ok()) return failDecode(image, ErrorCode::kDamaged, "bmp: header past end of file");

    Header h;
    if (Status s = parseHeader(in, h); !s) return failDecode(image, std::move(s));

    const uint32_t depth = h.depth;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return failDecode(image, ErrorCode::kUnsupported,
                          "bmp: unsupported bit depth " + std::to_string(depth));
    switch (h.compression) {
        case kBiRgb:
            break;
        case kBiRle8:
            if (depth != 8)
                return failDecode(image, ErrorCode::kDamaged, "bmp: RLE8 needs 8 bits per pixel");
            break;
        case kBiRle4:
            if (depth != 4)
                return failDecode(image, ErrorCode::kDamaged, "bmp: RLE4 needs 4 bits per pixel");
            break;
        case kBiBitfields:
        case kBiAlphaBitfields:
            if (depth != 16 && depth != 32)
                return failDecode(image, ErrorCode::kDamaged,
                                  "bmp: colour masks need 16 or 32 bits per pixel");
            break;
        default:
            return failDecode(image, ErrorCode::kUnsupported,
                              "bmp: unsupported compression " + std::to_string(h.compression));
    }
    const bool topDown = h.height < 0;
    const int64_t width = h.width;
    const int64_t height = topDown ? -h.height : h.height;
    if (width <= 0 || height <= 0)
        return failDecode(image, ErrorCode::kDamaged, "bmp: width or height is zero or negative");
    if (topDown && (h.compression == kBiRle4 || h.compression == kBiRle8))
        return failDecode(image, ErrorCode::kDamaged, "bmp: compressed bitmaps cannot be top-down");
    if (!imaging::withinBudget(static_cast<uint64_t>(width), static_cast<uint64_t>(height)))
        return failDecode(image, ErrorCode::kTooLarge,
                          "bmp: picture size " + std::to_string(width) + "x" +
                              std::to_string(height) + " is out of range");
    const uint32_t w = static_cast<uint32_t>(width);
    const uint32_t hgt = static_cast<uint32_t>(height);

    // Palette: for indexed depths colorsUsed entries (0 means all 2^depth); entries beyond the
    // depth's range could never be used, so a larger count only has to be present in the file.
    std::array<RGBQUAD, 256> palette{};
    uint32_t paletteEntries = 0;
    if (depth <= 8) {
        const uint32_t maxEntries = 1u << depth;
        if (h.colorsUsed > 256)
            return failDecode(
                image, ErrorCode::kDamaged,
                "bmp: palette of " + std::to_string(h.colorsUsed) + " colours is too large");
        paletteEntries = h.colorsUsed == 0 ? maxEntries : std::min(h.colorsUsed, maxEntries);
        const uint32_t entrySize = h.core ? 3 : 4;
        ByteCursor pal(data, h.paletteStart);
        // OS/2 files often omit the unused tail of the palette; take what fits before the pixels.
        if (pixelOffset > h.paletteStart && pixelOffset <= data.size()) {
            const uint32_t room = (pixelOffset - static_cast<uint32_t>(h.paletteStart)) / entrySize;
            if (room < paletteEntries && h.colorsUsed == 0) paletteEntries = room;
        }
        if (!pal.has(uint64_t(paletteEntries) * entrySize))
            return failDecode(image, ErrorCode::kDamaged, "bmp: palette past end of file");
        for (uint32_t i = 0; i < paletteEntries; ++i) {
            palette[i].rgbBlue = pal.u8();
            palette[i].rgbGreen = pal.u8();
            palette[i].rgbRed = pal.u8();
            if (!h.core) pal.u8();
        }
    }

    // Pixel data: at the offset the file header gives; a zero offset (seen in files from some
    // old tools) means right after the palette.
    uint64_t pixelStart = pixelOffset;
    if (pixelStart == 0) pixelStart = h.paletteStart + uint64_t(paletteEntries) * (h.core ? 3 : 4);
    if (pixelStart >= data.size())
        return failDecode(image, ErrorCode::kDamaged, "bmp: pixel data past end of file");
    ByteCursor px(data, static_cast<size_t>(pixelStart));

    uint64_t stride = 0;
    if (!checkedDibStride(w, depth, stride))
        return failDecode(image, ErrorCode::kDamaged, "bmp: row size overflows");
    if (h.compression == kBiRgb || h.compression == kBiBitfields ||
        h.compression == kBiAlphaBitfields) {
        // Every row but the last must be whole; the last may lack its padding.
        uint64_t packed = 0;
        checkedPackedStride(w, depth, packed);
        if (!px.has(stride * (hgt - 1) + packed))
            return failDecode(image, ErrorCode::kDamaged, "bmp: pixel data past end of file");
    }

    const uint32_t outDepth = depth <= 8 ? depth : 24;
    if (Status s = createChecked(image, w, hgt, outDepth, ImageFormat::Bmp, "bmp"); !s) return s;
    if (depth <= 8) image.SetPalette(palette.data(), 1u << depth);

    if (h.compression == kBiRle4 || h.compression == kBiRle8) {
        if (!decodeRle(px, depth, w, hgt, image))
            return failDecode(image, ErrorCode::kDamaged, "bmp: compressed data past end of file");
    } else if (depth <= 8 || depth == 24) {
        // Same row layout as the picture: copy whole rows.
        const uint64_t copy = std::min<uint64_t>(stride, image.GetEffWidth());
        for (uint32_t r = 0; r < hgt; ++r) {
            const uint32_t dst = topDown ? hgt - 1 - r : r;
            uint8_t* row = image.GetBits(static_cast<int32_t>(dst));
            const size_t avail = std::min<uint64_t>(copy, px.remaining());
            std::memcpy(row, px.rest().data(), avail);
            if (avail < image.GetEffWidth())
                std::memset(row + avail, 0, image.GetEffWidth() - avail);
            px.skip(std::min<uint64_t>(stride, px.remaining()));
        }
    } else {
        // 16 and 32 bits: through the colour masks.
        uint32_t m[4] = {0, 0, 0, 0};
        if (h.compression == kBiRgb) {
            if (depth == 16) {
                m[0] = 0x7C00, m[1] = 0x03E0, m[2] = 0x001F;
            } else {
                m[0] = 0x00FF0000, m[1] = 0x0000FF00, m[2] = 0x000000FF, m[3] = 0xFF000000;
            }
        } else {
            std::memcpy(m, h.masks, sizeof m);
            if (depth == 16)
                for (auto& v : m) v &= 0xFFFF;
        }
        const Channel red(m[0]), green(m[1]), blue(m[2]), alpha(m[3]);
        std::vector<uint8_t> alphaBytes;
        if (alpha.mask) alphaBytes.assign(static_cast<size_t>(w) * hgt, 0);
        bool anyAlpha = false;
        const uint32_t bytesPer = depth / 8;
        for (uint32_t r = 0; r < hgt; ++r) {
            const uint32_t dst = topDown ? hgt - 1 - r : r;
            uint8_t* row = image.GetBits(static_cast<int32_t>(dst));
            const uint8_t* src = data.data() + px.pos() + static_cast<size_t>(stride) * r;
            for (uint32_t x = 0; x < w; ++x, src += bytesPer) {
                const uint32_t v = bytesPer == 2 ? loadU16le(src) : loadU32le(src);
                row[3 * x] = blue.get(v);
                row[3 * x + 1] = green.get(v);
                row[3 * x + 2] = red.get(v);
                if (alpha.mask) {
                    const uint8_t a = alpha.get(v);
                    alphaBytes[size_t(dst) * w + x] = a;
                    anyAlpha |= a != 0;
                }
            }
        }
        if (anyAlpha) {
            if (!image.AlphaCreate())
                return failDecode(image, ErrorCode::kOutOfMemory, "bmp: out of memory");
            std::memcpy(image.AlphaGetPointer(0, 0), alphaBytes.data(), alphaBytes.size());
        }
    }

    const int32_t xDpi = dpiFromPixelsPerMetre(h.xPpm);
    const int32_t yDpi = dpiFromPixelsPerMetre(h.yPpm);
    if (xDpi > 0) image.SetXDPI(xDpi);
    if (yDpi > 0) image.SetYDPI(yDpi);
    return Status::Ok();
}

}  // namespace

Status ReadBmp(Bytes data, int32_t, CxImage& image) {
    return decodeGuarded(image, "bmp", [&] { return readBmp(data, image); });
}

}  // namespace codecs
