// SPDX-License-Identifier: GPL-2.0-or-later
// Nearest-pixel resampling: the source column and row chosen for each destination pixel.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/reference_walk.h"
#include "imaging/ximage.h"
#include "picture_helpers.h"

namespace {

// A picture whose pixel (x, y) has red = x and green = y, so every destination pixel tells
// which source pixel it came from.
CxImage Coordinates(long w, long h) {
    // Each coordinate has to fit in one byte channel, so width and height can't exceed 256 here.
    // The 640-column check below splits x over two channels for that reason.
    CxImage img = testpics::Make24(w, h);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) img.SetPixelColor(x, y, MakeRgb(x, y, 0));
    return img;
}

// Reading row 0 alone is enough to list the column mapping, because the source column depends only
// on the destination x. Rows does the same down column 0 with green.
std::vector<int> Columns(const CxImage& img) {
    std::vector<int> v;
    for (long x = 0; x < img.GetWidth(); ++x) v.push_back(img.GetPixelColor(x, 0).rgbRed);
    return v;
}
std::vector<int> Rows(const CxImage& img) {
    std::vector<int> v;
    for (long y = 0; y < img.GetHeight(); ++y) v.push_back(img.GetPixelColor(0, y).rgbGreen);
    return v;
}

}  // namespace

