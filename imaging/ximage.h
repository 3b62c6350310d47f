// SPDX-License-Identifier: GPL-2.0-or-later
// CxImage: the picture object every part of the converter works on.
//
// One block holds a 40-byte BITMAPINFOHEADER, the palette (2, 16 or 256 RGBQUAD entries for
// depths 1, 4 and 8, none for 24) and the pixel rows, bottom row first, each row padded to a
// multiple of 4 bytes. y = 0 is the bottom row. An optional alpha plane holds one byte per
// pixel in the same row order, rows not padded. The descriptive information (format code,
// frame, resolution, background, remembered lookup, ...) travels to every picture made from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/status.h"

#pragma pack(push, 1)
struct RGBQUAD {
    uint8_t rgbBlue = 0;
    uint8_t rgbGreen = 0;
    uint8_t rgbRed = 0;
    uint8_t rgbReserved = 0;
};

// The header of a device-independent bitmap, laid out as the BMP file format stores it.
struct BITMAPINFOHEADER {
    uint32_t biSize = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
#pragma pack(pop)
static_assert(sizeof(RGBQUAD) == 4);
static_assert(sizeof(BITMAPINFOHEADER) == 40);

inline bool operator==(const RGBQUAD& a, const RGBQUAD& b) {
    return a.rgbBlue == b.rgbBlue && a.rgbGreen == b.rgbGreen && a.rgbRed == b.rgbRed &&
           a.rgbReserved == b.rgbReserved;
}

inline RGBQUAD MakeRgb(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 0) {
    return RGBQUAD{b, g, r, a};
}

// The kit's format codes. 0 and -1 ask Load to detect the format from the content.
enum class ImageFormat : int {
    Unknown = 0,
    Bmp = 1,
    Gif = 2,
    Jpg = 3,
    Png = 4,
    Ico = 5,
    Tif = 6,
    Tga = 7,
    Pcx = 8,
    Wbmp = 9,
    Wmf = 10,
    Webp = 11,
    Avif = 12,
};

// The descriptive information of a picture. It is copied whole by CopyInfo and Transfer.
struct ImageInfo {
    int32_t formatCode = 0;
    int32_t frame = 0;      // frame chosen with SetFrame / decoded by Load
    int32_t numFrames = 0;  // frames in the file (GIF, ICO, TIFF), else 0
    int32_t xDpi = 96;
    int32_t yDpi = 96;
    int32_t backgroundIndex = -1;  // also the transparent index of GIF pictures; -1 = none
    RGBQUAD backgroundColor{};     // the transparent colour of true-colour pictures
    uint8_t jpegQuality = 75;
    // Where this frame sits on a GIF's logical screen, and its delay in hundredths.
    int32_t xOffset = 0;
    int32_t yOffset = 0;
    uint32_t frameDelay = 0;
    // The remembered nearest-index lookup: the last colour asked for and the answer.
    RGBQUAD lastColor{};
    uint8_t lastIndex = 0;
    bool lastValid = false;
};

// The memory of a pixel block, zeroed. It comes from calloc, which hands large blocks over as
// fresh zero pages instead of clearing them in a second pass over the memory.
class PixelBlock {
  public:
    PixelBlock() = default;
    PixelBlock(const PixelBlock& o) { *this = o; }
    PixelBlock& operator=(const PixelBlock& o) {
        if (this != &o) {
            if (o.m_size && allocate(o.m_size))
                std::memcpy(m_data.get(), o.m_data.get(), o.m_size);
            else
                clear();
        }
        return *this;
    }
    PixelBlock(PixelBlock&& o) noexcept : m_data(std::move(o.m_data)), m_size(o.m_size) {
        o.m_size = 0;
    }
    PixelBlock& operator=(PixelBlock&& o) noexcept {
        m_data = std::move(o.m_data);
        m_size = o.m_size;
        o.m_size = 0;
        return *this;
    }
    bool allocate(size_t size);  // false (and empty) when the memory is refused
    void clear() {
        m_data.reset();
        m_size = 0;
    }
    bool empty() const { return m_size == 0; }
    size_t size() const { return m_size; }
    uint8_t* data() { return m_data.get(); }
    const uint8_t* data() const { return m_data.get(); }

  private:
    struct Free {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, Free> m_data;
    size_t m_size = 0;
};

class CxImage {
  public:
    explicit CxImage(int formatCode = 0);
    // Decodes frame 0 of the file (Load with that code).
    CxImage(const std::string& path, int formatCode);
    CxImage(const CxImage& other);
    CxImage& operator=(const CxImage& other);
    CxImage(CxImage&& other) noexcept;
    CxImage& operator=(CxImage&& other) noexcept;
    ~CxImage();

