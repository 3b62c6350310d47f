// SPDX-License-Identifier: GPL-2.0-or-later
#include "imaging/std_palette.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace imaging {
namespace {

using namespace nearest;

// Builds the two fixed palettes on first request and prepares the cells that speed up
// nearest-entry searches in the 256-entry one. StandardPaletteNearest calls fillCell when it meets
// a cell whose count is 0; computeCell then lists the entries that could be nearest to some colour
// of that cell. The count is stored last, so a thread that sees it non-zero also sees the
// candidates. SetStdPalette gives 8-bit and 4-bit pictures their palette and leaves other depths
// alone.
std::array<RGBQUAD, 256> buildStandard256() {
    std::array<RGBQUAD, 256> p{};
    auto set = [&](int i, int r, int g, int b) {
        p[i] = MakeRgb(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
    };
    const int fixedLow[10][3] = {{0, 0, 0},       {128, 0, 0},    {0, 128, 0},   {128, 128, 0},
                                 {0, 0, 128},     {128, 0, 128},  {0, 128, 128}, {192, 192, 192},
                                 {192, 220, 192}, {166, 202, 240}};
    for (int i = 0; i < 10; ++i) set(i, fixedLow[i][0], fixedLow[i][1], fixedLow[i][2]);

    // 18 hue groups of 12: six tints (lightest first), the base, five shades.
    const int bases[18][3] = {
        {255, 170, 0}, {255, 85, 0}, {255, 0, 0}, {255, 0, 85}, {255, 0, 170}, {255, 0, 255},
        {170, 0, 255}, {85, 0, 255}, {0, 0, 255}, {0, 85, 255}, {0, 170, 255}, {0, 255, 255},
        {0, 255, 170}, {0, 255, 85}, {0, 255, 0}, {85, 255, 0}, {170, 255, 0}, {255, 255, 0}};
    for (int g = 0; g < 18; ++g) {
        // Groups whose base has only 0 and 255 components stop one step short of the pure
        // colour, which sits among the fixed entries at the top.
        const bool pure = g % 3 == 2;
        for (int pos = 0; pos < 12; ++pos) {
            int c[3];
            for (int k = 0; k < 3; ++k) {
                const int b = bases[g][k];
                if (pos <= 5) {
                    // Tints: t runs from 5 down to 0. Base (255, 170, 0) starts at (255, 240, 212)
                    // and ends at (255, 170, 37), the step before the base itself.
                    const int t = 5 - pos;
                    c[k] = b == 255   ? 255
                           : b == 170 ? 170 + 14 * t
                           : b == 85  ? 87 + 28 * t
                                      : 37 + 35 * t;
                } else if (pos == 6) {
                    c[k] = (b == 255 && pure) ? 254 : b;
                } else {
                    // Shades: s runs from 1 to 5, so at the darkest step 255 has become 80, 170
                    // has become 50 and 85 has become 25.
                    const int s = pos - 6;
                    c[k] = b == 255   ? 255 - 35 * s
                           : b == 170 ? 170 - 24 * s
                           : b == 85  ? 85 - 12 * s
                                      : 0;
                }
            }
            set(10 + 12 * g + pos, c[0], c[1], c[2]);
        }
    }
    // The hue groups end at index 10 + 12 * 17 + 11 = 225. Twenty greys follow, from 242 at index
    // 226 down to 14 at 245.
    for (int i = 226; i <= 245; ++i) {
        const int v = 242 - 12 * (i - 226);
        set(i, v, v, v);
    }
    const int fixedHigh[10][3] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},
                                  {0, 255, 0},     {255, 255, 0},   {0, 0, 255},     {255, 0, 255},
                                  {0, 255, 255},   {255, 255, 255}};
    for (int i = 0; i < 10; ++i) set(246 + i, fixedHigh[i][0], fixedHigh[i][1], fixedHigh[i][2]);
    return p;
}

