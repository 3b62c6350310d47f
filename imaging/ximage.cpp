// SPDX-License-Identifier: GPL-2.0-or-later
// The picture object: pixel block, pixel access, palette, alpha plane and hand-over.
#include "imaging/ximage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

// Keeps a picture in one memory block laid out as a packed DIB: header, palette, then rows of
// m_effWidth bytes with the bottom row first. Alpha lives in a separate plane of one byte per
// pixel. Create discards the old pixels and makes a new block, and the pixel and palette methods
// reach into it through GetBits and GetPalette, which give null when there is none. m_head is the
// working header, and updatePointers copies it into the block. Transfer hands a finished temporary
// picture over to the one it replaces.
void PixelBlock::Free::operator()(uint8_t* p) const {
    std::free(p);
}

bool PixelBlock::allocate(size_t size) {
    clear();
    // calloc supplies the zeroed bytes Create counts on, and obliges Free to use std::free.
    m_data.reset(static_cast<uint8_t*>(std::calloc(size, 1)));
    if (!m_data) return false;
    m_size = size;
    return true;
}

namespace {

constexpr int32_t kDefaultPelsPerMeter = 3780;  // 96 dots per inch
// A pixel block larger than this is refused rather than attempted.
constexpr uint64_t kMaxBlockBytes = 4ull * 1024 * 1024 * 1024;

// Rounds a requested depth up to one that can be stored: 2 becomes 4 and 5 becomes 8. Anything
// above 8 becomes 24, including 32.
uint32_t normaliseDepth(uint32_t depth) {
    if (depth <= 1) return 1;
    if (depth <= 4) return 4;
    if (depth <= 8) return 8;
    return 24;
}

// The state Transfer leaves in its source. A backgroundIndex of 0 counts as a background being
// set, since the pixel readers test for >= 0.
ImageInfo zeroedInfo() {
    ImageInfo info;
    info.formatCode = 0;
    info.frame = 0;
    info.numFrames = 0;
    info.xDpi = 0;
    info.yDpi = 0;
    info.backgroundIndex = 0;
    info.backgroundColor = {};
    info.jpegQuality = 0;
    info.lastColor = {};
    info.lastIndex = 0;
    info.lastValid = false;
    return info;
}

// An inch is 0.0254 m, so 96 dpi gives 3779.5, rounded to 3780, the same as the default above.
int32_t dpiToPelsPerMeter(int32_t dpi) {
    return static_cast<int32_t>(std::lround(dpi * 10000.0 / 254.0));
}

}  // namespace

CxImage::CxImage(int formatCode) {
    m_head.biXPelsPerMeter = kDefaultPelsPerMeter;
    m_head.biYPelsPerMeter = kDefaultPelsPerMeter;
    m_info.formatCode = formatCode;
}

CxImage::CxImage(const CxImage& other) {
    Copy(other);
}

CxImage& CxImage::operator=(const CxImage& other) {
    if (this != &other) Copy(other);
    return *this;
}

CxImage::CxImage(CxImage&& other) noexcept {
    *this = std::move(other);
}

CxImage& CxImage::operator=(CxImage&& other) noexcept {
    if (this != &other) {
        m_head = other.m_head;
        m_info = other.m_info;
        m_block = std::move(other.m_block);
        m_alpha = std::move(other.m_alpha);
        m_effWidth = other.m_effWidth;
        m_lastStatus = std::move(other.m_lastStatus);
        // A moved-from vector may hold anything, so the source is emptied explicitly. Its m_info
        // stays, unlike in Transfer.
        other.m_block.clear();
        other.m_alpha.clear();
        other.m_head = {};
        other.m_effWidth = 0;
    }
    return *this;
}

CxImage::~CxImage() = default;

