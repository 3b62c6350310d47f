// SPDX-License-Identifier: GPL-2.0-or-later
#include "imaging/quantize.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>

namespace imaging::quant {

namespace {

// Reduces RGB pixels to a small palette and maps them onto it. Pixels are first condensed into
// weighted colours, either exact counts or cell means. WuMoments turns these into cumulative
// tables, from which WuPalette cuts boxes of colour space and takes their means; RefineKMeans then
// alternates between assigning colours and moving entries. NearestColor answers the nearest-entry
// question for k-means, PaletteError and DitherToPalette. It works from its own copy of the
// palette, so a changed palette needs a new object.
inline int sq(int v) {
    return v * v;
}

// With both colours in 0..255 the largest result is 3 * 255 * 255 = 195075, so int is ample.
inline int distance(const Color& c, int r, int g, int b) {
    return sq(int(c.r) - r) + sq(int(c.g) - g) + sq(int(c.b) - b);
}

// Wu's moments live on a 33-cube: index 0 of each axis is a zero border, so that the
// cumulative sums need no special case at the low end.
constexpr int kSide = 33;

// Rounds of k-means after Wu's palette: the first few move the entries most; later rounds
// gain little on the pictures measured and cost as much each.
constexpr int kKMeansRounds = 4;

// Exclusive lower bounds let neighbouring boxes share a bound without sharing cells: cutting (0,
// 32] at 10 gives (0, 10] and (10, 32]. They also serve directly as the table indices to subtract.
struct Box {
    int r0, r1, g0, g1, b0, b1;  // exclusive lower, inclusive upper bounds on the 33-cube
    // Number of cells, not of pixels. A box of one cell cannot be cut further.
    int volume = 0;
};

// Holds five tables over the cube: pixel weight, the weighted sum of each channel, and the
// weighted sum of squared lengths. Once the constructor has made them cumulative, the sum over any
// box takes eight lookups, whatever its size.
class WuMoments {
  public:
    explicit WuMoments(const std::vector<ColorCount>& colors)
        : m_w(kSide * kSide * kSide),
          m_r(m_w.size()),
          m_g(m_w.size()),
          m_b(m_w.size()),
          m_m2(m_w.size()) {
        for (const ColorCount& c : colors) {
            const int r = int(c.rgb >> 16) & 0xFF, g = int(c.rgb >> 8) & 0xFF,
                      b = int(c.rgb & 0xFF);
            // Eight levels share a cell and the + 1 skips the zero border: 200 >> 3 is 25, so it
            // lands at index 26. The range is 1..32.
            const size_t at = idx((r >> 3) + 1, (g >> 3) + 1, (b >> 3) + 1);
            const double n = c.count;
            m_w[at] += n;
            m_r[at] += n * r;
            m_g[at] += n * g;
            m_b[at] += n * b;
            m_m2[at] += n * (r * r + g * g + b * b);
        }
        // Turn the cell sums into sums over the box from the origin to each cell.
        for (int r = 1; r < kSide; ++r) {
            // The sums grow one axis at a time: line runs along b, area adds the lines along g,
            // and the slice at r - 1 adds everything along r. The area arrays start at zero for
            // each r, so row g = 0 acts as the border.
            std::array<double, kSide * kSide> areaW{}, areaR{}, areaG{}, areaB{}, area2{};
            for (int g = 1; g < kSide; ++g) {
                double lineW = 0, lineR = 0, lineG = 0, lineB = 0, line2 = 0;
                for (int b = 1; b < kSide; ++b) {
                    const size_t at = idx(r, g, b);
                    // The cell's own value must be read before the cumulative sum overwrites the
                    // same place further down. The slice below is already finished by then.
                    lineW += m_w[at];
                    lineR += m_r[at];
                    lineG += m_g[at];
                    lineB += m_b[at];
                    line2 += m_m2[at];
                    const size_t a = static_cast<size_t>(g * kSide + b);
                    areaW[a] = areaW[a - kSide] + lineW;
                    areaR[a] = areaR[a - kSide] + lineR;
                    areaG[a] = areaG[a - kSide] + lineG;
                    areaB[a] = areaB[a - kSide] + lineB;
                    area2[a] = area2[a - kSide] + line2;
                    const size_t below = idx(r - 1, g, b);
                    m_w[at] = m_w[below] + areaW[a];
                    m_r[at] = m_r[below] + areaR[a];
                    m_g[at] = m_g[below] + areaG[a];
                    m_b[at] = m_b[below] + areaB[a];
                    m_m2[at] = m_m2[below] + area2[a];
                }
            }
        }
    }

