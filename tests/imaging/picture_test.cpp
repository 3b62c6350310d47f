// SPDX-License-Identifier: GPL-2.0-or-later
// Pixel access, palette, alpha, hand-over and packed bitmaps of CxImage.
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/std_palette.h"
#include "imaging/ximage.h"
#include "picture_helpers.h"

using testpics::Grey;

TEST(Picture, CreateLaysOutHeaderPaletteAndPaddedRows) {
    struct Case {
        uint32_t w, h, depthAsked, depth, colors, stride;
    };
    // Depths asked for are raised or lowered to 1, 4, 8 or 24: 0 gives 1, 2 gives 4, 16 and 32
    // give 24. Rows are padded to four bytes: 33 pixels at 1 bit need 5 bytes and take 8, 9 pixels
    // at 24 bits need 27 and take 28.
    const Case cases[] = {
        {3, 2, 24, 24, 0, 12}, {10, 1, 8, 8, 256, 12}, {5, 3, 4, 4, 16, 4},   {33, 2, 1, 1, 2, 8},
        {1, 1, 0, 1, 2, 4},    {7, 7, 2, 4, 16, 4},    {9, 2, 16, 24, 0, 28}, {4, 4, 32, 24, 0, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "@" << c.depthAsked);
        CxImage img;
        ASSERT_NE(img.Create(c.w, c.h, c.depthAsked, 4), nullptr);
        EXPECT_EQ(img.GetBpp(), c.depth);
        EXPECT_EQ(img.GetNumColors(), c.colors);
        EXPECT_EQ(img.GetEffWidth(), c.stride);
        EXPECT_EQ(img.GetType(), 4);
        const auto dib = img.GetDib();
        // One block holds the header, four bytes per palette entry and the rows. For 10 x 1 at 8
        // bits that is 40 + 1024 + 12 = 1076 bytes.
        ASSERT_EQ(dib.size(), 40 + c.colors * 4 + c.stride * c.h);
        BITMAPINFOHEADER h;
        std::memcpy(&h, dib.data(), 40);
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biSizeImage, c.stride * c.h);
        EXPECT_EQ(h.biClrUsed, c.colors);
        // 3780 pixels per metre is about 96 per inch (3780 x 0.0254).
        EXPECT_EQ(h.biXPelsPerMeter, 3780);
        for (uint32_t i = 0; i < c.colors; ++i) EXPECT_EQ(img.GetPaletteColor(i), RGBQUAD{});
    }
}

TEST(Picture, CreateRefusesEmptyAndImpossibleSizes) {
    CxImage img;
    EXPECT_EQ(img.Create(0, 5, 24), nullptr);
    EXPECT_FALSE(img.IsValid());
    // 2^31 x 2^31 is 2^62 pixels, a product that would wrap to 0 in 32 bits and pass for a small
    // picture.
    EXPECT_EQ(img.Create(1u << 31, 1u << 31, 24), nullptr);
    EXPECT_FALSE(img.IsValid());
    EXPECT_EQ(img.GetWidth(), 0);
    EXPECT_EQ(img.GetBpp(), 0u);
}

TEST(Picture, PackedIndexBitsFollowTheRowLayout) {
    CxImage one;
    one.Create(10, 1, 1);
    one.SetPixelIndex(0, 0, 1);
    // The leftmost pixel is the highest bit of a byte. Pixel 9 is the second pixel of byte 1,
    // hence 0x40.
    one.SetPixelIndex(9, 0, 1);
    EXPECT_EQ(one.GetBits(0)[0], 0x80);
    EXPECT_EQ(one.GetBits(0)[1], 0x40);
    // Clearing a pixel must really take its bit away, not just leave out setting it.
    one.SetPixelIndex(0, 0, 0);
    EXPECT_EQ(one.GetBits(0)[0], 0x00);

    CxImage four;
    four.Create(3, 1, 4);
    four.SetPixelIndex(0, 0, 0xA);
    four.SetPixelIndex(1, 0, 0x5);
    // At 4 bits the first pixel of a pair takes the high half, so pixel 2 alone in byte 1 gives
    // 0xF0.
    four.SetPixelIndex(2, 0, 0xF);
    EXPECT_EQ(four.GetBits(0)[0], 0xA5);
    EXPECT_EQ(four.GetBits(0)[1], 0xF0);
    EXPECT_EQ(four.GetPixelIndex(1, 0), 0x5);
}