void* CxImage::Create(uint32_t width, uint32_t height, uint32_t depth, int formatCode) {
    // Runs before the checks, so a refused size or failed allocation leaves the picture empty, not
    // with its old pixels.
    Destroy();
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return nullptr;

    const uint32_t bits = normaliseDepth(depth);
    const uint32_t colors = bits == 24 ? 0 : (1u << bits);
    const uint64_t stride = imaging::rowStride(width, bits);
    // The 64-bit product cannot wrap even at the largest width and height let through above, so
    // the limit test below sees the true size. An 8-bit 100 x 50 picture with a 100-byte stride
    // totals 40 + 1024 + 5000 = 6064 bytes.
    const uint64_t imageSize = stride * height;
    const uint64_t total = sizeof(BITMAPINFOHEADER) + colors * 4ull + imageSize;
    if (imageSize > UINT32_MAX || total > kMaxBlockBytes) return nullptr;

    if (!m_block.allocate(static_cast<size_t>(total))) return nullptr;  // palette black, rows 0
    const int32_t xPels = m_head.biXPelsPerMeter;  // the resolution stays the picture's
    const int32_t yPels = m_head.biYPelsPerMeter;
    m_head = imaging::dibHeader(static_cast<int32_t>(width), static_cast<int32_t>(height),
                                static_cast<uint16_t>(bits), colors);
    m_head.biXPelsPerMeter = xPels;
    m_head.biYPelsPerMeter = yPels;
    m_effWidth = static_cast<uint32_t>(stride);
    m_info.formatCode = formatCode;
    updatePointers();
    return m_block.data();
}

// The header's resolution belongs to the picture object, not to its pixels: it survives.
void CxImage::Destroy() {
    // m_info is left alone, so the background and other descriptive fields carry over into the
    // next Create.
    m_block.clear();
    m_alpha.clear();
    m_alpha.shrink_to_fit();
    const int32_t xPels = m_head.biXPelsPerMeter;
    const int32_t yPels = m_head.biYPelsPerMeter;
    m_head = {};
    m_head.biXPelsPerMeter = xPels;
    m_head.biYPelsPerMeter = yPels;
    m_effWidth = 0;
}

void CxImage::updatePointers() {
    // Needed after a change to m_head while a block exists; otherwise the block keeps the old
    // header, which MakeDib24 copies out for 24-bit pictures.
    if (!m_block.empty()) std::memcpy(m_block.data(), &m_head, sizeof(m_head));
}

void CxImage::CopyInfo(const CxImage& src) {
    // Works only while this picture has no pixels, so callers use it before Create, which then
    // changes nothing in m_info but the format code.
    if (!IsValid()) m_info = src.m_info;
}

// src must be a different picture, because it is emptied at the end. The remembered colour lookup
// travels along inside m_info, while m_lastStatus stays as it was.
void CxImage::Transfer(CxImage& src) {
    m_block = std::move(src.m_block);
    m_alpha = std::move(src.m_alpha);
    m_head = src.m_head;
    m_info = src.m_info;
    m_effWidth = src.m_effWidth;
    src.m_block.clear();
    src.m_alpha.clear();
    src.m_head = {};
    src.m_info = zeroedInfo();
    src.m_effWidth = 0;
}

void CxImage::Copy(const CxImage& src) {
    m_head = src.m_head;
    m_info = src.m_info;
    m_block = src.m_block;
    m_alpha = src.m_alpha;
    m_effWidth = src.m_effWidth;
    m_lastStatus = src.m_lastStatus;
}

uint8_t* CxImage::GetBits(int32_t row) {
    if (m_block.empty() || row < 0 || row >= m_head.biHeight) return nullptr;
    // The palette's size depends on biClrUsed, so the rows start right after the header at 24 bits
    // and 1024 bytes later at 8 bits.
    return m_block.data() + sizeof(BITMAPINFOHEADER) + m_head.biClrUsed * 4ull +
           static_cast<size_t>(row) * m_effWidth;
}

const uint8_t* CxImage::GetBits(int32_t row) const {
    return const_cast<CxImage*>(this)->GetBits(row);
}

RGBQUAD* CxImage::GetPalette() {
    if (m_block.empty() || m_head.biClrUsed == 0) return nullptr;
    return reinterpret_cast<RGBQUAD*>(m_block.data() + sizeof(BITMAPINFOHEADER));
}

const RGBQUAD* CxImage::GetPalette() const {
    return const_cast<CxImage*>(this)->GetPalette();
}

// ---- pixel access ----

