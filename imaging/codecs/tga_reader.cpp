// SPDX-License-Identifier: GPL-2.0-or-later
// Truevision TGA: colour-mapped (1, 9), true-colour (2, 10) and grey (3, 11) pictures,
// plain or run-length coded. Grey pictures of 16 bits are 8 bits of grey and 8 of alpha.
//
// TGA has no signature, so the header is checked strictly enough that other files are not
// taken for TGA when the format is detected from the content: a known image type, a colour
// map that agrees with the type, a depth the type allows, a non-zero size and enough data.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/codecs/byte_cursor.h"
#include "imaging/codecs/codec_support.h"

namespace codecs {
namespace {

struct TgaHeader {
    uint8_t idLength = 0;
    uint8_t mapType = 0;
    uint8_t imageType = 0;
    uint16_t mapFirst = 0;
    uint16_t mapLength = 0;
    uint8_t mapEntryBits = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t depth = 0;
    uint8_t descriptor = 0;
};

// 15- and 16-bit colours are 5-5-5, blue in the low bits; spreading each five-bit field over
// eight bits keeps full white white.
RGBQUAD colour555(uint16_t v) {
    const auto expand = [](unsigned c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
    return MakeRgb(expand((v >> 10) & 0x1F), expand((v >> 5) & 0x1F), expand(v & 0x1F));
}

bool validEntryBits(uint8_t bits) {
    return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

Status checkHeader(const TgaHeader& h) {
    const uint8_t base = h.imageType & 7;  // 9, 10, 11 are 1, 2, 3 run-length coded
    const bool knownType = h.imageType == 1 || h.imageType == 2 || h.imageType == 3 ||
                           h.imageType == 9 || h.imageType == 10 || h.imageType == 11;
    if (!knownType || h.mapType > 1) {
        return Status(ErrorCode::kNotThisFormat, "tga: not a TGA file");
    }
    if (h.mapType == 1) {
        if (h.mapLength == 0 || !validEntryBits(h.mapEntryBits)) {
            return Status(ErrorCode::kNotThisFormat, "tga: not a TGA file");
        }
    } else if (h.mapLength != 0 || base == 1) {
        return Status(ErrorCode::kNotThisFormat, "tga: not a TGA file");
    }
    if (base == 1 && (h.depth != 8 || uint32_t(h.mapFirst) + h.mapLength > 256)) {
        return Status(ErrorCode::kNotThisFormat, "tga: not a TGA file");
    }
    if (base == 2 && !validEntryBits(h.depth)) {
        return Status(ErrorCode::kNotThisFormat, "tga: not a TGA file");
    }
    if (base == 3 && h.depth != 8 && h.depth != 16) {
        return Status(ErrorCode::kNotThisFormat, "tga: not a TGA file");
    }
    // Bits 6 and 7 (interleaving) are unused in every file of this century; alpha bits beyond
    // what the pixel holds make no sense.
    const unsigned alphaBits = h.descriptor & 0x0F;
    if ((h.descriptor & 0xC0) != 0 || alphaBits > 8 || (h.depth == 24 && alphaBits != 0)) {
        return Status(ErrorCode::kNotThisFormat, "tga: not a TGA file");
    }
    if (h.width == 0 || h.height == 0) {
        return Status(ErrorCode::kDamaged, "tga: empty picture");
    }
    return Status::Ok();
}

// Yields the pixels of the image data one after the other, as raw little-endian values of
// `bytesPerPixel` bytes, through run-length packets when the type asks for them. Packets may
// run on from one row into the next, as many writers produce them.
class PixelStream {
  public:
    PixelStream(ByteCursor& in, uint32_t bytesPerPixel, bool rle)
        : m_in(in), m_bpp(bytesPerPixel), m_rle(rle) {}

    bool next(uint32_t& value) {
        if (!m_rle) return readRaw(value);
        if (m_left == 0) {
            const uint8_t packet = m_in.u8();
            if (!m_in.ok()) return false;
            m_left = (packet & 0x7F) + 1u;
            m_repeat = (packet & 0x80) != 0;
            if (m_repeat && !readRaw(m_value)) return false;
        }
        --m_left;
        if (m_repeat) {
            value = m_value;
            return true;
        }
        return readRaw(value);
    }

  private:
    bool readRaw(uint32_t& value) {
        uint8_t b[4] = {};
        if (!m_in.read(b, m_bpp)) return false;
        value = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) |
                (uint32_t(b[3]) << 24);
        return true;
    }

    ByteCursor& m_in;
    uint32_t m_bpp;
    bool m_rle;
    uint32_t m_left = 0;
    bool m_repeat = false;
    uint32_t m_value = 0;
};

Status decodeTga(Bytes data, CxImage& image) {
    ByteCursor in(data);
    TgaHeader h;
    h.idLength = in.u8();
    h.mapType = in.u8();
    h.imageType = in.u8();
    h.mapFirst = in.u16le();
    h.mapLength = in.u16le();
    h.mapEntryBits = in.u8();
    in.skip(4);  // x and y origin: screen placement, not needed for the picture
    h.width = in.u16le();
    h.height = in.u16le();
    h.depth = in.u8();
    h.descriptor = in.u8();
    if (!in.ok()) return failDecode(image, ErrorCode::kNotThisFormat, "tga: not a TGA file");
    if (Status s = checkHeader(h); !s) return failDecode(image, std::move(s));
    if (!imaging::withinBudget(h.width, h.height))
        return failDecode(image, ErrorCode::kTooLarge, "tga: picture size out of range");

    if (!in.skip(h.idLength))
        return failDecode(image, ErrorCode::kDamaged, "tga: image id past end of file");

    const uint8_t base = h.imageType & 7;
    const bool rle = h.imageType >= 9;
    const uint32_t bytesPerPixel = (h.depth + 7u) / 8;
    const uint64_t pixels = uint64_t(h.width) * h.height;

    // The colour map; true-colour pictures may carry one they do not use.
    RGBQUAD palette[256] = {};
    if (h.mapType == 1) {
        const uint32_t entryBytes = (h.mapEntryBits + 7u) / 8;
        Bytes map = in.take(uint64_t(entryBytes) * h.mapLength);
        if (!in.ok())
            return failDecode(image, ErrorCode::kDamaged, "tga: colour map past end of file");
        if (base == 1) {
            for (uint32_t i = 0; i < h.mapLength; ++i) {
                const uint8_t* e = map.data() + i * entryBytes;
                palette[h.mapFirst + i] =
                    entryBytes == 2 ? colour555(loadU16le(e)) : MakeRgb(e[2], e[1], e[0]);
            }
        }
    }

    // Uncompressed data must be all there; run-length data needs at least one packet (a
    // header byte and one pixel) per 128 pixels, which refuses a huge picture in a tiny file.
    const uint64_t minBytes =
        rle ? (pixels + 127) / 128 * (1 + bytesPerPixel) : pixels * bytesPerPixel;
    if (!in.has(minBytes))
        return failDecode(image, ErrorCode::kDamaged, "tga: rows past end of file");

    const uint32_t outDepth = base == 2 ? 24 : 8;
    const unsigned alphaBits = h.descriptor & 0x0F;
    const bool greyAlpha = base == 3 && h.depth == 16;
    const bool withAlpha = (h.depth == 32 && alphaBits != 0) || greyAlpha;
    if (Status s = createChecked(image, h.width, h.height, outDepth, ImageFormat::Tga, "tga"); !s)
        return s;
    if (base == 1) image.SetPalette(palette, 256);
    if (base == 3) image.SetGrayPalette();
    if (withAlpha && !image.AlphaCreate())
        return failDecode(image, ErrorCode::kOutOfMemory, "tga: out of memory");
    for (int32_t y = 0; y < h.height; ++y) std::memset(image.GetBits(y), 0, image.GetEffWidth());

    const bool topDown = (h.descriptor & 0x20) != 0;
    const bool rightToLeft = (h.descriptor & 0x10) != 0;
    PixelStream stream(in, bytesPerPixel, rle);
    for (uint32_t row = 0; row < h.height; ++row) {
        // Stored rows run bottom-up unless the descriptor says the origin is at the top.
        const int32_t y = topDown ? int32_t(h.height - 1 - row) : int32_t(row);
        uint8_t* bits = image.GetBits(y);
        uint8_t* alpha = withAlpha ? image.AlphaGetPointer(0, y) : nullptr;
        for (uint32_t i = 0; i < h.width; ++i) {
            uint32_t v = 0;
            if (!stream.next(v))
                return failDecode(image, ErrorCode::kDamaged, "tga: rows past end of file");
            const uint32_t x = rightToLeft ? h.width - 1 - i : i;
            if (outDepth == 8) {
                bits[x] = static_cast<uint8_t>(v);
                if (greyAlpha) alpha[x] = static_cast<uint8_t>(v >> 8);
            } else if (bytesPerPixel == 2) {
                const RGBQUAD c = colour555(static_cast<uint16_t>(v));
                bits[x * 3] = c.rgbBlue;
                bits[x * 3 + 1] = c.rgbGreen;
                bits[x * 3 + 2] = c.rgbRed;
            } else {
                bits[x * 3] = static_cast<uint8_t>(v);
                bits[x * 3 + 1] = static_cast<uint8_t>(v >> 8);
                bits[x * 3 + 2] = static_cast<uint8_t>(v >> 16);
                if (alpha) alpha[x] = static_cast<uint8_t>(v >> 24);
            }
        }
    }
    return Status::Ok();
}

}  // namespace

Status ReadTga(Bytes data, int32_t, CxImage& image) {
    return decodeGuarded(image, "tga", [&] { return decodeTga(data, image); });
}

}  // namespace codecs
