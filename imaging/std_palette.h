// SPDX-License-Identifier: GPL-2.0-or-later
// The fixed palettes every reduced frame uses, and an exact fast nearest-entry search for the
// 256-entry one.
#pragma once

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>

#include "imaging/ximage.h"

namespace imaging {

// The 256-entry standard palette (fourth bytes 0).
const std::array<RGBQUAD, 256>& StandardPalette256();
// The 16-entry standard palette for 4-bit pictures.
const std::array<RGBQUAD, 16>& StandardPalette16();

namespace nearest {

// Colour space cut into 32 x 32 x 32 cells of 8 x 8 x 8 colours. Each cell keeps every entry
// that could be nearest to some colour of the cell (1 to 14 entries, 2.7 on average) with its
// colour, in ascending index order, in one 64-byte line. Cells are filled on first use.
inline constexpr int kCellBits = 3;
inline constexpr int kCells = 256 >> kCellBits;
inline constexpr int kMaxCandidates = 15;

struct alignas(64) Cell {
    uint32_t candidates[kMaxCandidates];  // index << 24 | red << 16 | green << 8 | blue
    std::atomic<uint32_t> count;          // 0 until the cell is filled
};

extern Cell g_cells[kCells * kCells * kCells];
uint32_t fillCell(Cell& cell);  // fills the cell once; returns its count

}  // namespace nearest

// The index GetNearestIndex would find in the 256-entry standard palette for (r, g, b): the
// first exact match, else the lowest index among the nearest entries. Only the few entries
// of the colour's cell are compared.
inline uint8_t StandardPaletteNearest(uint8_t r, uint8_t g, uint8_t b) {
    using namespace nearest;
    Cell& cell =
        g_cells[((r >> kCellBits) * kCells + (g >> kCellBits)) * kCells + (b >> kCellBits)];
    uint32_t n = cell.count.load(std::memory_order_acquire);
    if (n == 0) n = fillCell(cell);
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