RGBQUAD CxImage::GetPixelColor(long x, long y) const {
    if (!IsValid() || !IsInside(x, y)) {
        // Order for outside reads: the palette entry at backgroundIndex, or backgroundColor when
        // there is no palette; with a negative index, pixel (0, 0), which is at the bottom left.
        if (m_info.backgroundIndex >= 0) {
            if (IsValid() && m_head.biClrUsed)
                return GetPaletteColor(static_cast<uint8_t>(m_info.backgroundIndex));
            return m_info.backgroundColor;
        }
        if (!IsValid()) return m_info.backgroundColor;
        // Outside reads with no background show the first stored pixel.
        x = 0;
        y = 0;
    }
    RGBQUAD c;
    if (m_head.biClrUsed) {
        c = GetPaletteColor(GetPixelIndex(x, y));
    } else {
        const uint8_t* p = GetBits(static_cast<int32_t>(y)) + x * 3;
        c.rgbBlue = p[0];
        c.rgbGreen = p[1];
        c.rgbRed = p[2];
        // Without an alpha plane the fourth byte of a 24-bit pixel comes from the background
        // colour; the plane's value replaces it below.
        c.rgbReserved = m_info.backgroundColor.rgbReserved;
    }
    if (!m_alpha.empty()) c.rgbReserved = m_alpha[static_cast<size_t>(y) * m_head.biWidth + x];
    return c;
}

void CxImage::SetPixelColor(long x, long y, RGBQUAD c, bool setAlpha) {
    if (!IsValid() || !IsInside(x, y)) return;
    if (m_head.biClrUsed) {
        // Indexed pictures store only the nearest index: setAlpha has no effect on this path.
        SetPixelIndex(x, y, GetNearestIndex(c));
        return;
    }
    uint8_t* p = GetBits(static_cast<int32_t>(y)) + x * 3;
    p[0] = c.rgbBlue;
    p[1] = c.rgbGreen;
    p[2] = c.rgbRed;
    if (setAlpha) AlphaSet(x, y, c.rgbReserved);
}

uint8_t CxImage::GetPixelIndex(long x, long y) const {
    if (!IsValid() || m_head.biClrUsed == 0) return 0;
    if (!IsInside(x, y)) {
        // An outside read gives the background index, or 0 when none is set.
        return m_info.backgroundIndex >= 0 ? static_cast<uint8_t>(m_info.backgroundIndex) : 0;
    }
    return imaging::indexInRow(GetBits(static_cast<int32_t>(y)), static_cast<uint32_t>(x),
                               m_head.biBitCount);
}

void CxImage::SetPixelIndex(long x, long y, uint8_t i) {
    if (!IsValid() || m_head.biClrUsed == 0 || !IsInside(x, y)) return;
    imaging::putIndexInRow(GetBits(static_cast<int32_t>(y)), static_cast<uint32_t>(x),
                           m_head.biBitCount, i);
}

uint8_t CxImage::GetNearestIndex(RGBQUAD c) {
    const RGBQUAD* pal = GetPalette();
    if (!pal) return 0;
    // Runs of one colour skip the walk. The answer holds only for the current palette, so the
    // palette setters call forgetLookup.
    if (m_info.lastValid && m_info.lastColor == c) return m_info.lastIndex;
    m_info.lastColor = c;
    m_info.lastValid = true;

    // The first exact match ends the walk; otherwise only a strictly closer entry wins, so
    // among equally near entries the lowest index is kept.
    long best = 200000;
    uint8_t found = 0;
    const uint32_t n = m_head.biClrUsed;
    for (uint32_t i = 0; i < n; ++i) {
        const long db = static_cast<long>(pal[i].rgbBlue) - c.rgbBlue;
        const long dg = static_cast<long>(pal[i].rgbGreen) - c.rgbGreen;
        const long dr = static_cast<long>(pal[i].rgbRed) - c.rgbRed;
        const long d = db * db + dg * dg + dr * dr;
        if (d == 0) {
            found = static_cast<uint8_t>(i);
            break;
        }
        if (d < best) {
            best = d;
            found = static_cast<uint8_t>(i);
        }
    }
    m_info.lastIndex = found;
    return found;
}

// ---- palette ----

RGBQUAD CxImage::GetPaletteColor(uint8_t index) const {
    const RGBQUAD* pal = GetPalette();
    if (!pal || index >= m_head.biClrUsed) return RGBQUAD{};
    return pal[index];
}

void CxImage::SetPaletteColor(uint8_t index, RGBQUAD c) {
    RGBQUAD* pal = GetPalette();
    if (!pal || index >= m_head.biClrUsed) return;
    pal[index] = c;
    forgetLookup();
}

