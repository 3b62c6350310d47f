// SPDX-License-Identifier: GPL-2.0-or-later
// The colour quantiser: the palette it chooses, the nearest-entry search and the dithered
// remap, each against a plain reckoning of what it must give.
#include "imaging/quantize.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace {

using namespace imaging::quant;

int bruteNearest(const std::vector<Color>& palette, int r, int g, int b) {
    int best = 0, bestDistance = INT_MAX;
    for (size_t k = 0; k < palette.size(); ++k) {
        const int d = (palette[k].r - r) * (palette[k].r - r) +
                      (palette[k].g - g) * (palette[k].g - g) +
                      (palette[k].b - b) * (palette[k].b - b);
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(k);
        }
    }
    return best;
}

std::vector<Color> randomPalette(std::mt19937& random, size_t size, int levels) {
    std::uniform_int_distribution<int> channel(0, levels - 1);
    const int step = 255 / std::max(1, levels - 1);
    std::vector<Color> palette;
    for (size_t i = 0; i < size; ++i) {
        palette.push_back({static_cast<uint8_t>(channel(random) * step),
                           static_cast<uint8_t>(channel(random) * step),
                           static_cast<uint8_t>(channel(random) * step)});
    }
    return palette;
}

TEST(NearestColor, FindsTheLowestOfTheNearestEntriesForEveryQuery) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> value(-40, 295);  // dithering overshoots the range
    // Few levels give many ties and repeated entries, which must still go to the lowest index.
    const struct {
        size_t size;
        int levels;
    } cases[] = {{1, 256}, {2, 256}, {17, 256}, {64, 3}, {255, 256}, {255, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::vector<Color> palette = randomPalette(random, c.size, c.levels);
        NearestColor nearest(palette);
        for (int q = 0; q < 20000; ++q) {
            const int r = value(random), g = value(random), b = value(random);
            const int want = bruteNearest(palette, std::clamp(r, 0, 255), std::clamp(g, 0, 255),
                                          std::clamp(b, 0, 255));
            ASSERT_EQ(nearest.Find(r, g, b), want) << r << "," << g << "," << b;
        }
    }
}

std::vector<uint8_t> pixelsOf(const std::vector<Color>& colors) {
    std::vector<uint8_t> rgb;
    for (const Color& c : colors) rgb.insert(rgb.end(), {c.r, c.g, c.b});
    return rgb;
}

TEST(ChoosePalette, KeepsTheColoursThemselvesWhenTheyFit) {
    const std::vector<Color> pixels = {{9, 8, 7}, {200, 1, 1}, {9, 8, 7}, {0, 0, 255}};
    const std::vector<uint8_t> rgb = pixelsOf(pixels);
    const std::vector<ColorCount> counted = CountColors(rgb.data(), pixels.size());
    ASSERT_EQ(counted.size(), 3u);
    EXPECT_EQ(counted[1].rgb, 0x090807u);
    EXPECT_EQ(counted[1].count, 2u);
    double error = -1;
    const std::vector<Color> palette = ChoosePalette(counted, 3, &error);
    EXPECT_EQ(std::set<uint32_t>({0x0000FFu, 0x090807u, 0xC80101u}).size(), palette.size());
    EXPECT_EQ(error, 0.0);
}

TEST(ChoosePalette, FindsTheClustersOfAPictureWithMoreColoursThanEntries) {
    // Eight tight clusters of 4 x 4 x 4 colours each around far-apart centres: eight entries
    // must land one on each centre, whatever Wu's boxes began with.
    std::vector<Color> pixels;
    const int centres[8][3] = {{30, 30, 30},   {220, 30, 30},  {30, 220, 30},  {30, 30, 220},
                               {220, 220, 30}, {220, 30, 220}, {30, 220, 220}, {128, 128, 128}};
    for (const auto& c : centres) {
        for (int d = 0; d < 64; ++d) {
            pixels.push_back({static_cast<uint8_t>(c[0] - 2 + (d & 3)),
                              static_cast<uint8_t>(c[1] - 2 + ((d >> 2) & 3)),
                              static_cast<uint8_t>(c[2] - 2 + (d >> 4))});
        }
    }
    const std::vector<uint8_t> rgb = pixelsOf(pixels);
    const std::vector<ColorCount> counted = CountColors(rgb.data(), pixels.size());
    double error = 0;
    const std::vector<Color> palette = ChoosePalette(counted, 8, &error);
    ASSERT_EQ(palette.size(), 8u);
    // Each channel spreads over -2..1 around its centre: its mean is half a level below the
    // centre, so the best whole-level entry is off by a half: 1.25 + 0.25 per channel.
    EXPECT_NEAR(error, 3 * 1.5, 1e-9);

    // The refinement never does worse than Wu's palette it starts from.
    std::vector<Color> wu = WuPalette(counted, 5);
    NearestColor before(wu);
    const double wuError = PaletteError(counted, before);
    const double refined = RefineKMeans(counted, wu, 6);
    EXPECT_LE(refined, wuError);
}