    struct Sums {
        double w = 0, r = 0, g = 0, b = 0;
    };

    Sums volume(const Box& x) const { return {vol(x, m_w), vol(x, m_r), vol(x, m_g), vol(x, m_b)}; }

    // The box's weighted variance: how much its colours would gain from being cut.
    double variance(const Box& x) const {
        const Sums s = volume(x);
        if (s.w <= 0) return 0;
        // Sum of squares minus the squared sum over the weight. For two pixels of 10 and 20 in one
        // channel: 500 - 900 / 2 = 50, which is 25 + 25 around the mean 15.
        return vol(x, m_m2) - (s.r * s.r + s.g * s.g + s.b * s.b) / s.w;
    }

    // Cuts `a` in two along the axis and place that most reduce the summed variance; false
    // when no cut leaves colours on both sides.
    bool cut(Box& a, Box& b) const {
        // Taken once, before the bounds of a change, so that maximize can get the upper part of
        // each trial cut by subtraction.
        const Sums whole = volume(a);
        int cutR = -1, cutG = -1, cutB = -1;
        const double maxR = maximize(a, 0, a.r0 + 1, a.r1, cutR, whole);
        const double maxG = maximize(a, 1, a.g0 + 1, a.g1, cutG, whole);
        const double maxB = maximize(a, 2, a.b0 + 1, a.b1, cutB, whole);
        int axis = 0;
        if (maxR >= maxG && maxR >= maxB) {
            // An axis without a usable cut reports 0, while a usable cut gains more than 0. Red
            // can therefore win with cutR at -1 only when all three axes failed, and the other
            // branches need no such test.
            if (cutR < 0) return false;
            axis = 0;
        } else if (maxG >= maxR && maxG >= maxB) {
            axis = 1;
        } else {
            axis = 2;
        }
        // The upper corner must be copied before the branch below lowers one of a's upper bounds.
        // Afterwards a keeps the cells up to and including the cut, and b gets those above it.
        b.r1 = a.r1;
        b.g1 = a.g1;
        b.b1 = a.b1;
        if (axis == 0) {
            b.r0 = a.r1 = cutR;
            b.g0 = a.g0;
            b.b0 = a.b0;
        } else if (axis == 1) {
            b.g0 = a.g1 = cutG;
            b.r0 = a.r0;
            b.b0 = a.b0;
        } else {
            b.b0 = a.b1 = cutB;
            b.r0 = a.r0;
            b.g0 = a.g0;
        }
        a.volume = (a.r1 - a.r0) * (a.g1 - a.g0) * (a.b1 - a.b0);
        b.volume = (b.r1 - b.r0) * (b.g1 - b.g0) * (b.b1 - b.b0);
        return true;
    }

  private:
    static size_t idx(int r, int g, int b) {
        return static_cast<size_t>((r * kSide + g) * kSide + b);
    }

    double vol(const Box& x, const std::vector<double>& m) const {
        // Inclusion and exclusion over the eight corners: the slabs below each lower bound are
        // subtracted, the overlaps removed twice are added back, and the last corner is subtracted
        // again.
        return m[idx(x.r1, x.g1, x.b1)] - m[idx(x.r1, x.g1, x.b0)] - m[idx(x.r1, x.g0, x.b1)] +
               m[idx(x.r1, x.g0, x.b0)] - m[idx(x.r0, x.g1, x.b1)] + m[idx(x.r0, x.g1, x.b0)] +
               m[idx(x.r0, x.g0, x.b1)] - m[idx(x.r0, x.g0, x.b0)];
    }