    // ---- pixel block ----
    // Makes a new pixel block (depth normalised to 1, 4, 8 or 24). Returns the block, or
    // nullptr when it cannot be allocated; the picture then has no pixels.
    void* Create(uint32_t width, uint32_t height, uint32_t depth, int formatCode = 0);
    void Destroy();  // drops pixels and alpha; keeps the descriptive information
    bool IsValid() const { return !m_block.empty(); }
    void CopyInfo(const CxImage& src);  // only while this picture has no pixels
    void Transfer(CxImage& src);        // moves src's content here; src ends empty and zeroed
    void Copy(const CxImage& src);      // deep copy of everything

    int32_t GetWidth() const { return m_head.biWidth; }
    int32_t GetHeight() const { return m_head.biHeight; }
    uint32_t GetBpp() const { return m_head.biBitCount; }
    uint32_t GetEffWidth() const { return m_effWidth; }  // bytes per row
    uint32_t GetNumColors() const { return m_head.biClrUsed; }
    uint32_t GetPaletteSize() const { return m_head.biClrUsed * 4; }
    const BITMAPINFOHEADER& GetHeader() const { return m_head; }
    // Start of row y (0 = bottom), or nullptr without pixels or outside the picture.
    uint8_t* GetBits(int32_t row = 0);
    const uint8_t* GetBits(int32_t row = 0) const;
    RGBQUAD* GetPalette();
    const RGBQUAD* GetPalette() const;
    // The whole block: header, palette, rows. Empty without pixels.
    std::span<const uint8_t> GetDib() const { return {m_block.data(), m_block.size()}; }

    // ---- pixel access ----
    RGBQUAD GetPixelColor(long x, long y) const;
    void SetPixelColor(long x, long y, RGBQUAD c, bool setAlpha = false);
    uint8_t GetPixelIndex(long x, long y) const;
    void SetPixelIndex(long x, long y, uint8_t i);
    uint8_t GetNearestIndex(RGBQUAD c);
    bool IsInside(long x, long y) const {
        return x >= 0 && y >= 0 && x < m_head.biWidth && y < m_head.biHeight;
    }

    // ---- palette ----
    RGBQUAD GetPaletteColor(uint8_t index) const;
    void SetPaletteColor(uint8_t index, RGBQUAD c);
    void SetPalette(const RGBQUAD* entries, uint32_t count);
    void SetGrayPalette();
    void SetStdPalette();
    bool IsGrayScale() const;

    // ---- alpha plane ----
    bool AlphaCreate();
    void AlphaDelete() { m_alpha.clear(); }
    bool AlphaIsValid() const { return !m_alpha.empty(); }
    uint8_t AlphaGet(long x, long y) const;
    void AlphaSet(long x, long y, uint8_t value);
    bool AlphaCopy(const CxImage& from);  // a copy of from's plane, if it has one and sizes match
    uint8_t* AlphaGetPointer(long x = 0, long y = 0);
    const uint8_t* AlphaGetPointer(long x = 0, long y = 0) const;
    bool AlphaPaletteIsValid() const;

    // ---- processing ----
    // Nearest-pixel resize in place (mode 1). dst must be null.
    bool Resample(long newWidth, long newHeight, int mode = 1, CxImage* dst = nullptr);
    bool IncreaseBpp(uint32_t bits);
    bool DecreaseBpp(uint32_t bits, bool errorDiffusion, const RGBQUAD* palette = nullptr,
                     uint32_t paletteCount = 0);

    // ---- descriptive information ----
    const ImageInfo& GetInfo() const { return m_info; }
    ImageInfo& Info() { return m_info; }
    int GetType() const { return m_info.formatCode; }
    int32_t GetFrame() const { return m_info.frame; }
    void SetFrame(int32_t frame) { m_info.frame = frame; }
    int32_t GetNumFrames() const { return m_info.numFrames; }
    void SetNumFrames(int32_t n) { m_info.numFrames = n; }
    int32_t GetXDPI() const { return m_info.xDpi; }
    int32_t GetYDPI() const { return m_info.yDpi; }
    void SetXDPI(int32_t dpi);
    void SetYDPI(int32_t dpi);
    int32_t GetTransIndex() const { return m_info.backgroundIndex; }
    void SetTransIndex(int32_t index) { m_info.backgroundIndex = index; }
    RGBQUAD GetTransColor() const { return m_info.backgroundColor; }
    void SetTransColor(RGBQUAD c) { m_info.backgroundColor = c; }
    uint8_t GetJpegQuality() const { return m_info.jpegQuality; }
    void SetJpegQuality(uint8_t q) { m_info.jpegQuality = q; }

