// SPDX-License-Identifier: GPL-2.0-or-later
// PCX reader: ImageMagick-written files checked against PIL and ImageMagick, and hand-made
// files for the planar 16-colour layout, runs that cross plane and line boundaries, the
// picture window and the missing 256-colour palette.
#include <gtest/gtest.h>

#include <ostream>

#include "codec_test_support.h"
#include "imaging/codecs/codec.h"

namespace {

using namespace codectest;

struct PcxCase {
    const char* name;
    const char* options;
    int width;
    bool alpha;
    uint32_t bpp;
};

// What a failing case prints for its parameter: its name, not its bytes.
void PrintTo(const PcxCase& c, std::ostream* os) {
    *os << c.name;
}

class PcxFromMagick : public ::testing::TestWithParam<PcxCase> {};

TEST_P(PcxFromMagick, MatchesIndependentDecoders) {
    if (!haveMagick()) GTEST_SKIP() << "ImageMagick missing";
    const PcxCase& c = GetParam();
    TempDir dir;
    const auto src = dir / "src.pam";
    const auto pcx = dir / "out.pcx";
    writePam(src, pattern(c.width, 5, c.alpha), c.alpha);
    ASSERT_EQ(runQuietly("convert " + shellQuote(src) + " " + c.options + " " + shellQuote(pcx)),
              0);

    CxImage img;
    std::string reason;
    ASSERT_TRUE((reason = codecs::ReadPcx(readFile(pcx), 0, img).message()).empty()) << reason;
    EXPECT_EQ(img.GetBpp(), c.bpp);
    EXPECT_EQ(img.AlphaIsValid(), c.alpha);
    auto im = magickRgba(pcx);
    ASSERT_TRUE(im);
    EXPECT_EQ(maxDifference(pictureRgba(img), *im, c.alpha), 0);
    if (!c.alpha) {
        auto pil = pilRgba(pcx);
        if (pil) {
            EXPECT_EQ(maxDifference(pictureRgba(img), *pil, false), 0);
        }
    }
}

// Odd widths exercise the padding of each plane's line to an even byte count.
INSTANTIATE_TEST_SUITE_P(Variants, PcxFromMagick,
                         ::testing::Values(PcxCase{"rgb_odd", "-type TrueColor", 7, false, 24},
                                           PcxCase{"rgb_even", "-type TrueColor", 8, false, 24},
                                           PcxCase{"rgba", "-type TrueColorAlpha", 7, true, 24},
                                           PcxCase{"palette", "-type Palette", 7, false, 8},
                                           PcxCase{"sixteen", "-colors 16", 9, false, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// ImageMagick writes grey and two-colour pictures as true colour; PIL keeps their depth. PIL
// leaves the header palette of a two-colour file black, where 1 means white; ImageMagick 6
// reads such files inverted, so PIL is the reference here.
TEST(PcxFromPil, MonochromeAndGreyKeepTheirDepth) {
    if (!haveMagick() || python().empty()) GTEST_SKIP() << "ImageMagick or PIL missing";
    TempDir dir;
    const auto src = dir / "src.ppm";
    writePam(src, pattern(13, 5, false), false);
    for (const auto& [mode, bpp] : {std::pair{"1", 1u}, std::pair{"L", 8u}}) {
        SCOPED_TRACE(mode);
        const auto pcx = dir / (std::string(mode) + ".pcx");
        ASSERT_EQ(runQuietly(python() + " -c \"from PIL import Image; Image.open('" + src.string() +
                             "').convert('" + mode + "').save('" + pcx.string() + "')\""),
                  0);
        CxImage img;
        std::string reason;
        ASSERT_TRUE((reason = codecs::ReadPcx(readFile(pcx), 0, img).message()).empty()) << reason;
        EXPECT_EQ(img.GetBpp(), bpp);
        auto ref = pilRgba(pcx);
        ASSERT_TRUE(ref);
        EXPECT_EQ(maxDifference(pictureRgba(img), *ref, false), 0);
    }
}

// ---- hand-made files ----

std::vector<uint8_t> pcxHeader(uint8_t bits, uint8_t planes, uint16_t bytesPerLine, uint16_t xMin,
                               uint16_t yMin, uint16_t xMax, uint16_t yMax) {
    std::vector<uint8_t> v{0x0A, 5, 1, bits};
    le16(v, xMin);
    le16(v, yMin);
    le16(v, xMax);
    le16(v, yMax);
    le16(v, 72);
    le16(v, 72);
    for (int i = 0; i < 16; ++i) {  // header palette: entry i = (i*16, 255 - i*16, i)
        v.push_back(uint8_t(i * 16));
        v.push_back(uint8_t(255 - i * 16));
        v.push_back(uint8_t(i));
    }
    v.push_back(0);
    v.push_back(planes);
    le16(v, bytesPerLine);
    le16(v, 1);
    v.resize(128, 0);
    return v;
}

RGBQUAD headerColour(int i) {
    return MakeRgb(uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i));
}

TEST(PcxCrafted, FourPlanesOfOneBit) {
    // 3x1 picture, 4 planes of 2 bytes each. Pixel indices: 0b1111 = 15, 0b0101 = 5, 0.
    // Plane bits (MSB first): p0 = 110, p1 = 100, p2 = 110, p3 = 100.
    auto f = pcxHeader(1, 4, 2, 0, 0, 2, 0);
    // Lines: C0 00 | 80 00 | C0 00 | 80 00; bytes with both top bits set go as runs of one.
    f.insert(f.end(), {0xC1, 0xC0, 0x00, 0x80, 0xC1, 0x00, 0xC1, 0xC0, 0x00, 0x80, 0x00});
    CxImage img;
    std::string reason;
    ASSERT_TRUE((reason = codecs::ReadPcx(f, 0, img).message()).empty()) << reason;
    ASSERT_EQ(img.GetBpp(), 4u);
    EXPECT_EQ(img.GetPixelIndex(0, 0), 15);
    EXPECT_EQ(img.GetPixelIndex(1, 0), 5);
    EXPECT_EQ(img.GetPixelIndex(2, 0), 0);
    EXPECT_EQ(img.GetPaletteColor(5), headerColour(5));
    EXPECT_EQ(img.GetPaletteColor(15), headerColour(15));
}

TEST(PcxCrafted, RunsCrossPlaneAndLineBoundariesInTrueColour) {
    // 2x2, 3 planes of 2 bytes: every line is 6 bytes of 0x40, coded as one run of 12.
    auto f = pcxHeader(8, 3, 2, 0, 0, 1, 1);
    f.insert(f.end(), {0xCC, 0x40});
    CxImage img;
    std::string reason;
    ASSERT_TRUE((reason = codecs::ReadPcx(f, 0, img).message()).empty()) << reason;
    EXPECT_EQ(img.GetBpp(), 24u);
    EXPECT_EQ(img.GetPixelColor(1, 1), MakeRgb(0x40, 0x40, 0x40));
    EXPECT_EQ(img.GetPixelColor(0, 0), MakeRgb(0x40, 0x40, 0x40));
}

TEST(PcxCrafted, FourBitPackedWindowAndEightBitWithoutPalette) {
    // Window 10..12 x 20..20: three pixels wide.
    auto f = pcxHeader(4, 1, 2, 10, 20, 12, 20);
    f.insert(f.end(), {0x12, 0x30});
    CxImage img;
    std::string reason;
    ASSERT_TRUE((reason = codecs::ReadPcx(f, 0, img).message()).empty()) << reason;
    EXPECT_EQ(img.GetWidth(), 3);
    EXPECT_EQ(img.GetHeight(), 1);
    EXPECT_EQ(img.GetBpp(), 4u);
    EXPECT_EQ(img.GetPixelIndex(0, 0), 1);
    EXPECT_EQ(img.GetPixelIndex(1, 0), 2);
    EXPECT_EQ(img.GetPixelIndex(2, 0), 3);

    auto g = pcxHeader(8, 1, 2, 0, 0, 1, 1);
    g.insert(g.end(), {0x05, 0xC1, 0xFA, 0x07, 0x00});
    ASSERT_TRUE((reason = codecs::ReadPcx(g, 0, img).message()).empty()) << reason;
    EXPECT_EQ(img.GetBpp(), 8u);
    EXPECT_TRUE(img.IsGrayScale());
    EXPECT_EQ(img.GetPixelIndex(0, 1), 5);  // the top row comes first
    EXPECT_EQ(img.GetPixelIndex(1, 1), 0xFA);
    EXPECT_EQ(img.GetPixelIndex(0, 0), 7);
}

TEST(PcxCrafted, MalformedGiveEmptyPicture) {
    std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
    auto huge = pcxHeader(8, 3, 65535, 0, 0, 65534, 65534);
    huge.resize(160, 0xC1);
    cases.push_back({"65535x65535 in 160 bytes", huge});
    auto big = pcxHeader(8, 1, 4000, 0, 0, 3999, 3999);
    big.resize(2000, 0xFF);
    cases.push_back({"4000x4000 with far too little data", big});
    auto truncated = pcxHeader(8, 3, 4, 0, 0, 3, 3);
    truncated.insert(truncated.end(), {0xC9, 1, 0xC9, 2});
    cases.push_back({"rows past end of file", truncated});
    auto shortLine = pcxHeader(8, 1, 2, 0, 0, 4, 0);
    shortLine.insert(shortLine.end(), {1, 2, 3, 4, 5, 6});
    cases.push_back({"bytes per line below the width", shortLine});
    auto window = pcxHeader(8, 1, 2, 5, 0, 4, 0);
    window.insert(window.end(), {1, 2});
    cases.push_back({"window with xMax below xMin", window});
    auto depth2 = pcxHeader(2, 1, 2, 0, 0, 3, 0);
    depth2.insert(depth2.end(), {1, 2});
    cases.push_back({"2-bit CGA layout", depth2});
    auto enc = pcxHeader(8, 1, 2, 0, 0, 1, 0);
    enc[2] = 0;
    enc.insert(enc.end(), {1, 2});
    cases.push_back({"encoding 0", enc});
    cases.push_back({"header only", std::vector<uint8_t>(100, 0x0A)});
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        CxImage img;
        std::string reason;
        EXPECT_FALSE((reason = codecs::ReadPcx(bytes, 0, img).message()).empty());
        EXPECT_FALSE(reason.empty());
        expectEmpty(img);
    }
}

}  // namespace
