// SPDX-License-Identifier: GPL-2.0-or-later
// TIFF reader: ImageMagick-written files in each compression and layout, checked against
// ImageMagick's decoding; a three-page file counted and decoded page by page; resolution;
// and hand-made malformed files (a directory loop, truncation, absurd sizes).
#include <gtest/gtest.h>

#include <ostream>

#include "codec_test_support.h"
#include "imaging/codecs/codec.h"

namespace {

using namespace codectest;

struct TifCase {
    const char* name;
    const char* options;
    bool alpha;
    uint32_t bpp;
    // Lossy JPEG; CMYK; and 16-bit colour map entries that fall between two 8-bit values,
    // which decoders round differently (ImageMagick and PIL disagree there too).
    int tolerance;
};

// What a failing case prints for its parameter: its name, not its bytes.
void PrintTo(const TifCase& c, std::ostream* os) {
    *os << c.name;
}

class TifFromMagick : public ::testing::TestWithParam<TifCase> {};

TEST_P(TifFromMagick, MatchesImageMagick) {
    if (!haveMagick()) GTEST_SKIP() << "ImageMagick missing";
    const TifCase& c = GetParam();
    TempDir dir;
    const auto src = dir / "src.pam";
    const auto tif = dir / "out.tif";
    writePam(src, pattern(19, 13, c.alpha), c.alpha);
    ASSERT_EQ(runQuietly("convert " + shellQuote(src) + " " + c.options + " " + shellQuote(tif)),
              0);

    CxImage img;
    std::string reason;
    ASSERT_TRUE((reason = codecs::ReadTif(readFile(tif), 0, img).message()).empty()) << reason;
    EXPECT_EQ(img.GetBpp(), c.bpp);
    EXPECT_EQ(img.GetNumFrames(), 1);
    EXPECT_EQ(img.AlphaIsValid(), c.alpha);
    auto ref = magickRgba(tif);
    ASSERT_TRUE(ref);
    EXPECT_LE(maxDifference(pictureRgba(img), *ref, c.alpha), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, TifFromMagick,
    ::testing::Values(
        TifCase{"rgb_none", "-type TrueColor -compress None", false, 24, 0},
        TifCase{"rgb_lzw", "-type TrueColor -compress LZW", false, 24, 0},
        TifCase{"rgb_zip", "-type TrueColor -compress Zip", false, 24, 0},
        TifCase{"rgb_packbits", "-type TrueColor -compress RLE", false, 24, 0},
        TifCase{"rgb_jpeg", "-type TrueColor -compress JPEG -quality 95", false, 24, 12},
        TifCase{"rgba_unassociated", "-type TrueColorAlpha -compress LZW", true, 24, 0},
        TifCase{"palette", "-type Palette -compress LZW", false, 8, 0},
        TifCase{"palette_16", "-colors 16 -type Palette -compress None", false, 4, 1},
        TifCase{"grey", "-type Grayscale -compress Zip", false, 8, 0},
        TifCase{"grey_4bit", "-type Grayscale -depth 4 -compress None", false, 8, 0},
        TifCase{"bilevel_group4", "-type Bilevel -compress Group4", false, 1, 0},
        TifCase{"bilevel_none", "-type Bilevel -depth 1 -compress None", false, 1, 0},
        TifCase{"rgb_16bit", "-type TrueColor -depth 16 -compress None", false, 24, 0},
        TifCase{"rgb_tiled", "-type TrueColor -define tiff:tile-geometry=16x16", false, 24, 0},
        TifCase{"rgb_planar", "-type TrueColor -interlace Plane", false, 24, 0},
        TifCase{"cmyk", "-colorspace CMYK -compress None", false, 24, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TifPages, ThreePagesCountedAndEachDecoded) {
    if (!haveMagick()) GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    const int sizes[3][2] = {{5, 4}, {9, 3}, {2, 7}};
    std::string inputs;
    for (int i = 0; i < 3; ++i) {
        const auto src = dir / (std::to_string(i) + "p.ppm");
        writePam(src, pattern(sizes[i][0], sizes[i][1], false), false);
        inputs += shellQuote(src) + " ";
    }
    const auto tif = dir / "pages.tif";
    ASSERT_EQ(runQuietly("convert " + inputs + "-compress LZW " + shellQuote(tif)), 0);
    const auto bytes = readFile(tif);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        CxImage img;
        std::string reason;
        ASSERT_TRUE((reason = codecs::ReadTif(bytes, i, img).message()).empty()) << reason;
        EXPECT_EQ(img.GetNumFrames(), 3);
        EXPECT_EQ(img.GetFrame(), i);
        EXPECT_EQ(img.GetWidth(), sizes[i][0]);
        EXPECT_EQ(img.GetHeight(), sizes[i][1]);
        auto ref = magickRgba(tif, i);
        ASSERT_TRUE(ref);
        EXPECT_EQ(maxDifference(pictureRgba(img), *ref, false), 0);
    }
    CxImage past;
    std::string reason;
    EXPECT_FALSE((reason = codecs::ReadTif(bytes, 3, past).message()).empty());
    expectEmpty(past);
    EXPECT_EQ(past.GetNumFrames(), 3);
}

TEST(TifResolution, InchesAndCentimetres) {
    if (!haveMagick()) GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    const auto src = dir / "src.ppm";
    writePam(src, pattern(3, 3, false), false);
    const struct {
        const char* options;
        int x, y;
    } cases[] = {{"-units PixelsPerInch -density 300x150", 300, 150},
                 {"-units PixelsPerCentimeter -density 100", 254, 254}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const auto tif = dir / "res.tif";
        ASSERT_EQ(
            runQuietly("convert " + shellQuote(src) + " " + c.options + " " + shellQuote(tif)), 0);
        CxImage img;
        std::string reason;
        ASSERT_TRUE((reason = codecs::ReadTif(readFile(tif), 0, img).message()).empty()) << reason;
        EXPECT_EQ(img.GetXDPI(), c.x);
        EXPECT_EQ(img.GetYDPI(), c.y);
    }
}

// ---- hand-made files ----

void entry(std::vector<uint8_t>& v, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    le16(v, tag);
    le16(v, type);
    le32(v, count);
    le32(v, value);
}

// A little-endian 8-bit grey TIFF of width x height with one strip at offset 8, its IFD after
// the strip; `next` is the next-IFD offset (0 ends the chain).
std::vector<uint8_t> greyTiff(uint32_t width, uint32_t height, uint32_t stripBytes, uint32_t next) {
    std::vector<uint8_t> v{'I', 'I', 42, 0};
    const uint32_t ifd = 8 + stripBytes + (stripBytes & 1);
    le32(v, ifd);
    v.resize(ifd, 0x80);
    le16(v, 8);
    entry(v, 256, 4, 1, width);
    entry(v, 257, 4, 1, height);
    entry(v, 258, 3, 1, 8);
    entry(v, 259, 3, 1, 1);
    entry(v, 262, 3, 1, 1);
    entry(v, 273, 4, 1, 8);
    entry(v, 278, 4, 1, height);
    entry(v, 279, 4, 1, uint32_t(width) * height);
    le32(v, next);
    return v;
}

TEST(TifCrafted, PlainGreyStripDecodes) {
    const auto f = greyTiff(4, 2, 8, 0);
    CxImage img;
    std::string reason;
    ASSERT_TRUE((reason = codecs::ReadTif(f, 0, img).message()).empty()) << reason;
    EXPECT_EQ(img.GetBpp(), 8u);
    EXPECT_EQ(img.GetPixelColor(3, 1), MakeRgb(0x80, 0x80, 0x80));
}

TEST(TifCrafted, MalformedGiveEmptyPicture) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int frame;
    };
    std::vector<Case> cases;
    auto loop = greyTiff(4, 2, 8, 0);
    // Point the next-IFD offset back at the first directory.
    const uint32_t ifd = 16;
    for (int i = 0; i < 4; ++i) loop[loop.size() - 4 + i] = uint8_t(ifd >> (8 * i));
    cases.push_back({"directory loop, page 1", loop, 1});
    auto truncated = greyTiff(64, 64, 4096, 0);
    truncated.erase(truncated.begin() + 100, truncated.begin() + 4096);
    cases.push_back({"strip cut short", truncated, 0});
    cases.push_back({"65535x65535 in a tiny file", greyTiff(65535, 65535, 8, 0), 0});
    cases.push_back({"zero width", greyTiff(0, 4, 8, 0), 0});
    cases.push_back({"header only", {'I', 'I', 42, 0, 8, 0, 0, 0}, 0});
    cases.push_back({"bad magic", {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0}, 0});
    cases.push_back({"first directory past end", {'M', 'M', 0, 42, 0x7F, 0, 0, 0}, 0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CxImage img;
        std::string reason;
        EXPECT_FALSE((reason = codecs::ReadTif(c.bytes, c.frame, img).message()).empty());
        EXPECT_FALSE(reason.empty());
        expectEmpty(img);
    }
    // The loop is noticed: the chain counts as one page.
    CxImage img;
    std::string reason;
    EXPECT_TRUE((reason = codecs::ReadTif(loop, 0, img).message()).empty()) << reason;
    EXPECT_EQ(img.GetNumFrames(), 1);
}

}  // namespace

// CIELab pages turned into sRGB against the D50 white: white stays white, and colours agree
// with PIL's conversion. The ICC form (a* and b* stored with an offset of 128) is made from
// the same file by rewriting its photometric tag and samples.
TEST(TifLab, ConvertedToSrgb) {
    if (python().empty()) GTEST_SKIP() << "PIL missing";
    TempDir dir;
    const auto cielab = dir / "lab.tif";
    // Rows: white, mid grey, a red, a green, a blue, and PIL's hopper-like dark blue.
    ASSERT_TRUE(
        runTool("pil:im = Image.new('LAB', (7, 6))\n"
                "rows = [(255, 128, 128), (128, 128, 128), (128, 228, 128), (128, 28, 128), (100, "
                "150, 40), "
                "(23, 141, 98)]\n"
                "im.putdata([rows[y] for y in range(6) for x in range(7)])\n"
                "im.save('{out}')",
                cielab, cielab));
    auto bytes = readFile(cielab);
    ASSERT_EQ(pilEval(cielab, "im.tag_v2[262], im.tag_v2[259]"), "(8, 1)");
    CxImage img;
    ASSERT_TRUE(img.Load(cielab.string(), 6)) << img.GetLastError();
    ASSERT_EQ(img.GetBpp(), 24u);
    const Rgba ours = pictureRgba(img);
    EXPECT_EQ(std::vector<uint8_t>(ours.bytes.begin(), ours.bytes.begin() + 4),
              (std::vector<uint8_t>{255, 255, 255, 255}));
    const auto ref = pilRgba(cielab);
    ASSERT_TRUE(ref);
    EXPECT_LE(maxDifference(ours, *ref), 3);

    // The ICC form: photometric 9, and a*, b* offset by 128 in the (uncompressed) strip.
    const uint32_t stripOffset = std::stoul(pilEval(cielab, "im.tag_v2[273][0]"));
    auto icc = bytes;
    bool patched = false;
    for (size_t at = 8; at + 12 <= icc.size() && !patched; at += 2)
        if (icc[at] == 0x06 && icc[at + 1] == 0x01 && icc[at + 2] == 3 && icc[at + 8] == 8) {
            icc[at + 8] = 9;
            patched = true;
        }
    ASSERT_TRUE(patched);
    for (size_t i = 0; i < 7 * 6; ++i) {
        icc[stripOffset + i * 3 + 1] = uint8_t(icc[stripOffset + i * 3 + 1] + 128);
        icc[stripOffset + i * 3 + 2] = uint8_t(icc[stripOffset + i * 3 + 2] + 128);
    }
    CxImage iccImg;
    ASSERT_TRUE(iccImg.Decode(icc, 6)) << iccImg.GetLastError();
    EXPECT_EQ(pictureRgba(iccImg), ours);
}

// 16-bit CIELab as ImageMagick writes it: a grey ramp comes back as the same greys.
TEST(TifLab, SixteenBitGreys) {
    if (!haveMagick()) GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    const auto file = dir / "lab16.tif";
    ASSERT_EQ(runQuietly("convert -size 9x3 gradient:white-black -colorspace Lab -depth 16 " +
                         shellQuote(file)),
              0);
    CxImage img;
    ASSERT_TRUE(img.Load(file.string(), 6)) << img.GetLastError();
    const auto ref = magickRgba(file);
    ASSERT_TRUE(ref);
    EXPECT_LE(maxDifference(pictureRgba(img), *ref), 2);
}