TEST(Picture, ReadsOutsideThePicture) {
    // 24 bits, no background index: the colour of pixel (0, 0).
    CxImage img = testpics::Make24(2, 2);
    img.SetPixelColor(0, 0, MakeRgb(10, 20, 30));
    // A different colour in the far corner tells the two rules apart: if reads were clamped to the
    // nearest pixel, (5, 5) would give this one.
    img.SetPixelColor(1, 1, MakeRgb(1, 2, 3));
    EXPECT_EQ(img.GetPixelColor(-1, 0), MakeRgb(10, 20, 30));
    EXPECT_EQ(img.GetPixelColor(5, 5), MakeRgb(10, 20, 30));
    // With a background index, a 24-bit picture gives the background colour.
    img.SetTransIndex(0);
    img.SetTransColor(MakeRgb(7, 8, 9, 4));
    EXPECT_EQ(img.GetPixelColor(2, 0), MakeRgb(7, 8, 9, 4));
    // Inside, the fourth byte comes from the background colour.
    EXPECT_EQ(img.GetPixelColor(1, 1), MakeRgb(1, 2, 3, 4));

    // Indexed with a background index: that palette entry; index reads give the index.
    CxImage pal;
    pal.Create(2, 2, 8);
    pal.SetPaletteColor(3, MakeRgb(50, 60, 70, 9));
    pal.SetTransIndex(3);
    EXPECT_EQ(pal.GetPixelColor(-1, -1), MakeRgb(50, 60, 70, 9));
    EXPECT_EQ(pal.GetPixelIndex(2, 0), 3);
    // -1 means no background index, so an index read outside the picture falls back to 0.
    pal.SetTransIndex(-1);
    EXPECT_EQ(pal.GetPixelIndex(2, 0), 0);

    // A picture without pixels gives the background colour; writes do nothing.
    CxImage empty;
    empty.SetTransColor(MakeRgb(1, 1, 1));
    EXPECT_EQ(empty.GetPixelColor(0, 0), MakeRgb(1, 1, 1));
    empty.SetPixelColor(0, 0, MakeRgb(9, 9, 9));
    EXPECT_EQ(empty.GetPixelIndex(0, 0), 0);
    EXPECT_EQ(empty.GetPaletteColor(0), RGBQUAD{});
}

TEST(Picture, AlphaReplacesTheFourthByteAndSetAlphaWritesIt) {
    CxImage img = testpics::Make24(2, 1);
    ASSERT_TRUE(img.AlphaCreate());
    // A new alpha plane starts at 0 throughout, and the checks below rely on that.
    EXPECT_EQ(img.AlphaGet(1, 0), 0);
    img.SetPixelColor(1, 0, MakeRgb(1, 2, 3, 200), true);
    EXPECT_EQ(img.AlphaGet(1, 0), 200);
    EXPECT_EQ(img.GetPixelColor(1, 0), MakeRgb(1, 2, 3, 200));
    // With false the 77 is dropped and the plane keeps its 0.
    img.SetPixelColor(0, 0, MakeRgb(1, 2, 3, 77), false);
    EXPECT_EQ(img.AlphaGet(0, 0), 0);
    img.AlphaSet(5, 5, 1);  // outside: ignored
    EXPECT_EQ(img.AlphaGet(5, 5), 0);
}

