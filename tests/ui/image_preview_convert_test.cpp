// SPDX-License-Identifier: GPL-2.0-or-later
// The preview's conversion of palette pictures (the table look-up the render dialog relies
// on for speed) against the picture's own pixel access.
#include <gtest/gtest.h>

#include "imaging/ximage.h"
#include "ui/image_preview.h"

// Converts a small palette picture with CImagePreview::ToQImage, with and without a transparent
// index and an alpha plane, and compares each pixel with a value built from the picture's own
// accessors. The picture counts rows from the bottom and QImage from the top, so the expected
// value is read from row 4 - y.
TEST(ImagePreviewConversion, PalettePicturesMatchTheirPixels) {
    for (const int transIndex : {-1, 7}) {
        for (const bool plane : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "transparent index " << transIndex << ", plane " << plane);
            CxImage image;
            ASSERT_NE(image.Create(13, 5, 8), nullptr);  // odd width: padded rows
            for (uint32_t i = 0; i < 256; ++i) {
                // Red equals the index, so no two entries share a colour and a wrong look-up
                // shows.
                image.SetPaletteColor(static_cast<uint8_t>(i), MakeRgb(i, 255 - i, (i * 7) & 255));
            }
            for (uint32_t y = 0; y < 5; ++y) {
                for (uint32_t x = 0; x < 13; ++x) {
                    image.SetPixelIndex(x, y, static_cast<uint8_t>((x * 5 + y * 31) % 256));
                }
            }
            image.SetTransIndex(transIndex);
            if (plane) {
                image.AlphaCreate();
                // The mask keeps alpha in a byte: x = 7, y = 0 gives 280, stored as 24.
                for (uint32_t y = 0; y < 5; ++y)
                    for (uint32_t x = 0; x < 13; ++x) image.AlphaSet(x, y, (x * 40 + y) & 255);
            }
            const QImage converted = CImagePreview::ToQImage(image);
            ASSERT_EQ(converted.size(), QSize(13, 5));
            for (int y = 0; y < 5; ++y) {
                for (int x = 0; x < 13; ++x) {
                    const uint8_t index = image.GetPixelIndex(x, 4 - y);  // bottom row first
                    const RGBQUAD c = image.GetPaletteColor(index);
                    const int a = index == transIndex ? 0 : plane ? image.AlphaGet(x, 4 - y) : 255;
                    // Converted pixel (7, 4) reads picture row 0, index 35: colour 35, 220, 245,
                    // with alpha 24 from the plane or 255 without it.
                    EXPECT_EQ(converted.pixel(x, y), qRgba(c.rgbRed, c.rgbGreen, c.rgbBlue, a))
                        << x << "," << y;
                }
            }
        }
    }
}
