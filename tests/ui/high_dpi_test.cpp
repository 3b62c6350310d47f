// SPDX-License-Identifier: GPL-2.0-or-later
// The preview control on a high-density screen: it paints at the screen's device pixels, and
// a picture it enlarges into them is smoothed, one it shrinks is not; the thumbnails stay as
// the list makes them. Run at the screen's own density with the other widget tests and at a
// scale factor of 2 as HighDpi.AtScaleFactorTwo (QT_SCALE_FACTOR=2), with the same checks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSet>
#include <cmath>

#include "fake_prompts.h"
#include "imaging/ximage.h"
#include "list/list_fixtures.h"
#include "list/picture_list.h"
#include "ui/image_preview.h"
#include "ui/main_dialog.h"

namespace {

const RGBQUAD kRed = MakeRgb(220, 0, 0);
const RGBQUAD kBlue = MakeRgb(0, 0, 220);

// Left half red, right half blue: an enlargement that smooths blends them at the seam.
CxImage halves(uint32_t w, uint32_t h) {
    CxImage image;
    image.Create(w, h, 24);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) image.SetPixelColor(x, y, x < w / 2 ? kRed : kBlue);
    return image;
}

// The colours other than red and blue in the device pixels of `logical` on the canvas.
int blendedPixels(const QImage& canvas, const QRect& logical) {
    const qreal dpr = canvas.devicePixelRatio();
    const QRect device(QPoint(std::lround(logical.left() * dpr), std::lround(logical.top() * dpr)),
                       (QSizeF(logical.size()) * dpr).toSize());
    int blended = 0;
    for (int y = device.top(); y <= device.bottom(); ++y)
        for (int x = device.left(); x <= device.right(); ++x) {
            const QRgb c = canvas.pixel(x, y) & 0xFFFFFF;
            if (c != (qRgb(220, 0, 0) & 0xFFFFFF) && c != (qRgb(0, 0, 220) & 0xFFFFFF)) ++blended;
        }
    return blended;
}

}  // namespace

TEST(HighDpi, ThePreviewDrawsAtTheScreensPixelsSmoothlyWhereItEnlarges) {
    CImagePreview preview;
    preview.resize(100, 100);
    preview.show();
    QApplication::processEvents();
    const qreal dpr = preview.devicePixelRatioF();
    SCOPED_TRACE(testing::Message() << "device-pixel ratio " << dpr);
    ASSERT_EQ(dpr, qApp->devicePixelRatio());
    if (qEnvironmentVariableIntValue("QT_SCALE_FACTOR") == 2) {
        ASSERT_EQ(dpr, 2.0);
    }
    const struct {
        int w, h;
        QRect placed;   // on the inner rectangle, in the window's pixels
        bool enlarged;  // into more device pixels than the picture has
    } cases[] = {
        {40, 30, QRect(29, 34, 40, 30), dpr > 1},        // drawn at its own size
        {98, 50, QRect(0, 24, 98, 50), dpr > 1},         // stretched to the width, as wide
        {60, 120, QRect(24, 0, 49, 98), 49 * dpr > 60},  // stretched, 98 of 120 rows high
        {400, 300, QRect(0, 12, 98, 73), false},         // shrunk on any screen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        ASSERT_TRUE(
            preview.SetImage(halves(static_cast<uint32_t>(c.w), static_cast<uint32_t>(c.h))));
        const QImage& canvas = preview.Canvas();
        // The canvas holds the inner rectangle's device pixels.
        EXPECT_EQ(canvas.devicePixelRatio(), dpr);
        EXPECT_EQ(canvas.size(), (QSizeF(98, 98) * dpr).toSize());
        EXPECT_EQ(preview.LastPlacement(), c.placed);
        const int blended = blendedPixels(canvas, c.placed);
        if (c.enlarged) {
            // Smoothed: the seam is a gradient, a few device pixels wide on every row.
            EXPECT_GE(blended, c.placed.height() * dpr);
        } else {
            // Copied or sampled: nothing but the picture's own colours.
            EXPECT_EQ(blended, 0);
        }
        // The held picture is the one handed over, at its own size.
        EXPECT_EQ(preview.GetImage()->GetWidth(), c.w);
        EXPECT_EQ(preview.GetImage()->GetHeight(), c.h);
    }
}

TEST(HighDpi, TheStripsThumbnailsStayAsTheListMakesThem) {
    listtest::TempDir dir;
    const std::string picture = dir.file("wide.bmp");
    listtest::writeFile(picture, listtest::bmp24(400, 300));
    FakePrompts prompts;
    CMainDialog window;
    window.resize(900, 640);
    window.show();
    window.AddPaths({QString::fromStdString(picture)});
    window.GetListControl()->selectRow(0);
    QApplication::processEvents();
    const PictureEntry* entry = window.GetPictureList().GetEntry(0);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->pThumbnail);
    // The list's thumbnail rule, whatever the screen.
    long width = 0, height = 0;
    ASSERT_TRUE(ThumbnailSize(400, 300, width, height));
    EXPECT_EQ(entry->pThumbnail->GetWidth(), width);
    EXPECT_EQ(entry->pThumbnail->GetHeight(), height);
    const CImagePreview* slot = window.GetPreview(0);
    ASSERT_TRUE(slot->HasImage());
    const CxImage* shown = slot->GetImage();
    ASSERT_EQ(shown->GetWidth(), entry->pThumbnail->GetWidth());
    ASSERT_EQ(shown->GetHeight(), entry->pThumbnail->GetHeight());
    for (int y = 0; y < shown->GetHeight(); y += 7)
        for (int x = 0; x < shown->GetWidth(); x += 7) {
            const RGBQUAD a = shown->GetPixelColor(x, y);
            const RGBQUAD b = entry->pThumbnail->GetPixelColor(x, y);
            ASSERT_TRUE(a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue)
                << x << "," << y;
        }
    // The slot paints it in the screen's pixels.
    EXPECT_EQ(slot->Canvas().devicePixelRatio(), slot->devicePixelRatioF());
    EXPECT_EQ(slot->Canvas().width(), std::lround((slot->width() - 2) * slot->devicePixelRatioF()));
}
