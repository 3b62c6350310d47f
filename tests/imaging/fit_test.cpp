// SPDX-License-Identifier: GPL-2.0-or-later
// Fitting a picture of one shape into a frame of another: a disc in portrait, landscape and
// square pictures into landscape, portrait, odd and 1 x 1 frames, stretched, kept whole with
// bars and filling the frame, with sharp pixels and smooth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "imaging/frame_shape.h"
#include "imaging/ximage.h"
#include "picture_helpers.h"

namespace {

using imaging::Fit;
using imaging::FrameShape;
using imaging::ScaleFilter;

// A red picture with a white disc of 0.4 times its shorter side in the middle.
CxImage disc(long w, long h) {
    CxImage img = testpics::Make24(w, h);
    const double r = 0.2 * static_cast<double>(std::min(w, h));
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            const bool in = std::hypot(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0) < r;
            img.SetPixelColor(x, y, in ? MakeRgb(255, 255, 255) : MakeRgb(255, 0, 0));
        }
    return img;
}

// Pixel (x, y) counted from the top.
RGBQUAD at(const CxImage& img, long x, long y) {
    return img.GetPixelColor(x, img.GetHeight() - 1 - y);
}

bool isBar(RGBQUAD c) {
    return c.rgbRed == 0 && c.rgbGreen == 0 && c.rgbBlue == 0;
}
// The picture's red or white, or their blend at the disc's edge; never darkened by a bar.
bool isPicture(RGBQUAD c) {
    return c.rgbRed >= 250 && c.rgbGreen == c.rgbBlue;
}
bool isDisc(RGBQUAD c) {
    return c.rgbGreen >= 128;
}

struct Box {
    long left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right, bottom: past the end
};

Box discBox(const CxImage& img) {
    Box b;
    for (long y = 0; y < img.GetHeight(); ++y)
        for (long x = 0; x < img.GetWidth(); ++x)
            if (isDisc(at(img, x, y))) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x + 1);
                b.bottom = std::max(b.bottom, y + 1);
            }
    return b;
}

// The green level the region [x0, x0 + w) x [y0, y0 + h) of the disc picture averages to.
double meanGreen(const CxImage& img, double x0, double y0, double w, double h) {
    double sum = 0;
    long n = 0;
    for (long y = static_cast<long>(y0); y < static_cast<long>(y0 + h); ++y)
        for (long x = static_cast<long>(x0); x < static_cast<long>(x0 + w); ++x, ++n)
            sum += at(img, x, y).rgbGreen;
    return n ? sum / static_cast<double>(n) : 0;
}

}  // namespace

TEST(Fit, DiscsKeepTheirShapeBarsAndCropsAreExact) {
    struct Size {
        long w, h;
    };
    const Size pictures[] = {{300, 400}, {400, 300}, {300, 300}, {301, 199}};
    const Size frames[] = {{320, 240}, {240, 320}, {321, 241}, {1, 1}};
    for (const ScaleFilter filter : {ScaleFilter::Nearest, ScaleFilter::Smooth})
        for (const Fit fit : {Fit::Stretch, Fit::Contain, Fit::Cover})
            for (const Size p : pictures)
                for (const Size f : frames) {
                    SCOPED_TRACE(testing::Message() << p.w << "x" << p.h << " into " << f.w << "x"
                                                    << f.h << " " << imaging::FitName(fit) << " "
                                                    << imaging::ScaleFilterName(filter));
                    const CxImage source = disc(p.w, p.h);
                    CxImage img;
                    img.Copy(source);
                    FrameShape shape;
                    shape.filter = filter;
                    shape.fit = fit;
                    ASSERT_TRUE(imaging::ShapePicture(img, f.w, f.h, shape));
                    ASSERT_EQ(img.GetWidth(), f.w);
                    ASSERT_EQ(img.GetHeight(), f.h);
                    ASSERT_EQ(img.GetBpp(), 24u);
                    EXPECT_FALSE(img.AlphaIsValid());

                    // The plain shape is the old resize, byte for byte, which takes each
                    // pixel's top left corner: its frames are neither centred nor averaged.
                    const bool plain = shape.plain();
                    if (f.w == 1 && plain) continue;
                    if (f.w == 1) {
                        // One pixel: the picture's middle when sharp, else the average of
                        // what is shown (all of it, or the middle square for Cover).
                        const long side = std::min(p.w, p.h);
                        const bool crop = fit == Fit::Cover;
                        const double expected =
                            filter == ScaleFilter::Nearest
                                ? 255.0
                                : meanGreen(source, crop ? (p.w - side) / 2.0 : 0,
                                            crop ? (p.h - side) / 2.0 : 0, crop ? side : p.w,
                                            crop ? side : p.h);
                        EXPECT_NEAR(at(img, 0, 0).rgbGreen, expected, 2.0);
                        EXPECT_EQ(at(img, 0, 0).rgbRed, 255);
                        continue;
                    }

                    // Where the picture should be: for Contain the matching side spans the
                    // frame, the other is the picture's shape rounded, the bars split with
                    // the smaller half first.
                    long cw = f.w, ch = f.h;
                    if (fit == Fit::Contain) {
                        if (p.w * f.h >= p.h * f.w)
                            ch = std::lround(double(p.h) * f.w / p.w);
                        else
                            cw = std::lround(double(p.w) * f.h / p.h);
                    }
                    const long left = (f.w - cw) / 2, top = (f.h - ch) / 2;
                    for (long y = 0; y < f.h; ++y)
                        for (long x = 0; x < f.w; ++x) {
                            const bool inside =
                                x >= left && x < left + cw && y >= top && y < top + ch;
                            const RGBQUAD c = at(img, x, y);
                            ASSERT_TRUE(inside ? isPicture(c) : isBar(c))
                                << "at " << x << ", " << y << ": " << int(c.rgbRed) << " "
                                << int(c.rgbGreen) << " " << int(c.rgbBlue);
                        }

                    // The disc: round (within a pixel) unless stretched, in the middle.
                    const Box b = discBox(img);
                    ASSERT_GT(b.right, b.left);
                    const double dw = b.right - b.left, dh = b.bottom - b.top;
                    if (fit != Fit::Stretch) {
                        EXPECT_LE(std::fabs(dw - dh), 1.0) << dw << " x " << dh;
                        // Its size: 0.4 of the picture's shorter side, scaled by the fit.
                        const double scale = fit == Fit::Contain
                                                 ? std::min(double(f.w) / p.w, double(f.h) / p.h)
                                                 : std::max(double(f.w) / p.w, double(f.h) / p.h);
                        EXPECT_NEAR(dw, 0.4 * std::min(p.w, p.h) * scale, 2.0);
                    } else {
                        EXPECT_NEAR(dw / dh, (double(f.w) / p.w) / (double(f.h) / p.h), 0.05);
                    }
                    // Centred, the crop too: as far from the left as from the right, to a pixel.
                    if (plain) continue;
                    EXPECT_LE(std::abs(b.left - (f.w - b.right)), 1);
                    EXPECT_LE(std::abs(b.top - (f.h - b.bottom)), 1);
                }
}