    // The part of the box's sum below its lower face on `axis` (to be subtracted).
    double bottom(const Box& x, int axis, const std::vector<double>& m) const {
        // The result already carries its minus sign, so callers add it to top. It does not depend
        // on the cut position, which lets maximize compute it once per axis.
        switch (axis) {
            case 0:
                return -m[idx(x.r0, x.g1, x.b1)] + m[idx(x.r0, x.g1, x.b0)] +
                       m[idx(x.r0, x.g0, x.b1)] - m[idx(x.r0, x.g0, x.b0)];
            case 1:
                return -m[idx(x.r1, x.g0, x.b1)] + m[idx(x.r1, x.g0, x.b0)] +
                       m[idx(x.r0, x.g0, x.b1)] - m[idx(x.r0, x.g0, x.b0)];
            default:
                return -m[idx(x.r1, x.g1, x.b0)] + m[idx(x.r1, x.g0, x.b0)] +
                       m[idx(x.r0, x.g1, x.b0)] - m[idx(x.r0, x.g0, x.b0)];
        }
    }

    // The box's sum from its lower face on `axis` up to the plane `at`.
    double top(const Box& x, int axis, int at, const std::vector<double>& m) const {
        // Added to bottom for the same axis, this gives the sum of the box's cells up to and
        // including the plane. With the plane at the upper bound, the two together equal vol.
        switch (axis) {
            case 0:
                return m[idx(at, x.g1, x.b1)] - m[idx(at, x.g1, x.b0)] - m[idx(at, x.g0, x.b1)] +
                       m[idx(at, x.g0, x.b0)];
            case 1:
                return m[idx(x.r1, at, x.b1)] - m[idx(x.r1, at, x.b0)] - m[idx(x.r0, at, x.b1)] +
                       m[idx(x.r0, at, x.b0)];
            default:
                return m[idx(x.r1, x.g1, at)] - m[idx(x.r1, x.g0, at)] - m[idx(x.r0, x.g1, at)] +
                       m[idx(x.r0, x.g0, at)];
        }
    }

    double maximize(const Box& x, int axis, int first, int last, int& cutAt,
                    const Sums& whole) const {
        const double baseW = bottom(x, axis, m_w), baseR = bottom(x, axis, m_r),
                     baseG = bottom(x, axis, m_g), baseB = bottom(x, axis, m_b);
        double best = 0;
        cutAt = -1;
        // A cut at i puts cell i in the lower part, so last, the box's upper bound, is left out:
        // it would leave nothing above.
        for (int i = first; i < last; ++i) {
            const double w = baseW + top(x, axis, i, m_w);
            if (w <= 0) continue;
            const double r = baseR + top(x, axis, i, m_r), g = baseG + top(x, axis, i, m_g),
                         b = baseB + top(x, axis, i, m_b);
            const double w2 = whole.w - w;
            if (w2 <= 0) continue;
            const double r2 = whole.r - r, g2 = whole.g - g, b2 = whole.b - b;
            // The sum of squares is the same for every cut, so the largest value here means the
            // least remaining variance. For 10, 10 and 40 in one channel, splitting off the 40
            // gives 400 / 2 + 1600 / 1 = 1800, against 3600 / 3 = 1200 uncut.
            const double gain = (r * r + g * g + b * b) / w + (r2 * r2 + g2 * g2 + b2 * b2) / w2;
            // The strict comparison keeps the lowest position among equal cuts, so the choice is
            // repeatable.
            if (gain > best) {
                best = gain;
                cutAt = i;
            }
        }
        return best;
    }