TEST(ChoosePalette, MergedPixelsKeepTheirCountsAtTheirCellsMeans) {
    // Two colours in one cell of 4 levels, one alone in another.
    const Color a{16, 16, 16}, b{17, 19, 19}, c{128, 16, 16};
    const std::vector<Color> pixels = {a, a, a, b, c, c, c, c, c};
    const std::vector<uint8_t> rgb = pixelsOf(pixels);
    const std::vector<ColorCount> merged = MergePixels(rgb.data(), pixels.size(), 6);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].count, 4u);
    EXPECT_EQ(merged[0].rgb, 0x101111u);  // (16*3+17)/4 = 16.25, (16*3+19)/4 = 16.75
    EXPECT_EQ(merged[1].count, 5u);
    EXPECT_EQ(merged[1].rgb, 0x801010u);
}

TEST(ChoosePalette, GivesNothingForNoColours) {
    EXPECT_TRUE(ChoosePalette({}, 255).empty());
    EXPECT_TRUE(WuPalette({}, 255).empty());
}

// Every pixel's index must name a palette entry, and the kept pixels the kept index.
TEST(DitherToPalette, FlatAreasStayFlatAndGradientsKeepTheirLevels) {
    const int width = 64, height = 16;
    // Left half flat in an entry's colour; right half a grey ramp from 64 to 191 that the
    // palette (black, grey 64, grey 192, white) only brackets.
    std::vector<uint8_t> rgb(3 * width * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t v = x < 32 ? 64 : static_cast<uint8_t>(64 + (x - 32) * 4);
            for (int c = 0; c < 3; ++c) rgb[3 * (y * width + x) + c] = v;
        }
    }
    const std::vector<Color> palette = {{0, 0, 0}, {64, 64, 64}, {192, 192, 192}, {255, 255, 255}};
    NearestColor nearest(palette);
    std::vector<uint8_t> out;
    DitherToPalette(rgb.data(), width, Rect{0, 0, width, height}, nullptr, nearest, 4, 1.0f, 255,
                    out);
    ASSERT_EQ(out.size(), size_t(width * height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < 32; ++x) ASSERT_EQ(out[y * width + x], 1) << x << "," << y;
    }
    // Each 4-column stripe of the ramp averages near its source level: no band of one entry.
    for (int x0 = 32; x0 < width; x0 += 4) {
        double shown = 0, source = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = x0; x < x0 + 4; ++x) {
                shown += palette[out[y * width + x]].r;
                source += rgb[3 * (y * width + x)];
            }
        }
        EXPECT_NEAR(shown / 64, source / 64, 14) << "stripe at " << x0;
    }
}

TEST(DitherToPalette, KeptPixelsGetTheKeptIndexAndTheRectangleIsHonoured) {
    const int width = 5, height = 4;
    std::vector<uint8_t> rgb(3 * width * height, 200);
    std::vector<uint8_t> keep(width * height, 0);
    keep[1 * width + 2] = 1;
    keep[2 * width + 3] = 1;
    NearestColor nearest({{0, 0, 0}, {200, 200, 200}});
    std::vector<uint8_t> out;
    DitherToPalette(rgb.data(), width, Rect{1, 1, 3, 2}, keep.data(), nearest, 9, 0.75f, 24, out);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 9, 1, 1, 1, 9}));
}

}  // namespace
