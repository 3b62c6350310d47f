// SPDX-License-Identifier: GPL-2.0-or-later
// ICO reader: a four-icon file from ImageMagick decoded frame by frame against ImageMagick,
// hand-made entries of every BMP depth with their AND masks, a PNG-coded entry, and the frame
// count surviving failures.
#include <gtest/gtest.h>

#include "codec_test_support.h"
#include "imaging/codecs/codec.h"

namespace {

using namespace codectest;

// The four sizes all differ, so a reader that returned the wrong frame fails on width or height
// before its pixels are compared. The odd-numbered sources carry alpha and the even ones do not.
// An empty message means success, and assigning it to reason inside the assertion keeps the text
// for the output after <<.
TEST(IcoFromMagick, FourIconsCountedAndEachDecoded) {
    if (!haveMagick()) GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    const int sizes[4][2] = {{16, 16}, {7, 5}, {32, 32}, {48, 20}};
    std::string inputs;
    for (int i = 0; i < 4; ++i) {
        const auto src = dir / ("src" + std::to_string(i) + ".pam");
        writePam(src, pattern(sizes[i][0], sizes[i][1], i % 2 == 1), i % 2 == 1);
        inputs += shellQuote(src) + " ";
    }
    const auto ico = dir / "out.ico";
    ASSERT_EQ(runQuietly("convert " + inputs + shellQuote(ico)), 0);
    const auto bytes = readFile(ico);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        CxImage img;
        std::string reason;
        ASSERT_TRUE((reason = codecs::ReadIco(bytes, i, img).message()).empty()) << reason;
        EXPECT_EQ(img.GetNumFrames(), 4);
        EXPECT_EQ(img.GetFrame(), i);
        EXPECT_EQ(img.GetWidth(), sizes[i][0]);
        EXPECT_EQ(img.GetHeight(), sizes[i][1]);
        auto ref = magickRgba(ico, i);
        ASSERT_TRUE(ref);
        // Where the icon is fully transparent the colour does not matter.
        Rgba ours = pictureRgba(img);
        // Colour is copied from the reference only where both sides have alpha 0. A pixel that
        // just one side calls transparent keeps its own bytes and still fails the comparison below
        // through its alpha.
        for (size_t p = 0; p < ours.bytes.size(); p += 4)
            if (ref->bytes[p + 3] == 0 && ours.bytes[p + 3] == 0)
                for (int k = 0; k < 3; ++k) ours.bytes[p + k] = ref->bytes[p + k];
        EXPECT_EQ(maxDifference(ours, *ref, true), 0);
    }
    CxImage past;
    std::string reason;
    // Frames count from 0, so 4 is the first index past the end. The read must fail and leave no
    // picture, yet still report how many frames there are.
    EXPECT_FALSE((reason = codecs::ReadIco(bytes, 4, past).message()).empty());
    expectEmpty(past);
    EXPECT_EQ(past.GetNumFrames(), 4);
}

// ---- hand-made icons ----

struct Entry {
    std::vector<uint8_t> data;
    // One byte each, as in the icon directory, so 256 does not fit and is stored as 0. Tests
    // overwrite these fields to make the directory disagree with the bitmap header inside data.
    uint8_t dirWidth, dirHeight;
};

// A BMP-coded entry: header with the doubled height, palette, colour rows and mask rows, both
// given bottom row first and already padded.
Entry bmpEntry(int w, int h, int bpp, const std::vector<RGBQUAD>& palette,
               const std::vector<uint8_t>& rows, const std::vector<uint8_t>& mask) {
    std::vector<uint8_t> v;
    le32(v, 40);
    le32(v, uint32_t(w));
    // The height covers the colour rows and the mask rows together: a 2x2 icon stores 4 here. This
    // field is at byte 8 of the entry, which the tests below patch directly.
    le32(v, uint32_t(h * 2));
    le16(v, 1);
    le16(v, uint16_t(bpp));
    le32(v, 0);
    le32(v, 0);
    le32(v, 0);
    le32(v, 0);
    // The number of palette colours, at byte 32 of the entry. It is the real size of the list, so
    // a two-colour palette at 8 bits is written as 2 and not 256.
    le32(v, uint32_t(palette.size()));
    le32(v, 0);
    for (const RGBQUAD& c : palette) v.insert(v.end(), {c.rgbBlue, c.rgbGreen, c.rgbRed, 0});
    v.insert(v.end(), rows.begin(), rows.end());
    v.insert(v.end(), mask.begin(), mask.end());
    // The casts wrap, so a height of 256 becomes 0 in the directory.
    return {v, uint8_t(w), uint8_t(h)};
}