TEST(Picture, NearestIndexRules) {
    CxImage img;
    img.Create(1, 1, 8);
    img.SetStdPalette();
    struct Case {
        RGBQUAD c;
        int index;
    };
    // The palette holds two near reds, 40 (254, 0, 0) and 249 (255, 0, 0). Full red matches 249
    // exactly, while 250 is 4 away from entry 40 and 5 from 249, so it goes to 40.
    const Case cases[] = {
        {MakeRgb(255, 0, 0), 249},     {MakeRgb(254, 0, 0), 40},      {MakeRgb(250, 0, 0), 40},
        {MakeRgb(255, 255, 255), 255}, {MakeRgb(0, 0, 0), 0},         {MakeRgb(128, 128, 128), 248},
        {MakeRgb(116, 116, 116), 236}, {MakeRgb(115, 115, 115), 237}, {MakeRgb(100, 100, 100), 238},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(img.GetNearestIndex(c.c), c.index);
        // The search made for the standard palette must give the same index as the picture's own
        // search.
        EXPECT_EQ(imaging::StandardPaletteNearest(c.c.rgbRed, c.c.rgbGreen, c.c.rgbBlue), c.index);
    }

    // Equal distance from entries 5 and 9 and nearer to none: the lower index.
    CxImage tie;
    tie.Create(1, 1, 4);
    RGBQUAD pal[16];
    for (auto& p : pal) p = MakeRgb(255, 255, 255);
    pal[5] = MakeRgb(10, 0, 0);
    pal[9] = MakeRgb(30, 0, 0);
    tie.SetPalette(pal, 16);
    // Both entries are 10 away in red. This call also fills the remembered lookup that is checked
    // next.
    EXPECT_EQ(tie.GetNearestIndex(MakeRgb(20, 0, 0)), 5);

    // The remembered lookup answers a repeated colour, and any palette change forgets it.
    EXPECT_TRUE(tie.GetInfo().lastValid);
    // Moving entry 5 far off leaves 9 as the nearest to (20, 0, 0). A remembered answer that
    // outlived the change would still say 5.
    tie.SetPaletteColor(5, MakeRgb(200, 200, 200));
    EXPECT_FALSE(tie.GetInfo().lastValid);
    EXPECT_EQ(tie.GetNearestIndex(MakeRgb(20, 0, 0)), 9);
    tie.SetStdPalette();
    EXPECT_FALSE(tie.GetInfo().lastValid);

    CxImage none = testpics::Make24(1, 1);
    // A 24-bit picture has no palette to search, so the answer is 0.
    EXPECT_EQ(none.GetNearestIndex(MakeRgb(1, 2, 3)), 0);
}

TEST(Picture, StandardPaletteSamples) {
    const auto& p = imaging::StandardPalette256();
    struct Case {
        int i, r, g, b;
    };
    const Case cases[] = {
        {0, 0, 0, 0},         {9, 166, 202, 240},   {10, 255, 240, 212},  {15, 255, 170, 37},
        {16, 255, 170, 0},    {21, 80, 50, 0},      {27, 255, 87, 37},    {40, 254, 0, 0},
        {45, 80, 0, 0},       {94, 227, 212, 255},  {100, 85, 0, 255},    {148, 0, 254, 254},
        {165, 0, 80, 50},     {201, 25, 80, 0},     {220, 254, 254, 0},   {225, 80, 80, 0},
        {226, 242, 242, 242}, {245, 14, 14, 14},    {246, 255, 251, 240}, {247, 160, 160, 164},
        {249, 255, 0, 0},     {255, 255, 255, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.i);
        EXPECT_EQ(p[c.i], MakeRgb(c.r, c.g, c.b, 0));
    }
    const auto& p16 = imaging::StandardPalette16();
    EXPECT_EQ(p16[8], MakeRgb(128, 128, 128));
    EXPECT_EQ(p16[15], MakeRgb(255, 255, 255));

    CxImage four;
    four.Create(1, 1, 4);
    // At 4 bits this loads the 16-colour palette, where red is entry 9; in the 256-colour one it
    // is 249.
    four.SetStdPalette();
    EXPECT_EQ(four.GetPaletteColor(9), MakeRgb(255, 0, 0));
    CxImage one;
    one.Create(1, 1, 1);
    one.SetPaletteColor(1, MakeRgb(1, 1, 1));
    one.SetStdPalette();  // nothing for other depths
    EXPECT_EQ(one.GetPaletteColor(1), MakeRgb(1, 1, 1));
}