void CxImage::SetPalette(const RGBQUAD* entries, uint32_t count) {
    RGBQUAD* pal = GetPalette();
    if (!pal || !entries) return;
    // Never writes past the palette; entries beyond a shorter count keep their colours.
    const uint32_t n = std::min(count, m_head.biClrUsed);
    // memmove allows entries to overlap this palette.
    std::memmove(pal, entries, n * sizeof(RGBQUAD));
    forgetLookup();
}

void CxImage::SetGrayPalette() {
    RGBQUAD* pal = GetPalette();
    if (!pal) return;
    const uint32_t n = m_head.biClrUsed;
    for (uint32_t i = 0; i < n; ++i) {
        // Spreads the greys over the full range: 16 entries go up in steps of 17, and 2 entries
        // give 0 and 255. Create makes at least 2 entries, so n - 1 is not 0.
        const uint8_t v = static_cast<uint8_t>(i * 255 / (n - 1));
        pal[i] = RGBQUAD{v, v, v, 0};
    }
    forgetLookup();
}

bool CxImage::IsGrayScale() const {
    const RGBQUAD* pal = GetPalette();
    if (!pal) return false;
    for (uint32_t i = 0; i < m_head.biClrUsed; ++i) {
        // Entry i must be exactly grey i. A 16-entry ramp from SetGrayPalette fails at entry 1,
        // which is 17.
        if (pal[i].rgbBlue != i || pal[i].rgbGreen != i || pal[i].rgbRed != i) return false;
    }
    return true;
}

// ---- alpha ----

bool CxImage::AlphaCreate() {
    if (!IsValid()) return false;
    // An existing plane keeps its values. A new one starts at 0, fully transparent, so the caller
    // has to fill it.
    if (m_alpha.empty()) {
        try {
            m_alpha.assign(static_cast<size_t>(m_head.biWidth) * m_head.biHeight, 0);
        } catch (const std::bad_alloc&) {
            m_alpha.clear();
            return false;
        }
    }
    return true;
}

uint8_t CxImage::AlphaGet(long x, long y) const {
    // Having no plane also reads as 0, so check AlphaIsValid before taking 0 to mean transparent.
    if (m_alpha.empty() || !IsInside(x, y)) return 0;
    return m_alpha[static_cast<size_t>(y) * m_head.biWidth + x];
}

void CxImage::AlphaSet(long x, long y, uint8_t value) {
    if (m_alpha.empty() || !IsInside(x, y)) return;
    m_alpha[static_cast<size_t>(y) * m_head.biWidth + x] = value;
}

bool CxImage::AlphaCopy(const CxImage& from) {
    if (from.m_alpha.empty() || !IsValid()) return false;
    // The plane is addressed by this picture's width, so a plane of another size would put values
    // on the wrong pixels.
    if (from.m_head.biWidth != m_head.biWidth || from.m_head.biHeight != m_head.biHeight)
        return false;
    m_alpha = from.m_alpha;
    return true;
}

uint8_t* CxImage::AlphaGetPointer(long x, long y) {
    if (m_alpha.empty() || !IsInside(x, y)) return nullptr;
    // Rows follow each other without padding, so a pointer to column 0 can be walked across the
    // row, or across the whole plane as IsTranslucent does.
    return m_alpha.data() + static_cast<size_t>(y) * m_head.biWidth + x;
}

const uint8_t* CxImage::AlphaGetPointer(long x, long y) const {
    return const_cast<CxImage*>(this)->AlphaGetPointer(x, y);
}

bool CxImage::AlphaPaletteIsValid() const {
    const RGBQUAD* pal = GetPalette();
    if (!pal) return false;
    for (uint32_t i = 0; i < m_head.biClrUsed; ++i) {
        // One non-zero fourth byte is enough for the palette to count as carrying alpha;
        // IncreaseBpp then creates a plane from those bytes.
        if (pal[i].rgbReserved != 0) return true;
    }
    return false;
}

// ---- descriptive information ----

void CxImage::SetXDPI(int32_t dpi) {
    if (dpi <= 0) dpi = 96;
    m_info.xDpi = dpi;
    m_head.biXPelsPerMeter = dpiToPelsPerMeter(dpi);
    updatePointers();
}

void CxImage::SetYDPI(int32_t dpi) {
    if (dpi <= 0) dpi = 96;
    m_info.yDpi = dpi;
    m_head.biYPelsPerMeter = dpiToPelsPerMeter(dpi);
    updatePointers();
}

