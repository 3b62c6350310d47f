// SPDX-License-Identifier: GPL-2.0-or-later
// TGA reader: files written by ImageMagick checked against PIL's decoding, and hand-made
// files for the types, origins and colour maps the tools do not write. (ImageMagick 6 is no
// reference for TGA orientation: it writes top-down rows under a bottom-up descriptor and
// reads them back the same way, so only PIL sees what the file says.)
#include <gtest/gtest.h>

#include <ostream>

#include "codec_test_support.h"
#include "imaging/codecs/codec.h"

namespace {

using namespace codectest;

struct MagickCase {
    const char* name;
    const char* options;  // ImageMagick options for writing the TGA
    bool alpha;           // the source pattern carries alpha
    uint32_t bpp;         // depth the reader should keep
    bool expectAlpha;
};

// What a failing case prints for its parameter: its name, not its bytes.
void PrintTo(const MagickCase& c, std::ostream* os) {
    *os << c.name;
}

class TgaFromMagick : public ::testing::TestWithParam<MagickCase> {};

TEST_P(TgaFromMagick, MatchesPil) {
    if (!haveMagick() || python().empty()) GTEST_SKIP() << "ImageMagick or PIL missing";
    const MagickCase& c = GetParam();
    TempDir dir;
    const auto src = dir / "src.pam";
    const auto tga = dir / "out.tga";
    writePam(src, pattern(7, 5, c.alpha), c.alpha);
    ASSERT_EQ(runQuietly("convert " + shellQuote(src) + " " + c.options + " " + shellQuote(tga)),
              0);

    CxImage img;
    std::string reason;
    ASSERT_TRUE((reason = codecs::ReadTga(readFile(tga), 0, img).message()).empty()) << reason;
    EXPECT_EQ(img.GetBpp(), c.bpp);
    EXPECT_EQ(img.AlphaIsValid(), c.expectAlpha);
    auto ref = pilRgba(tga);
    ASSERT_TRUE(ref);
    EXPECT_EQ(maxDifference(pictureRgba(img), *ref, c.expectAlpha), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, TgaFromMagick,
    ::testing::Values(MagickCase{"rgb", "-type TrueColor -compress None", false, 24, false},
                      MagickCase{"rgb_rle", "-type TrueColor -compress RLE", false, 24, false},
                      MagickCase{"rgba", "-type TrueColorAlpha -compress None", true, 24, true},
                      MagickCase{"rgba_rle", "-type TrueColorAlpha -compress RLE", true, 24, true},
                      MagickCase{"palette", "-type Palette -compress None", false, 8, false},
                      MagickCase{"palette_rle", "-type Palette -compress RLE", false, 8, false},
                      MagickCase{"grey", "-type Grayscale -compress None", false, 8, false},
                      MagickCase{"grey_rle", "-type Grayscale -compress RLE", false, 8, false},
                      MagickCase{"top_left", "-type TrueColor -compress None -orient TopLeft",
                                 false, 24, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- hand-made files ----

std::vector<uint8_t> header(uint8_t type, uint8_t mapType, uint16_t mapFirst, uint16_t mapLength,
                            uint8_t mapBits, uint16_t w, uint16_t h, uint8_t depth,
                            uint8_t descriptor, uint8_t idLength = 0) {
    std::vector<uint8_t> v{idLength, mapType, type};
    le16(v, mapFirst);
    le16(v, mapLength);
    v.push_back(mapBits);
    le32(v, 0);  // origin
    le16(v, w);
    le16(v, h);
    v.push_back(depth);
    v.push_back(descriptor);
    for (int i = 0; i < idLength; ++i) v.push_back('x');
    return v;
}

// Colour at (x, y) with y counted from the top row, as the user sees it.
RGBQUAD at(const CxImage& img, int x, int yFromTop) {
    return img.GetPixelColor(x, img.GetHeight() - 1 - yFromTop);
}

TEST(TgaCrafted, ColourMappedWithOffsetMapAndImageId) {
    // Map entries 2 and 3 (first entry index 2), 24-bit; pixels use indices 2 and 3.
    auto f = header(1, 1, 2, 2, 24, 2, 2, 8, 0x20, 5);
    f.insert(f.end(), {0, 0, 255, /* red */ 255, 0, 0 /* blue */});
    f.insert(f.end(), {2, 3, 3, 2});  // top row first (descriptor bit 5)
    CxImage img;
    std::string reason;
    ASSERT_TRUE((reason = codecs::ReadTga(f, 0, img).message()).empty()) << reason;
    ASSERT_EQ(img.GetBpp(), 8u);
    EXPECT_EQ(img.GetNumColors(), 256u);
    EXPECT_EQ(at(img, 0, 0), MakeRgb(255, 0, 0));
    EXPECT_EQ(at(img, 1, 0), MakeRgb(0, 0, 255));
    EXPECT_EQ(at(img, 0, 1), MakeRgb(0, 0, 255));
    EXPECT_EQ(img.GetPaletteColor(0), MakeRgb(0, 0, 0));  // unused entries stay black
    EXPECT_EQ(img.GetPaletteColor(4), MakeRgb(0, 0, 0));
}

TEST(TgaCrafted, ColourMapOf16BitEntries) {
    auto f = header(1, 1, 0, 2, 16, 2, 1, 8, 0);
    le16(f, 0x7C00);  // red
    le16(f, 0x03E0);  // green
    f.insert(f.end(), {1, 0});
    CxImage img;
    std::string reason;
    ASSERT_TRUE((reason = codecs::ReadTga(f, 0, img).message()).empty()) << reason;
    EXPECT_EQ(at(img, 0, 0), MakeRgb(0, 255, 0));
    EXPECT_EQ(at(img, 1, 0), MakeRgb(255, 0, 0));
}

TEST(TgaCrafted, GreyBottomUpAndRunLengthAcrossRows) {
    // Type 3, 3x2, bottom row stored first.
    auto plain = header(3, 0, 0, 0, 0, 3, 2, 8, 0);
    plain.insert(plain.end(), {10, 20, 30, 40, 50, 60});
    // Type 11: one run of 4 pixels crossing the row end, then a raw packet of 2.
    auto rle = header(11, 0, 0, 0, 0, 3, 2, 8, 0);
    rle.insert(rle.end(), {0x83, 7, 0x01, 8, 9});
    CxImage img;
    std::string reason;
    ASSERT_TRUE((reason = codecs::ReadTga(plain, 0, img).message()).empty()) << reason;
    EXPECT_EQ(img.GetBpp(), 8u);
    EXPECT_TRUE(img.IsGrayScale());
    EXPECT_EQ(img.GetPixelIndex(0, 0), 10);  // bottom row
    EXPECT_EQ(img.GetPixelIndex(2, 1), 60);
    ASSERT_TRUE((reason = codecs::ReadTga(rle, 0, img).message()).empty()) << reason;
    EXPECT_EQ(img.GetPixelIndex(0, 0), 7);
    EXPECT_EQ(img.GetPixelIndex(2, 0), 7);
    EXPECT_EQ(img.GetPixelIndex(0, 1), 7);
    EXPECT_EQ(img.GetPixelIndex(1, 1), 8);
    EXPECT_EQ(img.GetPixelIndex(2, 1), 9);
}

TEST(TgaCrafted, RunLengthColourMapped) {
    auto f = header(9, 1, 0, 2, 24, 4, 1, 8, 0);
    f.insert(f.end(), {0, 0, 0, 255, 255, 255});
    f.insert(f.end(), {0x81, 1, 0x01, 0, 1});
    CxImage img;
    std::string reason;
    ASSERT_TRUE((reason = codecs::ReadTga(f, 0, img).message()).empty()) << reason;
    EXPECT_EQ(img.GetPixelIndex(0, 0), 1);
    EXPECT_EQ(img.GetPixelIndex(1, 0), 1);
    EXPECT_EQ(img.GetPixelIndex(2, 0), 0);
    EXPECT_EQ(img.GetPixelIndex(3, 0), 1);
}

TEST(TgaCrafted, RightToLeftAnd16BitTrueColour) {
    auto f = header(2, 0, 0, 0, 0, 2, 1, 16, 0x10);
    le16(f, 0x001F);  // blue, stored first but rightmost
    le16(f, 0x7FFF);  // white
    CxImage img;
    std::string reason;
    ASSERT_TRUE((reason = codecs::ReadTga(f, 0, img).message()).empty()) << reason;
    EXPECT_EQ(img.GetBpp(), 24u);
    EXPECT_EQ(at(img, 0, 0), MakeRgb(255, 255, 255));
    EXPECT_EQ(at(img, 1, 0), MakeRgb(0, 0, 255));
}

TEST(TgaCrafted, ThirtyTwoBitsWithoutDeclaredAlphaHasNoAlphaPlane) {
    auto f = header(2, 0, 0, 0, 0, 1, 1, 32, 0);
    f.insert(f.end(), {1, 2, 3, 0});
    CxImage img;
    std::string reason;
    ASSERT_TRUE((reason = codecs::ReadTga(f, 0, img).message()).empty()) << reason;
    EXPECT_FALSE(img.AlphaIsValid());
    auto g = header(2, 0, 0, 0, 0, 1, 1, 32, 8);
    g.insert(g.end(), {1, 2, 3, 77});
    ASSERT_TRUE((reason = codecs::ReadTga(g, 0, img).message()).empty()) << reason;
    ASSERT_TRUE(img.AlphaIsValid());
    EXPECT_EQ(img.AlphaGet(0, 0), 77);
    EXPECT_EQ(img.GetPixelColor(0, 0).rgbRed, 3);
}

TEST(TgaCrafted, MalformedGiveEmptyPicture) {
    std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
    auto huge = header(2, 0, 0, 0, 0, 65535, 65535, 24, 0);
    huge.resize(60, 0);
    cases.push_back({"65535x65535 in 60 bytes", huge});
    auto hugeRle = header(10, 0, 0, 0, 0, 16000, 8000, 24, 0);
    hugeRle.resize(60, 0xFF);
    cases.push_back({"RLE claiming a large picture in 60 bytes", hugeRle});
    auto truncated = header(2, 0, 0, 0, 0, 4, 4, 24, 0);
    truncated.resize(truncated.size() + 47, 1);
    cases.push_back({"one byte short", truncated});
    auto rleShort = header(10, 0, 0, 0, 0, 4, 4, 24, 0);
    rleShort.insert(rleShort.end(), {0x87, 1, 2, 3, 0x85, 1, 2});
    cases.push_back({"RLE rows past end of file", rleShort});
    cases.push_back({"unknown type 4", header(4, 0, 0, 0, 0, 1, 1, 8, 0)});
    cases.push_back({"colour mapped without map", [] {
                         auto v = header(1, 0, 0, 0, 0, 1, 1, 8, 0);
                         v.push_back(0);
                         return v;
                     }()});
    cases.push_back({"map past 256 entries", [] {
                         auto v = header(1, 1, 200, 100, 24, 1, 1, 8, 0);
                         v.resize(v.size() + 301);
                         return v;
                     }()});
    cases.push_back({"depth 12", [] {
                         auto v = header(2, 0, 0, 0, 0, 1, 1, 12, 0);
                         v.resize(v.size() + 4);
                         return v;
                     }()});
    cases.push_back({"zero width", [] {
                         auto v = header(2, 0, 0, 0, 0, 0, 1, 24, 0);
                         v.resize(v.size() + 4);
                         return v;
                     }()});
    cases.push_back({"interleave bits", [] {
                         auto v = header(2, 0, 0, 0, 0, 1, 1, 24, 0x40);
                         v.resize(v.size() + 3);
                         return v;
                     }()});
    cases.push_back({"header only", std::vector<uint8_t>(10, 0)});
    cases.push_back({"a PNG signature", {0x89, 'P', 'N', 'G', 13,  10, 26, 10, 0, 0, 0,
                                         13,   'I', 'H', 'D', 'R', 0,  0,  0,  1, 0, 0}});
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        CxImage img;
        std::string reason;
        EXPECT_FALSE((reason = codecs::ReadTga(bytes, 0, img).message()).empty());
        EXPECT_FALSE(reason.empty());
        expectEmpty(img);
    }
}

}  // namespace

namespace {

// TGA, PCX and WBMP have weak signatures and come late in content detection; each must still
// be found as itself, and none may claim the others' files.
TEST(LateFormatDetection, EachFileIsTakenByItsOwnReader) {
    if (!haveMagick()) GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    const auto src = dir / "src.ppm";
    writePam(src, pattern(11, 6, false), false);
    const std::pair<const char*, ImageFormat> cases[] = {
        {"a.tga", ImageFormat::Tga},   {"rle.tga", ImageFormat::Tga}, {"a.pcx", ImageFormat::Pcx},
        {"a.wbmp", ImageFormat::Wbmp}, {"a.tif", ImageFormat::Tif},   {"a.ico", ImageFormat::Ico},
    };
    for (const auto& [name, format] : cases) {
        SCOPED_TRACE(name);
        const auto file = dir / name;
        const std::string extra = std::string(name) == "rle.tga" ? " -compress RLE " : " ";
        ASSERT_EQ(runQuietly("convert " + shellQuote(src) + extra + shellQuote(file)), 0);
        const auto bytes = readFile(file);
        CxImage img;
        ASSERT_TRUE(img.Decode(bytes, 0)) << img.GetLastError();
        EXPECT_EQ(img.GetType(), int(format));
        EXPECT_EQ(img.GetWidth(), 11);
        EXPECT_EQ(img.GetHeight(), 6);
    }
}

}  // namespace

// Grey with alpha (16 bits: grey, then alpha), raw and run-length, both origins, as PIL
// writes and reads them.
struct GreyAlphaCase {
    const char* name;
    const char* options;  // PIL save options
};

// What a failing case prints for its parameter: its name, not its bytes.
void PrintTo(const GreyAlphaCase& c, std::ostream* os) {
    *os << c.name;
}

class TgaGreyAlpha : public ::testing::TestWithParam<GreyAlphaCase> {};

TEST_P(TgaGreyAlpha, MatchesPil) {
    if (python().empty()) GTEST_SKIP() << "PIL missing";
    TempDir dir;
    const auto tga = dir / "la.tga";
    // 13 x 7: odd width; runs of equal pixels for the run-length coder, and varied alpha.
    ASSERT_TRUE(runTool(std::string("pil:im = Image.new('LA', (13, 7))\n"
                                    "im.putdata([((x // 3) * 40, 255 - (x + y) * 12) for y in "
                                    "range(7) for x in range(13)])\n"
                                    "im.save('{out}'") +
                            GetParam().options + ")",
                        tga, tga));
    ASSERT_EQ(pilEval(tga, "im.mode"), "LA");
    CxImage img;
    ASSERT_TRUE(img.Load(tga.string(), 7)) << img.GetLastError();
    EXPECT_EQ(img.GetBpp(), 8u);
    EXPECT_TRUE(img.IsGrayScale());
    ASSERT_TRUE(img.AlphaIsValid());
    const auto ref = pilRgba(tga);
    ASSERT_TRUE(ref);
    EXPECT_EQ(maxDifference(pictureRgba(img), *ref), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, TgaGreyAlpha,
    ::testing::Values(GreyAlphaCase{"raw_bottom_up", ""},
                      GreyAlphaCase{"raw_top_down", ", orientation=1"},
                      GreyAlphaCase{"rle_bottom_up", ", compression='tga_rle'"},
                      GreyAlphaCase{"rle_top_down", ", compression='tga_rle', orientation=1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file named .tga that no reader takes is refused with the TGA reader's reason, not the
// last reader tried in the search by content.
TEST(TgaCrafted, RefusalNamesTheReaderOfTheExtension) {
    std::vector<uint8_t> f(18 + 4 * 4, 0);
    f[2] = 3;    // grey
    f[12] = 2;   // width 2
    f[14] = 2;   // height 2
    f[16] = 12;  // a depth no grey picture has
    CxImage img;
    EXPECT_FALSE(img.Decode(f, 7));
    EXPECT_EQ(img.GetLastError().rfind("tga: ", 0), 0u) << img.GetLastError();
}
