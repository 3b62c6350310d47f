// SPDX-License-Identifier: GPL-2.0-or-later
// WBMP reader: an ImageMagick-written file against ImageMagick's decoding, hand-made files for
// multi-byte sizes, and malformed headers.
#include <gtest/gtest.h>

#include "codec_test_support.h"
#include "imaging/codecs/codec.h"

namespace {

using namespace codectest;

// Width 13 leaves three unused bits in the second byte of a row, so a reader that ignored row
// padding would shift the rows after the first. The palette is pinned as well: index 0 is black
// and index 1 is white.
TEST(Wbmp, MatchesImageMagickAtOddWidth) {
    if (!haveMagick()) GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    const auto src = dir / "src.ppm";
    const auto wbmp = dir / "out.wbmp";
    writePam(src, pattern(13, 6, false), false);
    ASSERT_EQ(runQuietly("convert " + shellQuote(src) + " " + shellQuote(wbmp)), 0);
    CxImage img;
    std::string reason;
    ASSERT_TRUE((reason = codecs::ReadWbmp(readFile(wbmp), 0, img).message()).empty()) << reason;
    EXPECT_EQ(img.GetBpp(), 1u);
    EXPECT_EQ(img.GetPaletteColor(0), MakeRgb(0, 0, 0));
    EXPECT_EQ(img.GetPaletteColor(1), MakeRgb(255, 255, 255));
    auto ref = magickRgba(wbmp);
    ASSERT_TRUE(ref);
    EXPECT_EQ(maxDifference(pictureRgba(img), *ref, false), 0);
}

TEST(Wbmp, MultiByteWidthAndTopRowFirst) {
    // Width 130 = 0x81 0x02, height 2; top row all white, bottom row black but the first pixel.
    std::vector<uint8_t> f{0, 0, 0x81, 0x02, 2};
    // A row of 130 one-bit pixels takes 17 bytes, 136 bits with the last 6 unused. In the bottom
    // row 0x80 sets just the leftmost pixel.
    f.insert(f.end(), 17, 0xFF);
    f.push_back(0x80);
    f.insert(f.end(), 16, 0x00);
    CxImage img;
    std::string reason;
    ASSERT_TRUE((reason = codecs::ReadWbmp(f, 0, img).message()).empty()) << reason;
    EXPECT_EQ(img.GetWidth(), 130);
    EXPECT_EQ(img.GetHeight(), 2);
    // Rows are counted from the bottom here: y = 1 is the first row in the file and y = 0 the
    // last. A reader that stored them in file order would fail at (129, 1).
    EXPECT_EQ(img.GetPixelIndex(129, 1), 1);
    EXPECT_EQ(img.GetPixelIndex(0, 0), 1);
    EXPECT_EQ(img.GetPixelIndex(1, 0), 0);
    EXPECT_EQ(img.GetPixelIndex(129, 0), 0);
}

TEST(Wbmp, MalformedGiveEmptyPicture) {
    // The sizes are chosen to break one rule at a time. The endless width has seven 7-bit groups,
    // 49 bits in total; 16x4 needs 8 bytes but gets 3.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"type 1", {1, 0, 1, 1, 0}},
        {"extension header", {0, 0x80, 1, 1, 0}},
        {"endless continuation", {0, 0, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x01, 1, 0}},
        {"zero width", {0, 0, 0, 1}},
        {"rows past end of file", {0, 0, 16, 4, 0xFF, 0xFF, 0xFF}},
        {"65535x65535 in 60 bytes",
         [] {
             // 0x83 0xFF 0x7F is 3 * 16384 + 127 * 128 + 127 = 65535.
             std::vector<uint8_t> v{0, 0, 0x83, 0xFF, 0x7F, 0x83, 0xFF, 0x7F};
             v.resize(60);
             return v;
         }()},
        {"empty", {}},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        CxImage img;
        std::string reason;
        EXPECT_FALSE((reason = codecs::ReadWbmp(bytes, 0, img).message()).empty());
        EXPECT_FALSE(reason.empty());
        expectEmpty(img);
    }
}

}  // namespace