std::array<RGBQUAD, 16> buildStandard16() {
    const int v[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                          {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                          {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                          {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    std::array<RGBQUAD, 16> p{};
    for (int i = 0; i < 16; ++i)
        p[i] = MakeRgb(static_cast<uint8_t>(v[i][0]), static_cast<uint8_t>(v[i][1]),
                       static_cast<uint8_t>(v[i][2]));
    return p;
}

// Distance from v to the nearest value in lo..hi, 0 when v lies inside: for 8..15, 20 gives 5.
int axisMin(int lo, int hi, int v) {
    if (v < lo) return lo - v;
    if (v > hi) return v - hi;
    return 0;
}
// Distance from v to the farther end of lo..hi: for 8..15, 20 gives 12.
int axisMax(int lo, int hi, int v) {
    return std::max(std::abs(v - lo), std::abs(v - hi));
}

// Returns the number of candidates written, at most kMaxCandidates (checked by the tests,
// which compare the search with the palette walk for every colour).
uint32_t computeCell(int cell, uint32_t* out) {
    const auto& pal = StandardPalette256();
    // Undoes the index formula of StandardPaletteNearest. Cell 1058 is 1 * 1024 + 1 * 32 + 2, so
    // it covers red 8..15, green 8..15 and blue 16..23.
    const int r = cell / (kCells * kCells), g = (cell / kCells) % kCells, b = cell % kCells;
    const int r0 = r << kCellBits, r1 = r0 + (1 << kCellBits) - 1;
    const int g0 = g << kCellBits, g1 = g0 + (1 << kCellBits) - 1;
    const int b0 = b << kCellBits, b1 = b0 + (1 << kCellBits) - 1;
    int minD[256];
    int bound = INT32_MAX;
    for (int i = 0; i < 256; ++i) {
        const int dr = axisMin(r0, r1, pal[i].rgbRed);
        const int dg = axisMin(g0, g1, pal[i].rgbGreen);
        const int db = axisMin(b0, b1, pal[i].rgbBlue);
        minD[i] = dr * dr + dg * dg + db * db;
        const int xr = axisMax(r0, r1, pal[i].rgbRed);
        const int xg = axisMax(g0, g1, pal[i].rgbGreen);
        const int xb = axisMax(b0, b1, pal[i].rgbBlue);
        // The smallest worst-case squared distance: one entry is at least this close to every
        // colour of the cell, so an entry whose minimum is larger can never be the nearest.
        bound = std::min(bound, xr * xr + xg * xg + xb * xb);
    }
    uint32_t n = 0;
    for (int i = 0; i < 256 && n < kMaxCandidates; ++i) {
        // Equality is kept so that ties survive, and the ascending order lets the search settle
        // them on the lowest index.
        if (minD[i] <= bound)
            out[n++] = (uint32_t(i) << 24) | (uint32_t{pal[i].rgbRed} << 16) |
                       (uint32_t{pal[i].rgbGreen} << 8) | pal[i].rgbBlue;
    }
    return n;
}

std::mutex g_fillMutex;

}  // namespace

const std::array<RGBQUAD, 256>& StandardPalette256() {
    static const std::array<RGBQUAD, 256> p = buildStandard256();
    return p;
}

const std::array<RGBQUAD, 16>& StandardPalette16() {
    static const std::array<RGBQUAD, 16> p = buildStandard16();
    return p;
}

namespace nearest {

// Static storage starts zeroed, so each count begins as "not filled". The table takes 32768 * 64
// bytes, 2 MiB.
Cell g_cells[kCells * kCells * kCells];

uint32_t fillCell(Cell& cell) {
    std::lock_guard<std::mutex> lock(g_fillMutex);
    // Looked at again under the lock, because another thread may have filled the cell while this
    // one waited.
    uint32_t n = cell.count.load(std::memory_order_relaxed);
    if (n == 0) {
        // The cell's number comes from its address, so the argument must be an element of g_cells.
        n = computeCell(static_cast<int>(&cell - g_cells), cell.candidates);
        // Pairs with the acquire load in StandardPaletteNearest; storing the count earlier would
        // let readers use unfinished candidates.
        cell.count.store(n, std::memory_order_release);
    }
    return n;
}

}  // namespace nearest

}  // namespace imaging

void CxImage::SetStdPalette() {
    if (!IsValid()) return;
    if (m_head.biBitCount == 8) {
        SetPalette(imaging::StandardPalette256().data(), 256);
    } else if (m_head.biBitCount == 4) {
        SetPalette(imaging::StandardPalette16().data(), 16);
    }
}