    // ---- packed DIBs ----
    // Builds the picture from a packed DIB (header, palette, bottom-up rows) in memory.
    // A null, short or malformed buffer fails and leaves the picture empty.
    bool CreateFromHANDLE(const void* dib, size_t size);
    // A packed 24-bit DIB of the picture (header with biClrUsed 0, then the rows). Indexed
    // pictures are expanded through their palette. Empty without pixels.
    std::vector<uint8_t> MakeDib24() const;

    // ---- files (imaging/codecs) ----
    // Decodes the frame chosen with SetFrame: the typed reader first, then detection in the
    // order Bmp, Jpg, Ico, Gif, Png, Tif, Tga, Pcx, Wbmp, Wmf (detection decodes frame 0).
    bool Load(const std::string& path, int formatCode = 0);
    bool Decode(std::span<const uint8_t> data, int formatCode = 0);
    // Writes the picture with the encoder of the format code; a failed save leaves no file.
    bool Save(const std::string& path, int formatCode);
    bool Encode(std::vector<uint8_t>& out, int formatCode);
    // Why the last Load, Decode, Save or Encode failed ("bmp: palette past end of file").
    const std::string& GetLastError() const { return m_lastStatus.message(); }
    // Why the last load, decode or save failed, with its code: kIo when the file could not be
    // read, kOutOfMemory, or the reader's own (kDamaged, kUnsupported, kTooLarge, ...); ok after
    // a success.
    const tessaline::Status& GetLastStatus() const { return m_lastStatus; }
    void SetLastStatus(tessaline::Status status) { m_lastStatus = std::move(status); }
    // A reason without a code of its own counts as damage; empty: success.
    void SetLastError(std::string reason) {
        m_lastStatus = reason.empty()
                           ? tessaline::Status()
                           : tessaline::Status(tessaline::ErrorCode::kDamaged, std::move(reason));
    }

  private:
    void updatePointers();
    void forgetLookup() { m_info.lastValid = false; }

    BITMAPINFOHEADER m_head{};
    ImageInfo m_info{};
    PixelBlock m_block;            // header + palette + rows
    std::vector<uint8_t> m_alpha;  // width * height, or empty
    uint32_t m_effWidth = 0;
    tessaline::Status m_lastStatus;
};

// Limits every reader checks before it allocates.
namespace imaging {
inline constexpr uint32_t kMaxSide = 16384;
inline constexpr uint64_t kMaxPixels = 128ull * 1024 * 1024;

// Bytes per row of a DIB of this width and depth: ((width * depth + 31) / 32) * 4.
inline uint64_t rowStride(uint64_t width, uint32_t depth) {
    return ((width * depth + 31) / 32) * 4;
}
// The header of a bottom-up, uncompressed DIB of this size and depth (1, 4, 8 or 24) with
// `colors` palette entries; the resolution is left 0 ("not given").
inline BITMAPINFOHEADER dibHeader(int32_t width, int32_t height, uint16_t depth,
                                  uint32_t colors = 0) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = depth;
    h.biCompression = 0;
    h.biSizeImage = static_cast<uint32_t>(rowStride(static_cast<uint64_t>(width), depth) *
                                          static_cast<uint64_t>(height));
    h.biClrUsed = colors;
    return h;
}

// Palette index of pixel x in a DIB row of depth 1, 4 or 8 (4- and 1-bit pixels are packed
// from the most significant bit).
inline uint8_t indexInRow(const uint8_t* row, uint32_t x, uint32_t depth) {
    switch (depth) {
        case 1:
            return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case 4:
            return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
        default:
            return row[x];
    }
}

// Stores palette index v at pixel x of a DIB row of depth 1, 4 or 8.
inline void putIndexInRow(uint8_t* row, uint32_t x, uint32_t depth, uint8_t v) {
    switch (depth) {
        case 1: {
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
            row[x >> 3] = (v & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
            break;
        }
        case 4:
            if (x & 1)
                row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0) | (v & 0x0F));
            else
                row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0F) | (v << 4));
            break;
        default:
            row[x] = v;
    }
}

// True when a picture of this size fits the pixel budget.
inline bool withinBudget(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           width * height <= kMaxPixels;
}
}  // namespace imaging
