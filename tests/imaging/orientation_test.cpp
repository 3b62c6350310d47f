// SPDX-License-Identifier: GPL-2.0-or-later
// Turning pictures upright for each of the eight orientation values.
#include "imaging/orientation.h"

#include <gtest/gtest.h>

#include <string>

#include "imaging/ximage.h"

namespace {

// A 3 x 2 picture whose pixels are the letters a..f, read top-down:
//   a b c
//   d e f
// Each pixel's red channel holds its letter; the alpha plane holds it too.
CxImage Letters(uint32_t depth) {
    CxImage img;
    img.Create(3, 2, depth);
    if (depth <= 8) {
        // Indices 0 to 5 stand for a to f, so an indexed pixel reads back through the palette as
        // the letter a 24-bit pixel stores directly. At 8 bits the red value wraps after entry
        // 158, but the pixels use just the first six.
        for (int i = 0; i < (1 << depth) && i < 256; ++i) {
            img.SetPaletteColor(static_cast<uint8_t>(i),
                                MakeRgb(static_cast<uint8_t>('a' + i), 0, 0));
        }
    }
    img.AlphaCreate();
    const char* rows[2] = {"abc", "def"};
    for (long ty = 0; ty < 2; ++ty) {
        for (long x = 0; x < 3; ++x) {
            const char letter = rows[ty][x];
            // Row 0 is the bottom row, so "abc" goes to y = 1 and "def" to y = 0.
            const long y = 1 - ty;
            if (depth <= 8)
                img.SetPixelIndex(x, y, static_cast<uint8_t>(letter - 'a'));
            else
                img.SetPixelColor(x, y, MakeRgb(static_cast<uint8_t>(letter), 0, 0));
            img.AlphaSet(x, y, static_cast<uint8_t>(letter));
        }
    }
    return img;
}

// The picture read back top-down, rows separated by '/'; the alpha plane the same way.
std::string Read(const CxImage& img, bool alpha) {
    std::string s;
    for (long ty = 0; ty < img.GetHeight(); ++ty) {
        if (ty) s += '/';
        // Undoes the flip made in Letters. The slashes also show the shape: a 3 x 2 picture turned
        // on its side reads as three rows of two.
        const long y = img.GetHeight() - 1 - ty;
        for (long x = 0; x < img.GetWidth(); ++x) {
            s += alpha ? static_cast<char>(img.AlphaGet(x, y))
                       : static_cast<char>(img.GetPixelColor(x, y).rgbRed);
        }
    }
    return s;
}

}  // namespace

TEST(Orientation, EachValueShowsTheStoredPictureAsViewersDo) {
    // Values 5 to 8 swap width and height. For 6 the left column, read upwards, becomes the top
    // row: a over d gives "da". 0 and 9 lie outside the eight values and must leave the picture as
    // it is.
    const struct {
        int orientation;
        const char* shown;
    } cases[] = {
        {0, "abc/def"},  {1, "abc/def"},  {2, "cba/fed"},  {3, "fed/cba"},  {4, "def/abc"},
        {5, "ad/be/cf"}, {6, "da/eb/fc"}, {7, "fc/eb/da"}, {8, "cf/be/ad"}, {9, "abc/def"},
    };
    // Three, one and half a byte per pixel. At 4 bits a row of three pixels ends in a half-used
    // byte.
    for (uint32_t depth : {24u, 8u, 4u}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "orientation " << c.orientation << " depth " << depth);
            CxImage img = Letters(depth);
            ASSERT_TRUE(imaging::ApplyOrientation(img, c.orientation));
            EXPECT_EQ(Read(img, false), c.shown);
            EXPECT_EQ(Read(img, true), c.shown);
            EXPECT_EQ(img.GetBpp(), depth);
        }
    }
}

TEST(Orientation, VideoRotationsMapToTagValues) {
    EXPECT_EQ(imaging::OrientationFromRotation(0, false), 1);
    EXPECT_EQ(imaging::OrientationFromRotation(90, false), 6);
    // Negative angles wrap by a full turn: -270 + 360 = 90, hence 6 again.
    EXPECT_EQ(imaging::OrientationFromRotation(-270, false), 6);
    EXPECT_EQ(imaging::OrientationFromRotation(180, false), 3);
    EXPECT_EQ(imaging::OrientationFromRotation(270, false), 8);
    EXPECT_EQ(imaging::OrientationFromRotation(-90, false), 8);
    EXPECT_EQ(imaging::OrientationFromRotation(0, true), 2);
    EXPECT_EQ(imaging::OrientationFromRotation(180, true), 4);
    // Turned first, then mirrored: check against the pictures themselves.
    for (int degrees : {0, 90, 180, 270}) {
        SCOPED_TRACE(degrees);
        CxImage turnedThenMirrored = Letters(24);
        imaging::ApplyOrientation(turnedThenMirrored,
                                  imaging::OrientationFromRotation(degrees, false));
        // Value 2 is the left-right mirror. For 90 degrees it makes "ad/be/cf" out of "da/eb/fc",
        // which is what value 5 shows.
        imaging::ApplyOrientation(turnedThenMirrored, 2);
        CxImage atOnce = Letters(24);
        imaging::ApplyOrientation(atOnce, imaging::OrientationFromRotation(degrees, true));
        EXPECT_EQ(Read(atOnce, false), Read(turnedThenMirrored, false));
    }
}

TEST(Orientation, OnePixelAndEmptyPicturesAreSafe) {
    CxImage one;
    one.Create(1, 1, 24);
    one.SetPixelColor(0, 0, MakeRgb(9, 8, 7));
    for (int o = 1; o <= 8; ++o) {
        ASSERT_TRUE(imaging::ApplyOrientation(one, o));
        EXPECT_EQ(one.GetPixelColor(0, 0), MakeRgb(9, 8, 7));
    }
    CxImage empty;
    // Nothing to turn counts as success, and the call must not give the picture any pixels.
    EXPECT_TRUE(imaging::ApplyOrientation(empty, 6));
    EXPECT_FALSE(empty.IsValid());
}
