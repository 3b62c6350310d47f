#include "imaging/std_palette.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstdlib>
#include <vector>

namespace imaging {
namespace {

std::array<RGBQUAD, 256> buildStandard256() {
    std::array<RGBQUAD, 256> p{};
    auto set = [&](int i, int r, int g, int b) {
        p[i] = MakeRgb(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
    };
    const int fixedLow[10][3] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},     {128, 128, 0},
                                 {0, 0, 128},   {128, 0, 128}, {0, 128, 128},   {192, 192, 192},
                                 {192, 220, 192}, {166, 202, 240}};
    for (int i = 0; i < 10; ++i) set(i, fixedLow[i][0], fixedLow[i][1], fixedLow[i][2]);

    // 18 hue groups of 12: six tints (lightest first), the base, five shades.
    const int bases[18][3] = {{255, 170, 0}, {255, 85, 0},  {255, 0, 0},   {255, 0, 85},
                              {255, 0, 170}, {255, 0, 255}, {170, 0, 255}, {85, 0, 255},
                              {0, 0, 255},   {0, 85, 255},  {0, 170, 255}, {0, 255, 255},
                              {0, 255, 170}, {0, 255, 85},  {0, 255, 0},   {85, 255, 0},
                              {170, 255, 0}, {255, 255, 0}};
    for (int g = 0; g < 18; ++g) {
        // Groups whose base has only 0 and 255 components stop one step short of the pure
        // colour, which sits among the fixed entries at the top.
        const bool pure = g % 3 == 2;
        for (int pos = 0; pos < 12; ++pos) {
            int c[3];
            for (int k = 0; k < 3; ++k) {
                const int b = bases[g][k];
                if (pos <= 5) {
                    const int t = 5 - pos;
                    c[k] = b == 255 ? 255 : b == 170 ? 170 + 14 * t : b == 85 ? 87 + 28 * t : 37 + 35 * t;
                } else if (pos == 6) {
                    c[k] = (b == 255 && pure) ? 254 : b;
                } else {
                    const int s = pos - 6;
                    c[k] = b == 255 ? 255 - 35 * s : b == 170 ? 170 - 24 * s : b == 85 ? 85 - 12 * s : 0;
                }
            }
            set(10 + 12 * g + pos, c[0], c[1], c[2]);
        }
    }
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

// Colour space cut into 32 x 32 x 32 cells of 8 x 8 x 8 colours. For each cell we keep every
// entry that could be nearest to some colour of the cell: an entry whose closest possible
// distance to the cell exceeds the smallest farthest-distance of any entry can never win,
// not even a tie, so dropping it keeps the answer exact. That leaves 1 to 14 entries a cell
// (2.7 on average), stored with their colours in one 64-byte line per cell, in ascending
// index order. Cells are filled the first time a colour falls into them.
constexpr int kCellBits = 3;
constexpr int kCells = 256 >> kCellBits;
constexpr int kCellCount = kCells * kCells * kCells;
constexpr int kMaxCandidates = 15;

struct alignas(64) Cell {
    uint32_t candidates[kMaxCandidates];  // index << 24 | red << 16 | green << 8 | blue
    std::atomic<uint32_t> count;          // 0 until the cell is filled
};

int axisMin(int lo, int hi, int v) {
    if (v < lo) return lo - v;
    if (v > hi) return v - hi;
    return 0;
}
int axisMax(int lo, int hi, int v) { return std::max(std::abs(v - lo), std::abs(v - hi)); }

// Returns the number of candidates written, at most kMaxCandidates (checked by the tests,
// which compare the search with the palette walk for every colour).
uint32_t fillCell(int cell, uint32_t* out) {
    const auto& pal = StandardPalette256();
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
        bound = std::min(bound, xr * xr + xg * xg + xb * xb);
    }
    uint32_t n = 0;
    for (int i = 0; i < 256 && n < kMaxCandidates; ++i) {
        if (minD[i] <= bound)
            out[n++] = (uint32_t(i) << 24) | (uint32_t{pal[i].rgbRed} << 16) |
                       (uint32_t{pal[i].rgbGreen} << 8) | pal[i].rgbBlue;
    }
    return n;
}

Cell g_cells[kCellCount];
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

uint8_t StandardPaletteNearest(uint8_t r, uint8_t g, uint8_t b) {
    Cell& cell =
        g_cells[((r >> kCellBits) * kCells + (g >> kCellBits)) * kCells + (b >> kCellBits)];
    uint32_t n = cell.count.load(std::memory_order_acquire);
    if (n == 0) {
        std::lock_guard<std::mutex> lock(g_fillMutex);
        n = cell.count.load(std::memory_order_relaxed);
        if (n == 0) {
            n = fillCell(static_cast<int>(&cell - g_cells), cell.candidates);
            cell.count.store(n, std::memory_order_release);
        }
    }
    // Ascending index order with a strictly-smaller test: the lowest index among the
    // nearest entries wins, and distance 0 is the first exact match.
    int best = INT32_MAX;
    uint32_t found = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t c = cell.candidates[i];
        const int dr = int((c >> 16) & 0xFF) - r;
        const int dg = int((c >> 8) & 0xFF) - g;
        const int db = int(c & 0xFF) - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < best) {
            best = d;
            found = c >> 24;
        }
    }
    return static_cast<uint8_t>(found);
}

}  // namespace imaging

void CxImage::SetStdPalette() {
    if (!IsValid()) return;
    if (m_head.biBitCount == 8) {
        SetPalette(imaging::StandardPalette256().data(), 256);
    } else if (m_head.biBitCount == 4) {
        SetPalette(imaging::StandardPalette16().data(), 16);
    }
}