TEST(Resample, SourceColumnsAndRows) {
    struct Case {
        long w, h, nw, nh;
        std::vector<int> cols, rows;
    };
    // The source position is the destination index times old size / new size, cut down to a whole
    // number. For 2 columns to 5 the step is 0.4, giving 0, 0.4, 0.8, 1.2 and 1.6, hence columns
    // 0, 0, 0, 1, 1.
    const Case cases[] = {
        {10, 1, 6, 1, {0, 1, 3, 4, 6, 8}, {0}},  // 3 x 1.6666666 is 4.99999988: column 4
        {1, 3, 1, 2, {0}, {0, 1}},               // the top row is dropped, not the bottom one
        {2, 1, 5, 1, {0, 0, 0, 1, 1}, {0}},
        {4, 4, 2, 2, {0, 2}, {0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.nw << "x" << c.nh);
        CxImage img = Coordinates(c.w, c.h);
        ASSERT_TRUE(img.Resample(c.nw, c.nh, 1));
        EXPECT_EQ(img.GetWidth(), c.nw);
        EXPECT_EQ(img.GetHeight(), c.nh);
        EXPECT_EQ(Columns(img), c.cols);
        EXPECT_EQ(Rows(img), c.rows);
    }
    // 640 columns to 160: every fourth column from 0.
    CxImage wide = testpics::Make24(640, 1);
    // Red holds the low byte of x and green the high part. Destination 100 should come from column
    // 400, stored as red 144 and green 1, and 144 + 256 * 1 = 400 = 4 * 100.
    for (long x = 0; x < 640; ++x) wide.SetPixelColor(x, 0, MakeRgb(x % 256, x / 256, 0));
    ASSERT_TRUE(wide.Resample(160, 1, 1));
    for (long x = 0; x < 160; ++x) {
        const RGBQUAD c = wide.GetPixelColor(x, 0);
        ASSERT_EQ(c.rgbRed + 256 * c.rgbGreen, 4 * x);
    }
}

TEST(Resample, RefusalsAndNoOpsLeaveThePictureAlone) {
    CxImage img = Coordinates(4, 3);
    img.SetXDPI(300);
    // The copy is taken after SetXDPI, so a difference found later can only come from the Resample
    // calls. Asking for the present size counts as success, while a zero or negative side is
    // refused.
    const std::vector<uint8_t> before(img.GetDib().begin(), img.GetDib().end());
    EXPECT_FALSE(img.Resample(0, 3, 1));
    EXPECT_FALSE(img.Resample(4, 0, 1));
    EXPECT_FALSE(img.Resample(-4, 3, 1));
    EXPECT_TRUE(img.Resample(4, 3, 1));
    EXPECT_EQ(std::vector<uint8_t>(img.GetDib().begin(), img.GetDib().end()), before);
    // A real resize takes the fresh header resolution but keeps the information.
    ASSERT_TRUE(img.Resample(2, 2, 1));
    // 3780 pixels per metre is 96 DPI (96 / 0.0254 = 3779.5, rounded), whereas 300 DPI would be
    // about 11811. The header and the stored information therefore disagree after a resize, and
    // callers who want the picture's own resolution must use GetXDPI.
    EXPECT_EQ(img.GetHeader().biXPelsPerMeter, 3780);
    EXPECT_EQ(img.GetXDPI(), 300);
}

TEST(Resample, PictureWithoutPixelsBecomesBlackOneBit) {
    CxImage img;
    ASSERT_TRUE(img.Resample(320, 240, 1));
    EXPECT_EQ(img.GetWidth(), 320);
    EXPECT_EQ(img.GetHeight(), 240);
    EXPECT_EQ(img.GetBpp(), 1u);
    // Steps of 3 and 7 keep the loop short yet still reach each bit position within a byte, since
    // 3 and 8 share no factor.
    for (long y = 0; y < 240; y += 7)
        for (long x = 0; x < 320; x += 3) ASSERT_EQ(img.GetPixelColor(x, y), RGBQUAD{});
}

TEST(Resample, IndexedPicturesTakeTheFirstEntryOfARepeatedColour) {
    CxImage img;
    img.Create(4, 2, 8);
    // Entries 3 and 7 hold the same colour but the pixels use 7. The result must say 3, because a
    // pixel is carried over as a colour and looked up again, which finds the lower index first.
    img.SetPaletteColor(3, MakeRgb(10, 20, 30));
    img.SetPaletteColor(7, MakeRgb(10, 20, 30));
    img.SetPaletteColor(9, MakeRgb(90, 90, 90));
    for (long x = 0; x < 4; ++x) {
        img.SetPixelIndex(x, 0, 7);
        img.SetPixelIndex(x, 1, 9);
    }
    ASSERT_TRUE(img.Resample(8, 4, 1));
    // At half steps, destination (5, 0) reads source (2, 0) and (5, 3) reads (2, 1), so the two
    // checks cover one source row each.
    EXPECT_EQ(img.GetPixelIndex(5, 0), 3);
    EXPECT_EQ(img.GetPixelIndex(5, 3), 9);
    EXPECT_EQ(img.GetPaletteColor(7), MakeRgb(10, 20, 30));
}

TEST(Resample, AlphaFollowsTheSameMapping) {
    CxImage img = Coordinates(10, 3);
    img.AlphaCreate();
    for (long y = 0; y < 3; ++y)
        for (long x = 0; x < 10; ++x) img.AlphaSet(x, y, static_cast<uint8_t>(10 * y + x));
    ASSERT_TRUE(img.Resample(6, 2, 1));
    const int cols[] = {0, 1, 3, 4, 6, 8};
    for (long y = 0; y < 2; ++y)
        for (long x = 0; x < 6; ++x) EXPECT_EQ(img.AlphaGet(x, y), 10 * y + cols[x]);
}

// The row-pointer road and the accessor walk must agree on every byte and on the state
// they leave behind, for every depth.
TEST(Resample, FastRoadMatchesTheWalk) {
    struct Size {
        long w, h, nw, nh;
    };
    // The sizes cover enlarging by uneven factors, shrinking by exactly 4, shrinking one side
    // while enlarging the other, and a single pixel spread out.
    const Size sizes[] = {{37, 23, 160, 99}, {640, 480, 160, 120}, {7, 5, 3, 11}, {1, 1, 5, 5}};
    const uint32_t depths[] = {1, 4, 8, 24};
    uint32_t seed = 1;
    for (uint32_t depth : depths) {
        for (const auto& s : sizes) {
            for (bool alpha : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << depth << " bits " << s.w << "x" << s.h << " alpha " << alpha);
                // The seed moves on with each case, so every combination gets its own picture, yet
                // a failing case comes out the same on the next run.
                CxImage a = testpics::Random(s.w, s.h, depth, seed++);
                if (alpha) {
                    a.AlphaCreate();
                    for (long y = 0; y < s.h; ++y)
                        for (long x = 0; x < s.w; ++x)
                            a.AlphaSet(x, y, static_cast<uint8_t>(x * 7 + y));
                }
                CxImage b = a;
                ASSERT_TRUE(a.Resample(s.nw, s.nh, 1));
                ASSERT_TRUE(imaging::ResampleWalk(b, s.nw, s.nh));
                ASSERT_TRUE(std::equal(a.GetDib().begin(), a.GetDib().end(), b.GetDib().begin(),
                                       b.GetDib().end()));
                // Alpha is compared pixel by pixel, apart from the DIB bytes. The loop also runs
                // for pictures without a plane, where both must still report the same value.
                for (long y = 0; y < s.nh; ++y)
                    for (long x = 0; x < s.nw; ++x) ASSERT_EQ(a.AlphaGet(x, y), b.AlphaGet(x, y));
                EXPECT_EQ(a.GetInfo().lastValid, b.GetInfo().lastValid);
                EXPECT_EQ(a.GetInfo().lastColor, b.GetInfo().lastColor);
                EXPECT_EQ(a.GetInfo().lastIndex, b.GetInfo().lastIndex);
            }
        }
    }
}
