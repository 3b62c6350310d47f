// SPDX-License-Identifier: GPL-2.0-or-later
// Colour reduction to the standard palette with error diffusion, and widening.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/reference_walk.h"
#include "imaging/std_palette.h"
#include "imaging/ximage.h"
#include "picture_helpers.h"

using testpics::Grey;

namespace {

// Lists the indices in the order y = 0 upward, x left to right, so pixel (x, y) is element y *
// width + x. With y = 0 as the bottom row, this is the order in which the expected lists below are
// written.
std::vector<int> Indices(const CxImage& img) {
    std::vector<int> v;
    for (long y = 0; y < img.GetHeight(); ++y)
        for (long x = 0; x < img.GetWidth(); ++x) v.push_back(img.GetPixelIndex(x, y));
    return v;
}

// Row 0 must exist because its length sets the picture's width. The other rows are expected to be
// equally long. Outer index y goes straight to SetPixelColor, so the first row given becomes the
// bottom one.
CxImage FromRows(const std::vector<std::vector<RGBQUAD>>& rowsBottomFirst) {
    CxImage img = testpics::Make24(static_cast<long>(rowsBottomFirst[0].size()),
                                   static_cast<long>(rowsBottomFirst.size()));
    for (size_t y = 0; y < rowsBottomFirst.size(); ++y)
        for (size_t x = 0; x < rowsBottomFirst[y].size(); ++x)
            img.SetPixelColor(static_cast<long>(x), static_cast<long>(y), rowsBottomFirst[y][x]);
    return img;
}

}  // namespace

