// SPDX-License-Identifier: GPL-2.0-or-later
// Bit-depth changes: widening (IncreaseBpp) and reduction with error diffusion (DecreaseBpp).
#include <algorithm>
#include <cstring>

#include "imaging/reference_walk.h"
#include "imaging/std_palette.h"
#include "imaging/ximage.h"

namespace {

// Shares of every possible error for the four weights, and a clamp over every possible sum.
struct DiffusionTables {
    int16_t share[4][511];         // weight index, error + 255
    uint8_t clamp[256 + 2 * 256];  // value + 256
    DiffusionTables() {
        const int weights[4] = {7, 2, 4, 1};
        for (int w = 0; w < 4; ++w)
            for (int e = -255; e <= 255; ++e)
                share[w][e + 255] = static_cast<int16_t>(weights[w] * e / 16);
        for (int v = -256; v < 512; ++v)
            clamp[v + 256] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
};

// The share of an error a neighbour receives: weight x error / 16, rounded toward zero as
// C's integer division does (-21 / 16 is -1), then the channel clamped to 0..255.
inline uint8_t addShare(uint8_t value, int weight, int error) {
    const int v = value + weight * error / 16;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

const RGBQUAD kBlackWhite[2] = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};

// Makes the temporary picture of a reduction with its palette; false when the target depth
// is not an indexed one.
bool prepareReduced(const CxImage& image, CxImage& tmp, uint32_t bits, const RGBQUAD* palette,
                    uint32_t paletteCount) {
    tmp.CopyInfo(image);
    if (!tmp.Create(static_cast<uint32_t>(image.GetWidth()),
                    static_cast<uint32_t>(image.GetHeight()), bits, image.GetType()))
        return false;
    tmp.AlphaCopy(image);
    switch (tmp.GetBpp()) {
        case 1:
            tmp.SetPalette(kBlackWhite, 2);
            break;
        case 4:
        case 8:
            tmp.SetStdPalette();
            break;
        default:
            return false;
    }
    if (palette) tmp.SetPalette(palette, paletteCount ? paletteCount : tmp.GetNumColors());
    return true;
}

}  // namespace

namespace imaging {

bool DecreaseBppWalk(CxImage& image, uint32_t bits, bool errorDiffusion, const RGBQUAD* palette,
                     uint32_t paletteCount) {
    if (!image.IsValid()) return false;
    if (image.GetBpp() < bits) return false;
    if (image.GetBpp() == bits) return true;
    CxImage tmp;
    if (!prepareReduced(image, tmp, bits, palette, paletteCount)) return false;

    const long w = image.GetWidth(), h = image.GetHeight();
    // Rows from the bottom of the picture upward; the row above receives the diffused error.
    for (long y = 0; y < h; ++y) {
        for (long x = 0; x < w; ++x) {
            const RGBQUAD c = image.GetPixelColor(x, y);
            tmp.SetPixelColor(x, y, c);
            if (!errorDiffusion) continue;
            const RGBQUAD q = tmp.GetPaletteColor(tmp.GetPixelIndex(x, y));
            const int er = int{c.rgbRed} - q.rgbRed;
            const int eg = int{c.rgbGreen} - q.rgbGreen;
            const int eb = int{c.rgbBlue} - q.rgbBlue;
            // 7, 2, 4 and 1 sixteenths: two sixteenths of every error are not passed on.
            static const int kOffsets[4][3] = {{1, 0, 7}, {-1, 1, 2}, {0, 1, 4}, {1, 1, 1}};
            for (const auto& o : kOffsets) {
                const long nx = x + o[0], ny = y + o[1];
                RGBQUAD n = image.GetPixelColor(nx, ny);
                n.rgbRed = addShare(n.rgbRed, o[2], er);
                n.rgbGreen = addShare(n.rgbGreen, o[2], eg);
                n.rgbBlue = addShare(n.rgbBlue, o[2], eb);
                image.SetPixelColor(nx, ny, n, false);
            }
        }
    }
    image.Transfer(tmp);
    return true;
}

}  // namespace imaging

bool CxImage::DecreaseBpp(uint32_t bits, bool errorDiffusion, const RGBQUAD* palette,
                          uint32_t paletteCount) {
    // The fast road covers what the converter does: 24 bits to 8 with the standard palette.
    // It works on the picture's own rows, which are discarded at the end like the walk's.
    if (!IsValid() || GetBpp() != 24 || bits != 8 || palette != nullptr)
        return imaging::DecreaseBppWalk(*this, bits, errorDiffusion, palette, paletteCount);

    CxImage tmp;
    if (!prepareReduced(*this, tmp, bits, nullptr, 0)) return false;
    static const DiffusionTables tables;
    const auto& pal = imaging::StandardPalette256();
    const long w = GetWidth(), h = GetHeight();
    const uint8_t fourth = GetTransColor().rgbReserved;

    for (long y = 0; y < h; ++y) {
        uint8_t* row = GetBits(static_cast<int32_t>(y));
        uint8_t* above = y + 1 < h ? GetBits(static_cast<int32_t>(y + 1)) : nullptr;
        uint8_t* out = tmp.GetBits(static_cast<int32_t>(y));
        for (long x = 0; x < w; ++x) {
            uint8_t* p = row + x * 3;
            const uint8_t b = p[0], g = p[1], r = p[2];
            const uint8_t idx = imaging::StandardPaletteNearest(r, g, b);
            out[x] = idx;
            if (!errorDiffusion) continue;
            const RGBQUAD& q = pal[idx];
            const int er = int{r} - q.rgbRed, eg = int{g} - q.rgbGreen, eb = int{b} - q.rgbBlue;
            if (er == 0 && eg == 0 && eb == 0) continue;
            auto spread = [&](uint8_t* n, int weightIndex) {
                const int16_t* share = tables.share[weightIndex] + 255;
                n[0] = tables.clamp[n[0] + share[eb] + 256];
                n[1] = tables.clamp[n[1] + share[eg] + 256];
                n[2] = tables.clamp[n[2] + share[er] + 256];
            };
            // 7, 2, 4 and 1 sixteenths, each rounded toward zero, then clamped.
            if (x + 1 < w) spread(p + 3, 0);
            if (above) {
                if (x > 0) spread(above + (x - 1) * 3, 1);
                spread(above + x * 3, 2);
                if (x + 1 < w) spread(above + (x + 1) * 3, 3);
            }
        }
    }
    // The walk leaves the last colour it looked up remembered; so do we.
    const long lx = w - 1, ly = h - 1;
    RGBQUAD last;
    const uint8_t* lp = GetBits(static_cast<int32_t>(ly)) + lx * 3;
    last.rgbBlue = lp[0];
    last.rgbGreen = lp[1];
    last.rgbRed = lp[2];
    last.rgbReserved = AlphaIsValid() ? AlphaGet(lx, ly) : fourth;
    tmp.Info().lastColor = last;
    tmp.Info().lastIndex = tmp.GetBits(static_cast<int32_t>(ly))[lx];
    tmp.Info().lastValid = true;
    Transfer(tmp);
    return true;
}

bool CxImage::IncreaseBpp(uint32_t bits) {
    if (!IsValid()) return false;
    if (bits != 4 && bits != 8 && bits != 24) return false;
    if (GetBpp() == bits) return true;
    if (GetBpp() > bits) return false;

    const long w = GetWidth(), h = GetHeight();
    CxImage tmp;
    tmp.CopyInfo(*this);
    if (!tmp.Create(static_cast<uint32_t>(w), static_cast<uint32_t>(h), bits, GetType()))
        return false;
    if (bits < 24) {
        tmp.SetPalette(GetPalette(), GetNumColors());
        tmp.AlphaCopy(*this);
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x) tmp.SetPixelIndex(x, y, GetPixelIndex(x, y));
    } else {
        tmp.AlphaCopy(*this);
        if (!AlphaIsValid() && AlphaPaletteIsValid()) tmp.AlphaCreate();
        const RGBQUAD* pal = GetPalette();
        const bool alpha = tmp.AlphaIsValid();
        for (long y = 0; y < h; ++y) {
            uint8_t* d = tmp.GetBits(static_cast<int32_t>(y));
            for (long x = 0; x < w; ++x) {
                RGBQUAD c = pal[GetPixelIndex(x, y)];
                if (AlphaIsValid()) c.rgbReserved = AlphaGet(x, y);
                d[x * 3] = c.rgbBlue;
                d[x * 3 + 1] = c.rgbGreen;
                d[x * 3 + 2] = c.rgbRed;
                if (alpha) tmp.AlphaSet(x, y, c.rgbReserved);
            }
        }
    }
    Transfer(tmp);
    return true;
}