    // m_w must stay first: members are initialised in declaration order, and the constructor sizes
    // the other four from m_w.size().
    std::vector<double> m_w, m_r, m_g, m_b, m_m2;
};

}  // namespace

std::vector<ColorCount> CountColors(const uint8_t* rgb, size_t pixelCount) {
    std::vector<uint32_t> packed(pixelCount);
    for (size_t i = 0; i < pixelCount; ++i) {
        packed[i] = uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
    }
    // Sorting brings equal colours together, so one pass over the runs counts them, and it also
    // gives the ascending order of the result.
    std::sort(packed.begin(), packed.end());
    std::vector<ColorCount> colors;
    for (size_t i = 0; i < packed.size();) {
        size_t j = i + 1;
        while (j < packed.size() && packed[j] == packed[i]) ++j;
        colors.push_back({packed[i], static_cast<uint32_t>(j - i)});
        i = j;
    }
    return colors;
}

std::vector<ColorCount> MergePixels(const uint8_t* rgb, size_t pixelCount, int bits) {
    bits = std::clamp(bits, 1, 8);
    const int drop = 8 - bits;
    struct Cell {
        uint64_t w = 0, r = 0, g = 0, b = 0;
    };
    // A direct table from cell key to position in cells, with -1 for a cell not met yet. At 5 bits
    // it has 32768 entries, at 8 bits over 16 million.
    std::vector<int32_t> cellOf(size_t{1} << (3 * bits), -1);
    std::vector<uint32_t> keys;
    std::vector<Cell> cells;
    for (size_t i = 0; i < pixelCount; ++i) {
        const uint32_t r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
        const uint32_t key = ((r >> drop) << (2 * bits)) | ((g >> drop) << bits) | (b >> drop);
        int32_t& at = cellOf[key];
        if (at < 0) {
            at = static_cast<int32_t>(cells.size());
            cells.emplace_back();
            keys.push_back(key);
        }
        // The reference is taken after emplace_back, which may move the cells when the vector
        // grows.
        Cell& cell = cells[static_cast<size_t>(at)];
        ++cell.w;
        cell.r += r;
        cell.g += g;
        cell.b += b;
    }
    std::vector<size_t> order(cells.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Cells were gathered in the order the pixels met them; sorting by key makes the result
    // independent of where the pixels lie. This is not strictly ascending rgb order, since the
    // means vary within a cell.
    std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return keys[x] < keys[y]; });
    std::vector<ColorCount> merged;
    merged.reserve(cells.size());
    for (size_t i : order) {
        const Cell& cell = cells[i];
        const auto mean = [&](uint64_t sum) {
            // Half the weight is added to round to nearest: 10 and 11 sum to 21, and (21 + 1) / 2
            // gives 11. The mean stays within its cell, so different cells give different colours.
            return static_cast<uint32_t>((sum + cell.w / 2) / cell.w);
        };
        merged.push_back(
            {mean(cell.r) << 16 | mean(cell.g) << 8 | mean(cell.b), static_cast<uint32_t>(cell.w)});
    }
    return merged;
}

std::vector<Color> WuPalette(const std::vector<ColorCount>& colors, int maxColors) {
    if (colors.empty() || maxColors <= 0) return {};
    const WuMoments moments(colors);
    // Sized in full at the start, so the references a and b in the loop are not invalidated by
    // growth.
    std::vector<Box> boxes(static_cast<size_t>(maxColors));
    std::vector<double> gain(static_cast<size_t>(maxColors), 0.0);
    boxes[0] =
        Box{0, kSide - 1, 0, kSide - 1, 0, kSide - 1, (kSide - 1) * (kSide - 1) * (kSide - 1)};
    int count = 1;
    size_t next = 0;
    while (count < maxColors) {
        Box& a = boxes[next];
        Box& b = boxes[static_cast<size_t>(count)];
        if (moments.cut(a, b)) {
            // A single cell gets no gain, as there is no plane left to cut it at, and so it is not
            // picked again.
            gain[next] = a.volume > 1 ? moments.variance(a) : 0.0;
            gain[static_cast<size_t>(count)] = b.volume > 1 ? moments.variance(b) : 0.0;
            ++count;
        } else {
            // A failed cut leaves the box unchanged. Clearing its gain keeps it from being chosen
            // forever.
            gain[next] = 0.0;
        }
        // The next box to cut is the one with the most variance left; ties go to the first.
        next = 0;
        double most = gain[0];
        for (int k = 1; k < count; ++k) {
            if (gain[static_cast<size_t>(k)] > most) {
                most = gain[static_cast<size_t>(k)];
                next = static_cast<size_t>(k);
            }
        }
        if (most <= 0.0) break;
    }
    std::vector<Color> palette;
    for (int k = 0; k < count; ++k) {
        const WuMoments::Sums s = moments.volume(boxes[static_cast<size_t>(k)]);
        // Guards the division when the given counts are all zero.
        if (s.w <= 0) continue;
        palette.push_back({static_cast<uint8_t>(std::lround(s.r / s.w)),
                           static_cast<uint8_t>(std::lround(s.g / s.w)),
                           static_cast<uint8_t>(std::lround(s.b / s.w))});
    }
    return palette;
}

