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
    preview.SetImage(Solid(40, 30, MakeRgb(0, 0, 255)));
    // A picture of the same size with a transparent alpha plane: nothing is whitened, so the
    // first picture still shows through.
    CxImage clear = Solid(40, 30, MakeRgb(255, 0, 0));
    clear.AlphaCreate();
    preview.SetImage(clear);
    EXPECT_EQ(preview.Canvas().pixel(30, 40), qRgb(0, 0, 255));
    // Another size: whitened first.
    CxImage clearSmall = Solid(20, 20, MakeRgb(255, 0, 0));
    clearSmall.AlphaCreate();
    preview.SetImage(clearSmall);
    EXPECT_TRUE(Painted(preview.Canvas()).isEmpty());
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