TEST(Reduce, WorkedExamples) {
    // Both rows and indices start at the bottom because the error passes from pixel to pixel.
    // Swapping the row order would change which pixels receive it, and with that the indices.
    struct Case {
        const char* what;
        std::vector<std::vector<RGBQUAD>> rows;  // bottom row first
        std::vector<int> indices;                // bottom row first
    };
    const Case cases[] = {
        {"pure red is the exact entry 249", {{MakeRgb(255, 0, 0)}}, {249}},
        {"one short of red is 40", {{MakeRgb(254, 0, 0), MakeRgb(250, 0, 0)}}, {40, 40}},
        {"white, black, mid grey", {{MakeRgb(255, 255, 255), MakeRgb(0, 0, 0)}}, {255, 0}},
        // -28/16 rounds toward zero to -1; the third pixel ties 236/237 and the lower wins.
        {"118 grey row", {{Grey(118), Grey(118), Grey(118)}}, {236, 236, 236}},
        {"bottom row first", {{Grey(118)}, {Grey(116)}}, {236, 237}},
        {"uniform 100 passes nothing on",
         {{Grey(100), Grey(100)}, {Grey(100), Grey(100)}},
         {238, 238, 238, 238}},
        {"1 x 1", {{Grey(128)}}, {248}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both copies start from the same picture because each reduction works in place. Checking
        // the public call and the accessor walk against one literal list means they can't agree on
        // a shared wrong answer unnoticed.
        CxImage img = FromRows(c.rows);
        CxImage walk = img;
        ASSERT_TRUE(img.DecreaseBpp(8, true));
        ASSERT_TRUE(imaging::DecreaseBppWalk(walk, 8, true, nullptr, 0));
        EXPECT_EQ(img.GetBpp(), 8u);
        EXPECT_EQ(Indices(img), c.indices);
        EXPECT_EQ(Indices(walk), c.indices);
        // Pins one entry of the palette that the reduction writes, since the right indices would
        // still show wrong colours through a different table.
        EXPECT_EQ(img.GetPaletteColor(226), Grey(242));
    }
}

TEST(Reduce, RefusalsLeaveThePictureUnchanged) {
    CxImage eight;
    eight.Create(2, 2, 8);
    // Gives entry 1 a colour of its own, so that a reduction from 8 bits to 8 which reloaded the
    // standard palette would be caught. The call must succeed and do nothing.
    eight.SetPaletteColor(1, MakeRgb(1, 2, 3));
    EXPECT_TRUE(eight.DecreaseBpp(8, true));
    EXPECT_EQ(eight.GetPaletteColor(1), MakeRgb(1, 2, 3));
    EXPECT_FALSE(eight.DecreaseBpp(24, true));
    EXPECT_EQ(eight.GetBpp(), 8u);

    CxImage rgb = testpics::Make24(2, 2);
    // Neither call may change direction or accept an unsupported depth: widening 24 bits to 8 is
    // refused, and so is a 16-bit target, both here and for the 4-bit picture below.
    EXPECT_FALSE(rgb.IncreaseBpp(8));
    EXPECT_FALSE(rgb.DecreaseBpp(16, true));
    EXPECT_EQ(rgb.GetBpp(), 24u);

    // A picture that was never created has no pixels to convert, so both directions report
    // failure. Resample treats the same state differently and succeeds.
    CxImage empty;
    EXPECT_FALSE(empty.DecreaseBpp(8, true));
    EXPECT_FALSE(empty.IncreaseBpp(24));
    CxImage four;
    four.Create(1, 1, 4);
    EXPECT_FALSE(four.IncreaseBpp(16));
    EXPECT_EQ(four.GetBpp(), 4u);
}

TEST(Reduce, AlphaPlaneIsKept) {
    CxImage img = testpics::Natural(5, 4, 3);
    img.AlphaCreate();
    // Marks one pixel in the top row of the 5 x 4 picture. The other pixels stay at the 0 that
    // AlphaCreate left, so a plane rebuilt as opaque, or read at the wrong place, fails the two
    // checks below.
    img.AlphaSet(2, 3, 99);
    ASSERT_TRUE(img.DecreaseBpp(8, true));
    EXPECT_TRUE(img.AlphaIsValid());
    EXPECT_EQ(img.AlphaGet(2, 3), 99);
    EXPECT_EQ(img.AlphaGet(0, 0), 0);
}

TEST(Reduce, OtherTargetsAndNoDiffusion) {
    CxImage img = FromRows({{Grey(200), Grey(20), MakeRgb(250, 0, 0)}});
    CxImage one = img;
    ASSERT_TRUE(one.DecreaseBpp(1, false));
    EXPECT_EQ(one.GetBpp(), 1u);
    // Without diffusion each pixel is matched alone. Red at 250 lies nearer black than white: 250²
    // = 62500 against 5² + 2 * 255² = 130075.
    EXPECT_EQ(Indices(one), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(one.GetPaletteColor(1), Grey(255));
    CxImage four = img;
    ASSERT_TRUE(four.DecreaseBpp(4, false));
    // The 250 red goes to entry 9 of the 16-colour palette, which the widening test below reads
    // back as pure red.
    EXPECT_EQ(Indices(four), (std::vector<int>{7, 0, 9}));
}

TEST(Widen, KeepsIndicesOrExpandsThroughThePalette) {
    CxImage four;
    four.Create(3, 1, 4);
    four.SetStdPalette();
    four.SetPixelIndex(0, 0, 9);
    four.SetPixelIndex(1, 0, 15);
    four.SetPixelIndex(2, 0, 3);
    CxImage eight = four;
    ASSERT_TRUE(eight.IncreaseBpp(8));
    EXPECT_EQ(eight.GetBpp(), 8u);
    EXPECT_EQ(Indices(eight), (std::vector<int>{9, 15, 3}));
    EXPECT_EQ(eight.GetPaletteColor(15), Grey(255));
    // The 16 old entries are carried over and the new ones, 16 to 255, must be zero rather than
    // filled from a standard palette.
    EXPECT_EQ(eight.GetPaletteColor(16), RGBQUAD{});
    EXPECT_EQ(eight.GetPaletteColor(255), RGBQUAD{});

    CxImage rgb = four;
    ASSERT_TRUE(rgb.IncreaseBpp(24));
    EXPECT_EQ(rgb.GetPixelColor(0, 0), MakeRgb(255, 0, 0));
    EXPECT_EQ(rgb.GetPixelColor(2, 0), MakeRgb(128, 128, 0));
    // The standard palette brings no alpha with it, so expanding through it must not create a
    // plane.
    EXPECT_FALSE(rgb.AlphaIsValid());
}

TEST(Widen, PaletteAlphaBecomesAnAlphaPlane) {
    CxImage img;
    img.Create(2, 1, 8);
    RGBQUAD c = MakeRgb(10, 20, 30);
    // The fourth byte of a palette entry acts as alpha here. One such entry in use is enough to
    // give the widened picture a plane, and each pixel then takes the byte of its own entry: 128
    // through entry 5, 0 through the untouched entry 2.
    c.rgbReserved = 128;
    img.SetPaletteColor(5, c);
    img.SetPixelIndex(0, 0, 5);
    img.SetPixelIndex(1, 0, 2);
    ASSERT_TRUE(img.IncreaseBpp(24));
    ASSERT_TRUE(img.AlphaIsValid());
    EXPECT_EQ(img.AlphaGet(0, 0), 128);
    EXPECT_EQ(img.AlphaGet(1, 0), 0);
    EXPECT_EQ(img.GetPixelColor(0, 0).rgbRed, 10);
}

// The fast road must give the walk's bytes exactly, on natural and random pictures.
TEST(Reduce, FastRoadMatchesTheWalk) {
    struct Case {
        const char* what;
        CxImage img;
    };
    std::vector<Case> cases;
    cases.push_back({"natural 173x91", testpics::Natural(173, 91, 7)});
    cases.push_back({"natural 1x40", testpics::Natural(1, 40, 8)});
    cases.push_back({"random 64x64", testpics::Random(64, 64, 24, 9)});
    cases.push_back({"random 3x1", testpics::Random(3, 1, 24, 10)});
    CxImage withAlpha = testpics::Natural(31, 17, 11);
    withAlpha.AlphaCreate();
    withAlpha.AlphaSet(30, 16, 42);
    cases.push_back({"natural with alpha", withAlpha});
    CxImage withBackground = testpics::Random(9, 9, 24, 12);
    withBackground.SetTransColor(MakeRgb(1, 2, 3, 77));
    cases.push_back({"fourth byte from the background colour", withBackground});
    for (auto& c : cases) {
        for (bool diffuse : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << " diffusion " << diffuse);
            CxImage fast = c.img;
            CxImage walk = c.img;
            ASSERT_TRUE(fast.DecreaseBpp(8, diffuse));
            ASSERT_TRUE(imaging::DecreaseBppWalk(walk, 8, diffuse, nullptr, 0));
            // The form of std::equal with both ends also fails when the lengths differ, so a
            // picture of another size can't pass on a matching prefix.
            ASSERT_TRUE(std::equal(fast.GetDib().begin(), fast.GetDib().end(),
                                   walk.GetDib().begin(), walk.GetDib().end()));
            // The last colour looked up and its index stay in the picture's info after the call.
            // Later lookups may depend on them, so the fast road has to leave the same values as
            // the walk.
            EXPECT_EQ(fast.GetInfo().lastValid, walk.GetInfo().lastValid);
            EXPECT_EQ(fast.GetInfo().lastColor, walk.GetInfo().lastColor);
            EXPECT_EQ(fast.GetInfo().lastIndex, walk.GetInfo().lastIndex);
            EXPECT_EQ(fast.AlphaIsValid(), walk.AlphaIsValid());
        }
    }
}