double RefineKMeans(const std::vector<ColorCount>& colors, std::vector<Color>& palette,
                    int rounds) {
    double total = 0;
    for (const ColorCount& c : colors) total += c.count;
    if (palette.empty() || total <= 0) return 0.0;
    // Each colour's entry of the round before: the next search starts from it.
    std::vector<int> assigned(colors.size(), 0);
    // The pass with round == rounds assigns and measures but moves nothing, so four rounds mean up
    // to five assignments. The returned error thus belongs to the palette as the caller receives
    // it.
    for (int round = 0;; ++round) {
        // Built anew in each round, because the tree, gaps and cached answers hold for the entries
        // as they were before the last move.
        NearestColor nearest(palette);
        struct Sum {
            double w = 0, r = 0, g = 0, b = 0;
        };
        std::vector<Sum> sums(palette.size());
        double error = 0;
        for (const ColorCount& c : colors) {
            const int r = int(c.rgb >> 16) & 0xFF, g = int(c.rgb >> 8) & 0xFF,
                      b = int(c.rgb & 0xFF);
            // The position comes from the address of c within colors, so c has to remain a
            // reference and not a copy.
            int& k = assigned[static_cast<size_t>(&c - colors.data())];
            k = nearest.Find(r, g, b, k);
            const double n = c.count;
            error += n * distance(palette[static_cast<size_t>(k)], r, g, b);
            Sum& s = sums[static_cast<size_t>(k)];
            s.w += n;
            s.r += n * r;
            s.g += n * g;
            s.b += n * b;
        }
        if (round >= rounds) return error / total;
        bool moved = false;
        for (size_t k = 0; k < palette.size(); ++k) {
            if (sums[k].w <= 0) continue;  // an entry nothing maps to stays where it is
            const Color mean{static_cast<uint8_t>(std::lround(sums[k].r / sums[k].w)),
                             static_cast<uint8_t>(std::lround(sums[k].g / sums[k].w)),
                             static_cast<uint8_t>(std::lround(sums[k].b / sums[k].w))};
            if (!(mean == palette[k])) {
                palette[k] = mean;
                moved = true;
            }
        }
        // With no entry moved, another pass would repeat the same assignment, and the error just
        // measured already fits the final palette.
        if (!moved) return error / total;
    }
}

std::vector<Color> ChoosePalette(const std::vector<ColorCount>& colors, int maxColors,
                                 double* error) {
    if (error) *error = 0.0;
    // The palette keeps the order of the input colours here, and the error stays at 0.
    if (static_cast<int>(colors.size()) <= maxColors) {
        std::vector<Color> exact;
        exact.reserve(colors.size());
        for (const ColorCount& c : colors) {
            exact.push_back({static_cast<uint8_t>(c.rgb >> 16), static_cast<uint8_t>(c.rgb >> 8),
                             static_cast<uint8_t>(c.rgb)});
        }
        return exact;
    }
    std::vector<Color> palette = WuPalette(colors, maxColors);
    const double e = RefineKMeans(colors, palette, kKMeansRounds);
    if (error) *error = e;
    return palette;
}

std::vector<Color> ChoosePaletteFor(const uint8_t* rgb, size_t pixelCount, int maxColors,
                                    double* error) {
    // Cells of 8 levels: on grainy photos k-means over their means came within 0.2 dB of
    // cells of 4 levels, in a quarter of the time.
    const std::vector<ColorCount> cells = MergePixels(rgb, pixelCount, 5);
    // Each cell holds at least one distinct colour, so more cells than entries proves more colours
    // than entries. The reverse does not hold: 300 colours may fit in 40 cells, so with few cells
    // the exact colours are counted.
    if (static_cast<int>(cells.size()) <= maxColors) {
        return ChoosePalette(CountColors(rgb, pixelCount), maxColors, error);
    }
    return ChoosePalette(cells, maxColors, error);
}

NearestColor::NearestColor(const std::vector<Color>& palette) : m_palette(palette) {
    std::vector<int> ids(palette.size());
    std::iota(ids.begin(), ids.end(), 0);
    m_nodes.reserve(palette.size());
    m_root = build(ids, 0, ids.size());
    // A lone entry keeps INT_MAX, so Find accepts it without a search. Duplicate entries get 0,
    // which sends Find to the tree, where the lowest index wins.
    m_gap.assign(palette.size(), INT_MAX);
    for (size_t a = 0; a < palette.size(); ++a) {
        for (size_t b = a + 1; b < palette.size(); ++b) {
            const int d = distance(palette[a], palette[b].r, palette[b].g, palette[b].b);
            m_gap[a] = std::min(m_gap[a], d);
            m_gap[b] = std::min(m_gap[b], d);
        }
    }
}