// Lays out a 6-byte header, 16 directory bytes per entry and then the data blocks in the same
// order. With two entries the first block starts at 6 + 32 = 38, which is why the tests patch the
// first bitmap at 6 + 32 + n. The directory's byte count and offset are taken from the data as it
// stands, so an entry must be altered before this call and the directory after it.
std::vector<uint8_t> icoFile(const std::vector<Entry>& entries) {
    std::vector<uint8_t> f;
    le16(f, 0);
    le16(f, 1);
    le16(f, uint16_t(entries.size()));
    uint32_t offset = 6 + 16 * uint32_t(entries.size());
    for (const Entry& e : entries) {
        f.insert(f.end(), {e.dirWidth, e.dirHeight, 0, 0});
        le16(f, 1);
        // The directory says 32 bits whatever the bitmap holds, so a test that expects 1, 4 or 8
        // bits also checks that the depth comes from the bitmap header.
        le16(f, 32);
        le32(f, uint32_t(e.data.size()));
        le32(f, offset);
        offset += uint32_t(e.data.size());
    }
    for (const Entry& e : entries) f.insert(f.end(), e.data.begin(), e.data.end());
    return f;
}

// Mask rows for a 2x2 picture: the bottom-left pixel transparent.
const std::vector<uint8_t> kMask2x2 = {0x80, 0, 0, 0, 0x00, 0, 0, 0};

// All four entries draw the same picture with the same mask, so one set of expectations serves
// every depth. At 1 bit the bottom row red, blue is the bits 01, hence 0x40, and the top row blue,
// red is 10, hence 0x80. At 24 bits the six bytes of a row are padded to eight.
TEST(IcoCrafted, EveryBmpDepthWithItsMask) {
    const RGBQUAD red = MakeRgb(255, 0, 0), blue = MakeRgb(0, 0, 255);
    std::vector<Entry> entries;
    // Pixels (bottom row first): (0,0) = red, (1,0) = blue, (0,1) = blue, (1,1) = red.
    entries.push_back(bmpEntry(2, 2, 1, {red, blue}, {0x40, 0, 0, 0, 0x80, 0, 0, 0}, kMask2x2));
    entries.push_back(bmpEntry(2, 2, 4, {red, blue}, {0x01, 0, 0, 0, 0x10, 0, 0, 0}, kMask2x2));
    entries.push_back(bmpEntry(2, 2, 8, {red, blue}, {0, 1, 0, 0, 1, 0, 0, 0}, kMask2x2));
    entries.push_back(
        bmpEntry(2, 2, 24, {}, {0, 0, 255, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0}, kMask2x2));
    const auto file = icoFile(entries);
    const uint32_t depths[4] = {1, 4, 8, 24};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(depths[i]);
        CxImage img;
        std::string reason;
        ASSERT_TRUE((reason = codecs::ReadIco(file, i, img).message()).empty()) << reason;
        EXPECT_EQ(img.GetBpp(), depths[i]);
        EXPECT_EQ(img.GetNumFrames(), 4);
        EXPECT_EQ(img.GetWidth(), 2);
        EXPECT_EQ(img.GetHeight(), 2);
        if (depths[i] < 24) {
            // The palette must have the full size for its depth although the file supplies two
            // colours: 256 at 8 bits, for example.
            EXPECT_EQ(img.GetNumColors(), 1u << depths[i]);
        }
        // Rebuilds the colour from its three channels, so the fourth member of what GetPixelColor
        // returns cannot affect the comparison with red and blue.
        const auto rgb = [&](int x, int y) {
            RGBQUAD c = img.GetPixelColor(x, y);
            return MakeRgb(c.rgbRed, c.rgbGreen, c.rgbBlue);
        };
        EXPECT_EQ(rgb(0, 0), red);
        EXPECT_EQ(rgb(1, 0), blue);
        EXPECT_EQ(rgb(0, 1), blue);
        EXPECT_EQ(rgb(1, 1), red);
        ASSERT_TRUE(img.AlphaIsValid());
        EXPECT_EQ(img.AlphaGet(0, 0), 0);
        EXPECT_EQ(img.AlphaGet(1, 0), 255);
        EXPECT_EQ(img.AlphaGet(0, 1), 255);
    }
}