// ---- packed DIBs ----

bool CxImage::CreateFromHANDLE(const void* dib, size_t size) {
    // The old picture goes first, so a refused DIB leaves this one empty, and dib must not point
    // into this picture's own block.
    Destroy();
    if (!dib || size < sizeof(BITMAPINFOHEADER)) return false;
    const auto* bytes = static_cast<const uint8_t*>(dib);
    BITMAPINFOHEADER h;
    // Copied out because the caller's bytes need not be aligned for the struct.
    std::memcpy(&h, bytes, sizeof(h));
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > size) return false;
    if (h.biCompression != 0) return false;
    // INT32_MIN is refused because negating it for a top-down picture would overflow.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return false;
    const bool topDown = h.biHeight < 0;
    const uint32_t width = static_cast<uint32_t>(h.biWidth);
    const uint32_t height = static_cast<uint32_t>(topDown ? -h.biHeight : h.biHeight);
    const uint32_t bits = h.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
    if (!imaging::withinBudget(width, height)) return false;

    uint32_t colors = 0;
    if (bits <= 8) {
        // A count of 0 means the full table, 16 entries at 4 bits for example.
        colors = h.biClrUsed ? h.biClrUsed : (1u << bits);
        if (colors > (1u << bits)) return false;
    }
    const uint64_t paletteBytes = uint64_t{colors} * 4;
    const uint64_t srcStride = imaging::rowStride(width, bits);
    const uint64_t needed = h.biSize + paletteBytes + srcStride * height;
    // Summed in 64 bits and compared before any palette or pixel byte is read, so the row copies
    // below stay inside the input.
    if (needed > size) return false;

    if (!Create(width, height, bits == 32 ? 24 : bits, m_info.formatCode)) return false;
    // With fewer colours than the depth allows, the remaining entries stay black from Create.
    if (colors) SetPalette(reinterpret_cast<const RGBQUAD*>(bytes + h.biSize), colors);
    const uint8_t* src = bytes + h.biSize + paletteBytes;
    for (uint32_t y = 0; y < height; ++y) {
        // Rows are stored bottom first, so a top-down source is read backwards: with height 3, row
        // 0 comes from source row 2.
        const uint8_t* s = src + (topDown ? (height - 1 - y) : y) * srcStride;
        uint8_t* d = GetBits(static_cast<int32_t>(y));
        if (bits == 32) {
            for (uint32_t x = 0; x < width; ++x) {
                d[x * 3] = s[x * 4];
                d[x * 3 + 1] = s[x * 4 + 1];
                d[x * 3 + 2] = s[x * 4 + 2];
            }
        } else {
            std::memcpy(d, s, static_cast<size_t>(std::min<uint64_t>(srcStride, m_effWidth)));
        }
    }
    return true;
}

std::vector<uint8_t> CxImage::MakeDib24() const {
    std::vector<uint8_t> out;
    if (!IsValid()) return out;
    if (m_head.biBitCount == 24) {
        // A 24-bit block is already a complete packed DIB, header included.
        out.assign(m_block.data(), m_block.data() + m_block.size());
        return out;
    }
    const uint32_t width = static_cast<uint32_t>(m_head.biWidth);
    const uint32_t height = static_cast<uint32_t>(m_head.biHeight);
    const uint64_t stride = imaging::rowStride(width, 24);
    // Starting from m_head keeps the size and resolution; only the fields tied to depth and
    // palette change.
    BITMAPINFOHEADER h = m_head;
    h.biBitCount = 24;
    h.biClrUsed = 0;
    h.biClrImportant = 0;
    h.biSizeImage = static_cast<uint32_t>(stride * height);
    // Zero-filled, so the padding at the end of each row is 0.
    out.assign(sizeof(h) + h.biSizeImage, 0);
    std::memcpy(out.data(), &h, sizeof(h));
    const RGBQUAD* pal = GetPalette();
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* d = out.data() + sizeof(h) + y * stride;
        for (uint32_t x = 0; x < width; ++x) {
            const RGBQUAD c = pal[GetPixelIndex(x, y)];
            d[x * 3] = c.rgbBlue;
            d[x * 3 + 1] = c.rgbGreen;
            d[x * 3 + 2] = c.rgbRed;
        }
    }
    return out;
}
