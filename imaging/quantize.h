// SPDX-License-Identifier: GPL-2.0-or-later
// Colour reduction to a palette chosen for the picture: Wu's variance-cutting quantiser gives a
// first palette, a few rounds of k-means move its entries to the means of the colours they
// serve, and a k-d tree finds the nearest entry for the remap. Everything works on packed
// 8-bit RGB triples, top row first, and gives the same result on every thread and machine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging::quant {

struct Color {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    friend bool operator==(const Color&, const Color&) = default;
};

// One distinct colour of a picture and how many pixels have it.
struct ColorCount {
    uint32_t rgb = 0;  // r << 16 | g << 8 | b
    uint32_t count = 0;
};

// The distinct colours of `pixelCount` packed RGB pixels, in ascending rgb order.
std::vector<ColorCount> CountColors(const uint8_t* rgb, size_t pixelCount);

// The pixels' colours merged into cells of 2^(8 - bits) levels per channel, each cell one
// colour at the (rounded) mean of its pixels with their count, in ascending cell order. A
// grainy photo has tens of thousands of colours that differ by a level or two; k-means over
// the cells' means finds nearly the same palette in a fraction of the time.
std::vector<ColorCount> MergePixels(const uint8_t* rgb, size_t pixelCount, int bits);

// Wu's quantiser over 32 levels per channel: at most `maxColors` entries, fewer when the
// colours do not fill them. Empty for no colours.
std::vector<Color> WuPalette(const std::vector<ColorCount>& colors, int maxColors);

// Moves every entry to the mean of the colours nearest to it, `rounds` times at most (fewer
// once nothing moves). Returns the mean squared RGB error per pixel after the last round.
double RefineKMeans(const std::vector<ColorCount>& colors, std::vector<Color>& palette, int rounds);

// A palette made for the colours: the colours themselves when there are at most `maxColors`,
// else Wu's palette refined by k-means (over merged cells when the colours are many). `error`
// receives the mean squared error per pixel.
std::vector<Color> ChoosePalette(const std::vector<ColorCount>& colors, int maxColors,
                                 double* error = nullptr);

// ChoosePalette for packed RGB pixels, counting their colours only where that can matter:
// a picture with more cells of 8 levels than entries has more colours than entries too, and
// its palette is made from the cells.
std::vector<Color> ChoosePaletteFor(const uint8_t* rgb, size_t pixelCount, int maxColors,
                                    double* error = nullptr);

// Exact nearest palette entry by squared RGB distance (the lowest index among equally near
// ones), through a k-d tree over the entries and a small cache of recent answers. The search
// starts from a guess (the last answer, or the one given), which only makes it faster when
// the guess is close. One object per thread: Find updates the cache.
class NearestColor {
  public:
    explicit NearestColor(const std::vector<Color>& palette);
    int Find(int r, int g, int b) { return Find(r, g, b, m_last); }
    int Find(int r, int g, int b, int guess);
    const std::vector<Color>& Palette() const { return m_palette; }

  private:
    struct Node {
        int index;  // palette entry at this node
        int axis;   // 0 red, 1 green, 2 blue
        int left;   // child nodes, -1 for none
        int right;
    };
    int build(std::vector<int>& ids, size_t begin, size_t end);
    void search(int node, const int q[3], int& best, int& bestDistance) const;

    std::vector<Color> m_palette;
    std::vector<Node> m_nodes;
    // Per entry: the squared distance to the nearest other entry. A colour closer to an entry
    // than half of that has no other entry as near, so the search can stop there.
    std::vector<int> m_gap;
    int m_root = -1;
    int m_last = 0;
    struct CacheEntry {
        uint32_t key = UINT32_MAX;  // rgb, or none
        int index = 0;
    };
    std::array<CacheEntry, 16384> m_cache{};
};

// Mean squared error per pixel of mapping the colours to their nearest entries.
double PaletteError(const std::vector<ColorCount>& colors, NearestColor& nearest);

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Maps the pixels of `rect` of a `width`-wide packed RGB picture to palette indices with
// serpentine error diffusion (Floyd and Steinberg's weights, scaled by `strength` in 0..1 and
// held within +-`clamp` per channel so that an edge does not smear across a flat area). A
// pixel whose `keep` byte is set gets `keepIndex` instead and passes no error on; `keep` may
// be null. `out` receives rect.width * rect.height indices, top row first.
void DitherToPalette(const uint8_t* rgb, int width, const Rect& rect, const uint8_t* keep,
                     NearestColor& nearest, int keepIndex, float strength, int clamp,
                     std::vector<uint8_t>& out);

}  // namespace imaging::quant