// The stored alpha and the mask contradict each other on purpose. The mask makes (0,0) transparent
// and (1,1) opaque, while the rows give them alpha 10 and 0. The values read back therefore show
// which source was used: 10 and 0 for the first entry, 0 and 255 for the second.
TEST(IcoCrafted, ThirtyTwoBitsUseTheirOwnAlphaUnlessAllZero) {
    const std::vector<uint8_t> rows = {1, 2, 3, 10, 4, 5, 6, 200, 7, 8, 9, 255, 10, 11, 12, 0};
    std::vector<uint8_t> zeroAlpha = rows;
    // Pixels are blue, green, red, alpha, so the alpha bytes are at 3, 7, 11 and 15.
    for (size_t i = 3; i < zeroAlpha.size(); i += 4) zeroAlpha[i] = 0;
    const auto file = icoFile(
        {bmpEntry(2, 2, 32, {}, rows, kMask2x2), bmpEntry(2, 2, 32, {}, zeroAlpha, kMask2x2)});
    CxImage img;
    std::string reason;
    ASSERT_TRUE((reason = codecs::ReadIco(file, 0, img).message()).empty()) << reason;
    // The alpha goes to a separate plane, which leaves a 24-bit picture.
    EXPECT_EQ(img.GetBpp(), 24u);
    EXPECT_EQ(img.AlphaGet(0, 0), 10);
    EXPECT_EQ(img.AlphaGet(1, 0), 200);
    EXPECT_EQ(img.AlphaGet(1, 1), 0);
    EXPECT_EQ(img.GetPixelColor(1, 0).rgbRed, 6);
    ASSERT_TRUE((reason = codecs::ReadIco(file, 1, img).message()).empty()) << reason;
    EXPECT_EQ(img.AlphaGet(0, 0), 0);  // from the mask
    EXPECT_EQ(img.AlphaGet(1, 1), 255);
}

TEST(IcoCrafted, PngEntryAndDirectorySizeZeroMeaning256) {
    if (!haveMagick()) GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    const auto src = dir / "src.pam";
    const auto png = dir / "e.png";
    writePam(src, pattern(5, 3, true), true);
    ASSERT_EQ(runQuietly("convert " + shellQuote(src) + " " + shellQuote(png)), 0);
    Entry pngEntry{readFile(png), 5, 3};
    // A second entry whose BMP header gives the plain height 256 (not doubled): the directory's
    // 0 says 256, so there is no mask to look for.
    std::vector<uint8_t> rows(size_t(4) * 256, 0);
    // The size of the data cannot settle how to read this entry. 256 colour rows of four bytes
    // fill 1024 bytes, but so would 128 colour rows plus 128 mask rows. The directory height is
    // what decides between the two.
    Entry plain = bmpEntry(1, 256, 24, {}, rows, {});
    plain.data[8] = 0x00;  // height field: 256 instead of 512
    plain.data[9] = 0x01;
    plain.dirWidth = 1;
    plain.dirHeight = 0;
    const auto file = icoFile({pngEntry, plain});

    CxImage img;
    std::string reason;
    // The plain entry is checked before the PNG one, so it is still tested when the PNG reader is
    // unavailable and the test is skipped further down.
    ASSERT_TRUE((reason = codecs::ReadIco(file, 1, img).message()).empty()) << reason;
    EXPECT_EQ(img.GetHeight(), 256);
    EXPECT_FALSE(img.AlphaIsValid());

    CxImage probe;
    if (!(reason = codecs::ReadPng(pngEntry.data, 0, probe).message()).empty())
        GTEST_SKIP() << "PNG reader not available: " << reason;
    ASSERT_TRUE((reason = codecs::ReadIco(file, 0, img).message()).empty()) << reason;
    EXPECT_EQ(img.GetNumFrames(), 2);
    EXPECT_EQ(img.GetFrame(), 0);
    // The type names the container, even though the pixels were PNG-coded.
    EXPECT_EQ(img.GetType(), int(ImageFormat::Ico));
    auto ref = magickRgba(png);
    ASSERT_TRUE(ref);
    // The same PNG bytes decoded directly are the reference, so this compares the two paths
    // through the library.
    EXPECT_EQ(maxDifference(pictureRgba(img), pictureRgba(probe), true), 0);
    EXPECT_EQ(img.GetWidth(), 5);
}

