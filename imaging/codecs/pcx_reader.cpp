// SPDX-License-Identifier: GPL-2.0-or-later
// ZSoft PCX: run-length coded scanlines of one to four planes.
//
// Handled layouts: 1 bit × 1 plane (two colours), 1 bit × 2..4 planes and 4 bits × 1 plane
// (16 colours from the header palette), 8 bits × 1 plane (256 colours from the palette after
// the 0x0C marker at the end, grey without it), 8 bits × 3 planes (true colour) and × 4
// planes (true colour with alpha).
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/codecs/byte_cursor.h"
#include "imaging/codecs/codec_support.h"

namespace codecs {
namespace {

constexpr size_t kHeaderSize = 128;
constexpr size_t kTailPaletteSize = 769;  // the 0x0C marker and 256 RGB triples

// The run-length stream: a byte with its two top bits set repeats the next byte (its low six
// bits) times, any other byte stands for itself. Runs are allowed to carry on from one
// scanline into the next, as some writers produce them; the decoder hands out exactly the
// bytes asked for and keeps the rest of a run for the next call.
class RunLengthStream {
  public:
    explicit RunLengthStream(ByteCursor& in) : m_in(in) {}

    bool fill(uint8_t* out, size_t n) {
        size_t done = 0;
        while (done < n) {
            if (m_left == 0) {
                const uint8_t b = m_in.u8();
                if (!m_in.ok()) return false;
                if ((b & 0xC0) == 0xC0) {
                    m_left = b & 0x3F;
                    m_value = m_in.u8();
                    if (!m_in.ok()) return false;
                } else {
                    m_left = 1;
                    m_value = b;
                }
                continue;
            }
            const size_t take = std::min<size_t>(m_left, n - done);
            std::memset(out + done, m_value, take);
            done += take;
            m_left -= static_cast<uint32_t>(take);
        }
        return true;
    }