int NearestColor::build(std::vector<int>& ids, size_t begin, size_t end) {
    if (begin >= end) return -1;
    // Split on the channel with the widest spread, at the median.
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (size_t i = begin; i < end; ++i) {
        const Color& c = m_palette[static_cast<size_t>(ids[i])];
        const int v[3] = {c.r, c.g, c.b};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], v[a]);
            hi[a] = std::max(hi[a], v[a]);
        }
    }
    int axis = 0;
    for (int a = 1; a < 3; ++a) {
        if (hi[a] - lo[a] > hi[axis] - lo[axis]) axis = a;
    }
    const auto channel = [&](int id) {
        const Color& c = m_palette[static_cast<size_t>(id)];
        return axis == 0 ? c.r : axis == 1 ? c.g : c.b;
    };
    // The median becomes the node itself and the rest is halved: five ids leave two on each side,
    // keeping the depth logarithmic.
    const size_t mid = begin + (end - begin) / 2;
    std::nth_element(ids.begin() + static_cast<ptrdiff_t>(begin),
                     ids.begin() + static_cast<ptrdiff_t>(mid),
                     ids.begin() + static_cast<ptrdiff_t>(end), [&](int x, int y) {
                         const int cx = channel(x), cy = channel(y);
                         // Breaking ties by index gives a strict order, so the same entry becomes
                         // the median whichever way nth_element works.
                         return cx != cy ? cx < cy : x < y;
                     });
    const int node = static_cast<int>(m_nodes.size());
    m_nodes.push_back({ids[mid], axis, -1, -1});
    const int left = build(ids, begin, mid);
    const int right = build(ids, mid + 1, end);
    // Children are linked by index after both calls return, since the recursion appends to m_nodes
    // in between.
    m_nodes[static_cast<size_t>(node)].left = left;
    m_nodes[static_cast<size_t>(node)].right = right;
    return node;
}

void NearestColor::search(int node, const int q[3], int& best, int& bestDistance) const {
    if (node < 0) return;
    const Node& n = m_nodes[static_cast<size_t>(node)];
    const Color& c = m_palette[static_cast<size_t>(n.index)];
    const int d = distance(c, q[0], q[1], q[2]);
    // Equal distances go to the lower index, whatever order the tree visits them in.
    if (d < bestDistance || (d == bestDistance && n.index < best)) {
        bestDistance = d;
        best = n.index;
    }
    const int split = n.axis == 0 ? c.r : n.axis == 1 ? c.g : c.b;
    const int diff = q[n.axis] - split;
    // The query's own side first, so that the other is only entered when the splitting plane
    // is nearer than the best entry found there.
    search(diff < 0 ? n.left : n.right, q, best, bestDistance);
    // Equality must also enter the far side: an entry exactly as near but with a lower index may
    // lie there. Entries sharing the split value can be on either side as well.
    if (diff * diff <= bestDistance) search(diff < 0 ? n.right : n.left, q, best, bestDistance);
}

int NearestColor::Find(int r, int g, int b, int guess) {
    // Dithering asks for values outside 0..255. Clamping keeps the key within 24 bits, so it
    // cannot equal the UINT32_MAX that marks an unused slot.
    r = std::clamp(r, 0, 255);
    g = std::clamp(g, 0, 255);
    b = std::clamp(b, 0, 255);
    const uint32_t key = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    // The product wraps at 32 bits and its top 14 bits select one of the 16384 slots. Colliding
    // colours replace each other, which costs a new search but not a wrong answer, as the full key
    // is compared.
    CacheEntry& slot = m_cache[(key * 2654435761u) >> 18];
    if (slot.key == key) return m_last = slot.index;
    if (m_palette.empty()) return 0;
    int best = std::clamp(guess, 0, static_cast<int>(m_palette.size()) - 1);
    int bestDistance = distance(m_palette[static_cast<size_t>(best)], r, g, b);
    // Within half the gap to its nearest neighbour (4 d < gap, squared), no other entry is as
    // near: the triangle inequality settles it without the tree.
    if (int64_t{4} * bestDistance >= m_gap[static_cast<size_t>(best)]) {
        const int q[3] = {r, g, b};
        search(m_root, q, best, bestDistance);
    }
    slot = {key, best};
    return m_last = best;
}