TEST(Picture, StandardPaletteFastSearchMatchesTheWalkForEveryColour) {
    CxImage img;
    img.Create(1, 1, 8);
    img.SetStdPalette();
    // Every colour of a 3-step lattice plus every grey: ~630k colours through both searches.
    for (int r = 0; r < 256; r += 3)
        for (int g = 0; g < 256; g += 3)
            for (int b = 0; b < 256; b += 3) {
                const uint8_t walk = img.GetNearestIndex(MakeRgb(r, g, b));
                const uint8_t fast = imaging::StandardPaletteNearest(r, g, b);
                // ASSERT stops at the first mismatch; 86 steps per channel make 636,056 colours,
                // far too many to report one by one.
                ASSERT_EQ(walk, fast) << r << "," << g << "," << b;
            }
    // The lattice holds just the greys divisible by 3, so this adds the other 170.
    for (int v = 0; v < 256; ++v)
        ASSERT_EQ(img.GetNearestIndex(Grey(v)), imaging::StandardPaletteNearest(v, v, v)) << v;
}

TEST(Picture, CopyInfoOnlyWhileEmptyAndTransferEmptiesTheSource) {
    CxImage src = testpics::Make24(3, 2);
    src.SetFrame(4);
    src.SetXDPI(300);
    src.AlphaCreate();

    CxImage withPixels = testpics::Make24(1, 1);
    // A picture that already has pixels ignores the call, so its frame stays 0 rather than 4.
    withPixels.CopyInfo(src);
    EXPECT_EQ(withPixels.GetFrame(), 0);

    CxImage target;
    target.CopyInfo(src);
    EXPECT_EQ(target.GetFrame(), 4);
    EXPECT_EQ(target.GetXDPI(), 300);

    CxImage dst;
    // The pixels, alpha plane and frame number move over. The source is left as an empty picture
    // with its frame back at 0, so it must not be read for them afterwards.
    dst.Transfer(src);
    EXPECT_EQ(dst.GetWidth(), 3);
    EXPECT_TRUE(dst.AlphaIsValid());
    EXPECT_EQ(dst.GetFrame(), 4);
    EXPECT_FALSE(src.IsValid());
    EXPECT_FALSE(src.AlphaIsValid());
    EXPECT_EQ(src.GetWidth(), 0);
    EXPECT_EQ(src.GetFrame(), 0);
}