  private:
    ByteCursor& m_in;
    uint32_t m_left = 0;
    uint8_t m_value = 0;
};

Status decodePcx(Bytes data, CxImage& image) {
    if (data.size() < kHeaderSize || data[0] != 0x0A)
        return failDecode(image, ErrorCode::kNotThisFormat, "pcx: not a PCX file");
    const uint8_t version = data[1];
    const uint8_t encoding = data[2];
    const uint8_t bitsPerPixel = data[3];
    const uint16_t xMin = loadU16le(&data[4]);
    const uint16_t yMin = loadU16le(&data[6]);
    const uint16_t xMax = loadU16le(&data[8]);
    const uint16_t yMax = loadU16le(&data[10]);
    const uint8_t planes = data[65];
    const uint16_t bytesPerLine = loadU16le(&data[66]);
    if ((version != 0 && version != 2 && version != 3 && version != 4 && version != 5) ||
        encoding != 1)
        return failDecode(image, ErrorCode::kNotThisFormat, "pcx: not a PCX file");

    enum class Layout { Mono, Planar16, Packed16, Indexed256, Rgb, Rgba } layout;
    if (bitsPerPixel == 1 && planes == 1)
        layout = Layout::Mono;
    else if (bitsPerPixel == 1 && planes >= 2 && planes <= 4)
        layout = Layout::Planar16;
    else if (bitsPerPixel == 4 && planes == 1)
        layout = Layout::Packed16;
    else if (bitsPerPixel == 8 && planes == 1)
        layout = Layout::Indexed256;
    else if (bitsPerPixel == 8 && planes == 3)
        layout = Layout::Rgb;
    else if (bitsPerPixel == 8 && planes == 4)
        layout = Layout::Rgba;
    else
        return failDecode(image, ErrorCode::kUnsupported, "pcx: unsupported depth");

    if (xMax < xMin || yMax < yMin)
        return failDecode(image, ErrorCode::kDamaged, "pcx: empty picture");
    const uint32_t width = uint32_t(xMax) - xMin + 1;
    const uint32_t height = uint32_t(yMax) - yMin + 1;
    if (!imaging::withinBudget(width, height))
        return failDecode(image, ErrorCode::kTooLarge, "pcx: picture size out of range");
    // Each plane's line holds at least the picture's width; the rest is padding.
    const uint64_t planeBytes = (uint64_t(width) * bitsPerPixel + 7) / 8;
    if (bytesPerLine < planeBytes)
        return failDecode(image, ErrorCode::kDamaged, "pcx: line shorter than the picture");
    const size_t lineBytes = size_t(bytesPerLine) * planes;

    // A run yields at most 63 bytes from two, so anything shorter cannot hold the picture.
    const uint64_t minCoded = (uint64_t(lineBytes) * height + 62) / 63 * 2;
    if (data.size() - kHeaderSize < minCoded)
        return failDecode(image, ErrorCode::kDamaged, "pcx: rows past end of file");

    RGBQUAD palette[256] = {};
    for (int i = 0; i < 16; ++i)
        palette[i] = MakeRgb(data[16 + i * 3], data[17 + i * 3], data[18 + i * 3]);
    size_t codedEnd = data.size();
    bool grey = false;
    if (layout == Layout::Indexed256) {
        if (data.size() >= kHeaderSize + kTailPaletteSize &&
            data[data.size() - kTailPaletteSize] == 0x0C) {
            const uint8_t* p = &data[data.size() - kTailPaletteSize + 1];
            for (int i = 0; i < 256; ++i)
                palette[i] = MakeRgb(p[i * 3], p[i * 3 + 1], p[i * 3 + 2]);
            codedEnd = data.size() - kTailPaletteSize;
        } else {
            grey = true;
        }
    }
    if (layout == Layout::Mono && palette[0] == palette[1]) {
        // Many writers leave the header palette empty for two-colour pictures.
        palette[0] = MakeRgb(0, 0, 0);
        palette[1] = MakeRgb(255, 255, 255);
    }

    uint32_t depth = 24;
    switch (layout) {
        case Layout::Mono:
            depth = 1;
            break;
        case Layout::Planar16:
        case Layout::Packed16:
            depth = 4;
            break;
        case Layout::Indexed256:
            depth = 8;
            break;
        default:
            break;
    }
    if (Status s = createChecked(image, width, height, depth, ImageFormat::Pcx, "pcx"); !s)
        return s;
    if (depth <= 8) {
        if (grey)
            image.SetGrayPalette();
        else
            image.SetPalette(palette, 256);
    }
    if (layout == Layout::Rgba && !image.AlphaCreate())
        return failDecode(image, ErrorCode::kOutOfMemory, "pcx: out of memory");

    ByteCursor in(data.first(codedEnd), kHeaderSize);
    RunLengthStream stream(in);
    std::vector<uint8_t> line(lineBytes);
    for (uint32_t row = 0; row < height; ++row) {
        if (!stream.fill(line.data(), lineBytes))
            return failDecode(image, ErrorCode::kDamaged, "pcx: rows past end of file");
        const int32_t y = static_cast<int32_t>(height - 1 - row);  // PCX stores the top row first
        uint8_t* bits = image.GetBits(y);
        std::memset(bits, 0, image.GetEffWidth());
        const uint8_t* plane = line.data();
        switch (layout) {
            case Layout::Mono:
            case Layout::Packed16:
            case Layout::Indexed256:
                std::memcpy(bits, plane, static_cast<size_t>(planeBytes));
                break;
            case Layout::Planar16:
                for (uint32_t x = 0; x < width; ++x) {
                    uint8_t index = 0;
                    for (uint32_t p = 0; p < planes; ++p) {
                        const uint8_t bit =
                            (plane[p * bytesPerLine + (x >> 3)] >> (7 - (x & 7))) & 1;
                        index = static_cast<uint8_t>(index | (bit << p));
                    }
                    putIndexInRow(bits, x, 4, index);
                }
                break;
            case Layout::Rgb:
            case Layout::Rgba: {
                uint8_t* alpha = layout == Layout::Rgba ? image.AlphaGetPointer(0, y) : nullptr;
                for (uint32_t x = 0; x < width; ++x) {
                    bits[x * 3 + 2] = plane[x];
                    bits[x * 3 + 1] = plane[bytesPerLine + x];
                    bits[x * 3] = plane[2 * bytesPerLine + x];
                    if (alpha) alpha[x] = plane[3 * bytesPerLine + x];
                }
                break;
            }
        }
        // The unused low bits of the last byte of a line carry whatever the writer left.
        if (depth < 8 && layout != Layout::Planar16) {
            const uint32_t usedBits = width * depth;
            if (usedBits % 8)
                bits[usedBits / 8] &= static_cast<uint8_t>(0xFF << (8 - usedBits % 8));
        }
    }
    return Status::Ok();
}

}  // namespace

Status ReadPcx(Bytes data, int32_t, CxImage& image) {
    return decodeGuarded(image, "pcx", [&] { return decodePcx(data, image); });
}

}  // namespace codecs