double PaletteError(const std::vector<ColorCount>& colors, NearestColor& nearest) {
    double error = 0, total = 0;
    for (const ColorCount& c : colors) {
        const int r = int(c.rgb >> 16) & 0xFF, g = int(c.rgb >> 8) & 0xFF, b = int(c.rgb & 0xFF);
        // When there are colours, the palette needs at least one entry, because the index from
        // Find is used directly.
        const Color& p = nearest.Palette()[static_cast<size_t>(nearest.Find(r, g, b))];
        error += double(c.count) * distance(p, r, g, b);
        total += c.count;
    }
    return total > 0 ? error / total : 0.0;
}

void DitherToPalette(const uint8_t* rgb, int width, const Rect& rect, const uint8_t* keep,
                     NearestColor& nearest, int keepIndex, float strength, int clamp,
                     std::vector<uint8_t>& out) {
    out.assign(static_cast<size_t>(rect.width) * static_cast<size_t>(rect.height), 0);
    if (rect.width <= 0 || rect.height <= 0) return;
    // Errors in 1/4096 of a level, for this row and the next, with a border column on each
    // side.
    const int scale = static_cast<int>(std::lround(std::clamp(strength, 0.0f, 1.0f) * 256));
    const size_t span = static_cast<size_t>(rect.width) + 2;
    std::vector<int> thisRow(3 * span, 0), nextRow(3 * span, 0);
    const std::vector<Color>& palette = nearest.Palette();
    const int limit = clamp * 4096;
    for (int y = 0; y < rect.height; ++y) {
        // After the swap this buffer still holds the errors of a row already used, so it is
        // cleared before collecting new ones.
        std::fill(nextRow.begin(), nextRow.end(), 0);
        const bool forward = (y % 2) == 0;
        const int step = forward ? 1 : -1;
        for (int i = 0; i < rect.width; ++i) {
            const int x = forward ? i : rect.width - 1 - i;
            // rgb and keep are indexed by position in the whole picture, out by position in the
            // rectangle.
            const size_t pixel = static_cast<size_t>(rect.top + y) * static_cast<size_t>(width) +
                                 size_t(rect.left + x);
            uint8_t& index = out[static_cast<size_t>(y) * size_t(rect.width) + size_t(x)];
            if (keep && keep[pixel]) {
                index = static_cast<uint8_t>(keepIndex);
                // Skipping here also drops the error that had been carried to this pixel.
                continue;
            }
            // The + 1 steps over the border column, so the writes one column to either side stay
            // inside the buffers. What lands in a border is not read back.
            const size_t e = 3 * static_cast<size_t>(x + 1);
            int want[3];
            for (int c = 0; c < 3; ++c) {
                const int carried = std::clamp(thisRow[e + size_t(c)], -limit, limit);
                // Adding 2048, half a level, before the shift rounds to nearest: 17920 + 2048 =
                // 19968, which shifts down to 4.
                want[c] = int(rgb[3 * pixel + size_t(c)]) + ((carried + 2048) >> 12);
            }
            const int k = nearest.Find(want[0], want[1], want[2]);
            // Indices are stored in one byte, so the palette may have at most 256 entries.
            index = static_cast<uint8_t>(k);
            const Color& got = palette[static_cast<size_t>(k)];
            const int have[3] = {got.r, got.g, got.b};
            for (int c = 0; c < 3; ++c) {
                // The error is measured from the reachable range. A wanted 270 served by 255
                // counts as no error, so an excess no entry could satisfy does not pile up.
                const int target = std::clamp(want[c], 0, 255);
                const int err = (target - have[c]) * scale;  // in 1/256 of a level
                // Floyd and Steinberg: 7 ahead, 3 behind below, 5 below, 1 ahead below.
                thisRow[size_t(int(e) + 3 * step) + size_t(c)] += err * 7;
                nextRow[size_t(int(e) - 3 * step) + size_t(c)] += err * 3;
                nextRow[e + size_t(c)] += err * 5;
                nextRow[size_t(int(e) + 3 * step) + size_t(c)] += err * 1;
            }
        }
        // The errors gathered for the row below become the current ones without copying.
        std::swap(thisRow, nextRow);
    }
}

}  // namespace imaging::quant
