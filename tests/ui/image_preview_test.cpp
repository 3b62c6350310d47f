// SPDX-License-Identifier: GPL-2.0-or-later
// The preview control's placement, read back from the pixels it painted.
#include "ui/image_preview.h"

#include <gtest/gtest.h>

#include "imaging/ximage.h"

namespace {

CxImage Solid(uint32_t w, uint32_t h, RGBQUAD c) {
    CxImage img;
    img.Create(w, h, 24);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) img.SetPixelColor(x, y, c);
    return img;
}

// The bounding box of the non-white pixels on the canvas.
QRect Painted(const QImage& canvas) {
    QRect box;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (canvas.pixel(x, y) != qRgb(255, 255, 255)) box |= QRect(x, y, 1, 1);
    return box;
}

}  // namespace

TEST(ImagePreview, PlacesPicturesByTheDrawOrStretchRule) {
    // The control is 100 x 100: its inner rectangle is 98 x 98.
    const struct {
        uint32_t w, h;
        QRect expected;  // on the inner rectangle
    } cases[] = {
        {160, 120, QRect(0, 12, 98, 73)},  // too large: stretched to the width
        {40, 30, QRect(29, 34, 40, 30)},   // fits: its own size, centred
        {98, 50, QRect(0, 24, 98, 50)},    // exactly as wide: stretched branch, same size
        {200, 200, QRect(0, 0, 98, 98)},   // same aspect: fills the inner rectangle
        {50, 300, QRect(41, 0, 16, 98)},   // tall: centred horizontally, top at inner top
        {1, 1, QRect(48, 48, 1, 1)},
    };
    CImagePreview preview;
    preview.resize(100, 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        preview.SetImage(Solid(c.w, c.h, MakeRgb(200, 10, 10)));
        EXPECT_EQ(preview.LastPlacement(), c.expected);
        EXPECT_EQ(Painted(preview.Canvas()), c.expected);
    }
}

TEST(ImagePreview, WhitensOnlyWhenTheSizeChanges) {
    CImagePreview preview;
    preview.resize(100, 100);
    preview.SetImage(Solid(60, 50, MakeRgb(0, 0, 255)));
    // Another size: whitened first, the checkerboard under the transparent picture only.
    CxImage clearSmall = Solid(20, 20, MakeRgb(255, 0, 0));
    clearSmall.AlphaCreate();
    preview.SetImage(clearSmall);
    EXPECT_EQ(Painted(preview.Canvas()), preview.LastPlacement());
    EXPECT_EQ(preview.Canvas().pixel(10, 10), qRgb(255, 255, 255));
    // Cleared: blank.
    preview.SetImage(Solid(20, 20, MakeRgb(0, 255, 0)));
    preview.Clear();
    EXPECT_FALSE(preview.HasImage());
    EXPECT_TRUE(Painted(preview.Canvas()).isEmpty());
}

TEST(ImagePreview, EmptyPictureDrawsNothing) {
    CImagePreview preview;
    preview.resize(50, 40);
    preview.SetImage(CxImage());
    EXPECT_TRUE(preview.HasImage());
    EXPECT_TRUE(Painted(preview.Canvas()).isEmpty());
}

// Transparency shows over a checkerboard, drawn or stretched; a translucent pixel is blended
// over it; an opaque picture is painted exactly as it is, alpha plane or not.
TEST(ImagePreview, TransparencyOverACheckerboard) {
    CImagePreview preview;
    preview.resize(100, 100);
    const QRgb light = qRgb(255, 255, 255), grey = qRgb(0xCC, 0xCC, 0xCC);
    for (const uint32_t side : {40u, 160u}) {
        SCOPED_TRACE(side);
        CxImage sticker = Solid(side, side, MakeRgb(200, 10, 10));
        sticker.AlphaCreate();  // transparent but for the right half of the bottom rows
        for (uint32_t y = 0; y < side / 4; ++y)
            for (uint32_t x = side / 2; x < side; ++x) sticker.AlphaSet(x, y, 255);
        sticker.AlphaSet(0, side - 1, 128);  // the top left pixel half covered
        preview.SetImage(sticker);
        const QRect at = preview.LastPlacement();
        const QImage& canvas = preview.Canvas();
        // The squares: light at the corner, grey beside it, light again two squares on.
        // Half red over light: 227, 132, 132, give or take Qt's rounding.
        const QRgb half = canvas.pixel(at.x(), at.y());
        EXPECT_NEAR(qRed(half), 227, 2);
        EXPECT_NEAR(qGreen(half), 132, 2);
        EXPECT_NEAR(qBlue(half), 132, 2);
        EXPECT_EQ(canvas.pixel(at.x() + 9, at.y() + 1), grey);
        EXPECT_EQ(canvas.pixel(at.x() + 17, at.y() + 1), light);
        EXPECT_EQ(canvas.pixel(at.x() + 1, at.y() + 9), grey);
        EXPECT_EQ(canvas.pixel(at.right(), at.bottom()), qRgb(200, 10, 10));
        EXPECT_NE(canvas.pixel(at.x(), at.bottom()), qRgb(200, 10, 10));
    }
    for (const uint32_t side : {40u, 160u}) {
        SCOPED_TRACE(side);
        CxImage plain = Solid(side, side / 2, MakeRgb(10, 120, 30));
        plain.SetPixelColor(3, 3, MakeRgb(250, 250, 0));
        preview.SetImage(plain);
        const QImage expected = preview.Canvas().copy();
        CxImage withPlane;
        withPlane.Copy(plain);
        withPlane.AlphaCreate();
        for (uint32_t y = 0; y < side / 2; ++y)
            for (uint32_t x = 0; x < side; ++x) withPlane.AlphaSet(x, y, 255);
        preview.Clear();
        preview.SetImage(withPlane);
        EXPECT_EQ(preview.Canvas(), expected);
    }
}