TEST(Picture, CreateFromPackedBitmap) {
    // 24 bits: copied as it is.
    CxImage src = testpics::Natural(5, 3, 1);
    CxImage img;
    ASSERT_TRUE(img.CreateFromHANDLE(src.GetDib().data(), src.GetDib().size()));
    EXPECT_EQ(img.GetWidth(), 5);
    EXPECT_EQ(img.GetBpp(), 24u);
    EXPECT_TRUE(
        std::equal(img.GetDib().begin() + 40, img.GetDib().end(), src.GetDib().begin() + 40));

    // Indexed with a short colour table (biClrUsed 3).
    std::vector<uint8_t> dib(40 + 3 * 4 + 4 * 2, 0);
    // A 3 x 2 picture at 8 bits: each row is 3 bytes padded to 4, so the image size is 8, and the
    // 3 near the end is the number of colours used.
    BITMAPINFOHEADER h{40, 3, 2, 1, 8, 0, 8, 0, 0, 3, 0};
    std::memcpy(dib.data(), &h, 40);
    const RGBQUAD pal[3] = {MakeRgb(1, 1, 1), MakeRgb(2, 2, 2), MakeRgb(3, 3, 3)};
    std::memcpy(dib.data() + 40, pal, 12);
    // The pixels start after the header and the short table, at 40 + 12 = 52. Row 0 is the bottom
    // one and the next row begins 4 bytes on.
    dib[52] = 2;          // (0, 0)
    dib[52 + 4 + 1] = 1;  // (1, 1)
    ASSERT_TRUE(img.CreateFromHANDLE(dib.data(), dib.size()));
    EXPECT_EQ(img.GetBpp(), 8u);
    // The table is widened to the full 256 entries, so a pixel index above 2 still has an entry.
    EXPECT_EQ(img.GetNumColors(), 256u);
    EXPECT_EQ(img.GetPixelColor(0, 0), MakeRgb(3, 3, 3));
    EXPECT_EQ(img.GetPixelColor(1, 1), MakeRgb(2, 2, 2));

    // Refusals leave an empty picture.
    struct Bad {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> shortRows = dib;
    // The byte dropped is only the padding of the last row, yet the block is refused: 59 bytes
    // where the header calls for 60.
    shortRows.resize(dib.size() - 1);
    std::vector<uint8_t> huge = dib;
    BITMAPINFOHEADER hh = h;
    // This header asks for about 4 GB of rows while the block has 60 bytes, so the size must be
    // checked against the length given before anything is read.
    hh.biWidth = 65535;
    hh.biHeight = 65535;
    std::memcpy(huge.data(), &hh, 40);
    std::vector<uint8_t> rle = dib;
    BITMAPINFOHEADER hr = h;
    // Compression 1 is run-length coding, whose data cannot be copied as plain rows.
    hr.biCompression = 1;
    std::memcpy(rle.data(), &hr, 40);
    const Bad bad[] = {{"short rows", shortRows},
                       {"header only part", {1, 2, 3}},
                       {"65535 x 65535 in a few bytes", huge},
                       {"compressed", rle}};
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        // Starts with pixels of its own, so that a refusal is seen to clear the old picture too.
        CxImage out = testpics::Make24(2, 2);
        EXPECT_FALSE(out.CreateFromHANDLE(b.bytes.data(), b.bytes.size()));
        EXPECT_FALSE(out.IsValid());
        EXPECT_EQ(out.GetWidth(), 0);
    }
    EXPECT_FALSE(img.CreateFromHANDLE(nullptr, 100));
    EXPECT_FALSE(img.IsValid());
}

TEST(Picture, MakeDib24ExpandsIndexedPictures) {
    CxImage img;
    img.Create(3, 2, 4);
    img.SetStdPalette();
    img.SetPixelIndex(0, 0, 9);
    img.SetPixelIndex(2, 1, 12);
    const auto dib = img.MakeDib24();
    // Three pixels take 9 bytes, padded to 12 per row, and no colour table follows the header.
    ASSERT_EQ(dib.size(), 40u + 12 * 2);
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib.data(), 40);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biClrUsed, 0u);
    EXPECT_EQ(h.biHeight, 2);
    EXPECT_EQ(h.biSizeImage, 24u);
    EXPECT_EQ(dib[40 + 2], 255);       // (0, 0) red
    // Row 1 starts 12 bytes in, pixel 2 another 6, and blue is the first of its three bytes. Entry
    // 12 of the 16 colours is blue.
    EXPECT_EQ(dib[40 + 12 + 6], 255);  // (2, 1) blue
    CxImage back;
    // The block must be readable by CreateFromHANDLE, so the two calls are tested against each
    // other.
    ASSERT_TRUE(back.CreateFromHANDLE(dib.data(), dib.size()));
    EXPECT_EQ(back.GetPixelColor(2, 1), MakeRgb(0, 0, 255));
    EXPECT_TRUE(CxImage().MakeDib24().empty());
}