// The count left behind depends on how far reading can get. If the directory is whole, a bad entry
// or frame number still leaves 2; if the header or directory itself is unusable, the count is 0.
TEST(IcoCrafted, MalformedGiveEmptyPictureWithTheCountKept) {
    const auto good =
        icoFile({bmpEntry(2, 2, 8, {MakeRgb(1, 2, 3)}, {0, 0, 0, 0, 0, 0, 0, 0}, kMask2x2),
                 bmpEntry(2, 2, 8, {MakeRgb(1, 2, 3)}, {0, 0, 0, 0, 0, 0, 0, 0}, kMask2x2)});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int frame;
        int count;  // frame count left behind
    };
    std::vector<Case> cases;
    auto truncated = good;
    // Each entry is 40 + 4 + 8 + 8 = 60 bytes and the file is 158. Cutting 40 leaves 118, so the
    // second entry, which starts at 98, keeps 20 bytes, less than its bitmap header.
    truncated.resize(good.size() - 40);
    cases.push_back({"second entry past end of file", truncated, 1, 2});
    auto badOffset = good;
    // Sets the lowest and highest bytes of the second entry's offset, giving 0x7F0000FF. This is
    // close to the top of the signed 32-bit range, where adding a size could overflow.
    badOffset[6 + 16 + 12] = 0xFF;
    badOffset[6 + 16 + 15] = 0x7F;
    cases.push_back({"offset far past the end", badOffset, 1, 2});
    auto hugeWidth = good;
    hugeWidth[6 + 32 + 4] = 0xFF;
    hugeWidth[6 + 32 + 5] = 0xFF;
    cases.push_back({"65535 wide bitmap in a tiny entry", hugeWidth, 0, 2});
    auto depth3 = good;
    depth3[6 + 32 + 14] = 3;
    cases.push_back({"depth 3", depth3, 0, 2});
    auto bigPalette = good;
    bigPalette[6 + 32 + 32] = 0x01;
    bigPalette[6 + 32 + 33] = 0x01;
    cases.push_back({"palette of 257 colours", bigPalette, 0, 2});
    cases.push_back({"negative frame", good, -1, 2});
    // Nine entries need 6 + 9 * 16 = 150 bytes, and eight are given.
    cases.push_back({"directory past end of file", {0, 0, 1, 0, 9, 0, 16, 16}, 0, 0});
    cases.push_back({"type 3", {0, 0, 3, 0, 1, 0}, 0, 0});
    cases.push_back({"no entries", {0, 0, 1, 0, 0, 0}, 0, 0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CxImage img;
        std::string reason;
        EXPECT_FALSE((reason = codecs::ReadIco(c.bytes, c.frame, img).message()).empty());
        EXPECT_FALSE(reason.empty());
        expectEmpty(img);
        EXPECT_EQ(img.GetNumFrames(), c.count);
    }
}

// Directories that disagree with their bitmaps, as some writers make them: the bitmap header
// is trusted when the data bears it out, and the picture matches PIL's reading of the same
// icon with a truthful directory.
TEST(IcoCrafted, DirectoryThatDisagreesWithTheBitmap) {
    std::vector<RGBQUAD> palette;
    for (int i = 0; i < 256; ++i)
        palette.push_back(MakeRgb(uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)));
    std::vector<uint8_t> rows;
    // Eight pixels at 8 bits fill a row without padding, and the largest index, 7 * 30 + 4 * 7 =
    // 238, fits a byte.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) rows.push_back(uint8_t(x * 30 + y * 7));
    const std::vector<uint8_t> mask(5 * 4, 0);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    // The directory's bit count says 8, as PIL needs it.
    const auto icon = [](std::vector<uint8_t> f) {
        f[6 + 6] = 8;
        return f;
    };
    std::vector<Case> cases;
    Entry tall = bmpEntry(8, 5, 8, palette, rows, mask);
    // The directory now equals the bitmap's own height field, 10, which elsewhere means there is
    // no mask. Here ten rows would need 80 bytes after the palette, and there are 60: five rows of
    // 8 plus five mask rows of 4. Only height 5 fits.
    tall.dirHeight = 10;  // the doubled height in the directory
    cases.push_back({"directory height doubled", icon(icoFile({tall}))});
    auto shortCount = icon(icoFile({bmpEntry(8, 5, 8, palette, rows, mask)}));
    // The count is little-endian and 1,124 is 0x0464, so these two bytes bring it down to 100. The
    // bitmap itself stays complete in the file, which is what lets the reader recover it.
    shortCount[6 + 8] = 100;  // byte count far below the bitmap's 1,124 bytes
    shortCount[6 + 9] = 0;
    cases.push_back({"byte count too small", shortCount});
    if (python().empty()) GTEST_SKIP() << "PIL missing";
    TempDir dir;
    writeFile(dir / "truthful.ico", icon(icoFile({bmpEntry(8, 5, 8, palette, rows, mask)})));
    const auto ref = pilRgba(dir / "truthful.ico");
    ASSERT_TRUE(ref);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CxImage img;
        std::string reason;
        ASSERT_TRUE((reason = codecs::ReadIco(c.file, 0, img).message()).empty()) << reason;
        EXPECT_EQ(img.GetWidth(), 8);
        EXPECT_EQ(img.GetHeight(), 5);
        EXPECT_EQ(maxDifference(pictureRgba(img), *ref), 0);
    }
    // Data that is really missing is still refused.
    auto cut = cases[1].file;
    // This takes the file with the short byte count from 1,146 bytes to 946. The palette alone
    // runs to byte 1,086, so neither the directory nor the header can be satisfied.
    cut.resize(cut.size() - 200);
    CxImage img;
    std::string reason;
    EXPECT_FALSE((reason = codecs::ReadIco(cut, 0, img).message()).empty());
}

}  // namespace