TEST(Fit, PlacementCropsEquallyAndBarsTakeTheBackground) {
    // Cover: a 400 x 100 picture into 100 x 100 shows its middle quarter.
    imaging::Placement p = imaging::PlacePicture(400, 100, 100, 100, Fit::Cover);
    EXPECT_DOUBLE_EQ(p.srcX, 150);
    EXPECT_DOUBLE_EQ(p.srcWidth, 100);
    EXPECT_DOUBLE_EQ(p.srcHeight, 100);
    // An odd overflow is split in halves of a pixel.
    p = imaging::PlacePicture(101, 10, 10, 10, Fit::Cover);
    EXPECT_DOUBLE_EQ(p.srcX, 45.5);
    // Contain: the odd remainder's smaller half goes first.
    p = imaging::PlacePicture(100, 50, 101, 101, Fit::Contain);
    EXPECT_EQ(p.width, 101);
    EXPECT_EQ(p.height, 51);  // 50.5 rounds up
    EXPECT_EQ(p.y, 25);
    // A picture far wider than the frame keeps one row.
    p = imaging::PlacePicture(10000, 1, 10, 10, Fit::Contain);
    EXPECT_EQ(p.height, 1);

    // The bars take the background colour and its alpha; the picture stays opaque.
    for (const ScaleFilter filter : {ScaleFilter::Nearest, ScaleFilter::Smooth}) {
        CxImage img = disc(100, 50);
        FrameShape shape;
        shape.filter = filter;
        shape.fit = Fit::Contain;
        shape.background = MakeRgb(0, 128, 255);
        shape.backgroundAlpha = 0;
        ASSERT_TRUE(imaging::ShapePicture(img, 100, 100, shape));
        ASSERT_TRUE(img.AlphaIsValid());
        // Rows counted from the bottom: the bar 0..24, the picture 25..74, the bar 75..99.
        const RGBQUAD bar = img.GetPixelColor(0, 99), inside = img.GetPixelColor(0, 50);
        EXPECT_EQ(MakeRgb(bar.rgbRed, bar.rgbGreen, bar.rgbBlue), MakeRgb(0, 128, 255));
        EXPECT_EQ(MakeRgb(inside.rgbRed, inside.rgbGreen, inside.rgbBlue), MakeRgb(255, 0, 0));
        for (const long y : {0L, 24L, 75L, 99L}) EXPECT_EQ(img.AlphaGet(0, y), 0) << y;
        for (const long y : {25L, 50L, 74L}) EXPECT_EQ(img.AlphaGet(0, y), 255) << y;
    }
}

TEST(Fit, ColorsAsTheCommandLineNamesThem) {
    using imaging::Rgba;
    struct Case {
        const char* text;
        std::optional<Rgba> color;
    };
    const Case cases[] = {
        {"#FF8000", Rgba{255, 128, 0, 255}},
        {"0a0b0c", Rgba{10, 11, 12, 255}},
        {"#0a0b0c80", Rgba{10, 11, 12, 128}},
        {"transparent", Rgba{0, 0, 0, 0}},
        {"black", Rgba{0, 0, 0, 255}},
        {"white", Rgba{255, 255, 255, 255}},
        {"grey", Rgba{128, 128, 128, 255}},
        {"#ffffff00", Rgba{255, 255, 255, 0}},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"#12345", std::nullopt},
        {"#1234567", std::nullopt},
        {"#gg0000", std::nullopt},
        {"#12 456", std::nullopt},
        {"red", std::nullopt},
        {"White", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<Rgba> got = imaging::ColorFromName(c.text);
        ASSERT_EQ(got.has_value(), c.color.has_value());
        if (got) {
            EXPECT_TRUE(*got == *c.color);
            // Written back as it is read.
            EXPECT_TRUE(imaging::ColorFromName(imaging::ColorText(*got)) == got);
        }
    }
}
