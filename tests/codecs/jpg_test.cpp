// SPDX-License-Identifier: GPL-2.0-or-later
// JPEG reading and writing, checked against PIL and ImageMagick.
#include <gtest/gtest.h>

#include <ostream>

#include "codec_test_support.h"
#include "imaging/codecs/codec.h"

using namespace codectest;

namespace {

// One row of the reader's table: the options decide how ImageMagick encodes the source, and the
// other fields say what the reader must report for the result and how far its pixels may stray
// from the reference.
struct JpegCase {
    const char* name;
    const char* options;  // ImageMagick options
    uint32_t depth;
    // A file written without a density option is expected to report 96. A density per centimetre
    // is converted and rounded: 40 * 2.54 = 101.6, hence 102 in the table.
    int xDpi;
    bool magickReference;  // PIL turns CMYK into RGB by subtraction, not as printed
    // Largest difference accepted by the comparison. 0 demands the very pixels PIL gives; only the
    // CMYK row, compared with ImageMagick, allows 2.
    int tolerance;
};

// What a failing case prints for its parameter: its name, not its bytes.
void PrintTo(const JpegCase& c, std::ostream* os) {
    *os << c.name;
}

class JpgFromMagick : public testing::TestWithParam<JpegCase> {};

TEST_P(JpgFromMagick, MatchesTheIndependentDecoder) {
    // Both tools are required for each row, even though a row uses only one as its reference:
    // ImageMagick also writes the file under test.
    if (!haveMagick() || python().empty()) GTEST_SKIP() << "ImageMagick or PIL missing";
    const JpegCase& c = GetParam();
    TempDir dir;
    const auto src = dir / "src.ppm";
    // 37 x 23 is a multiple of neither 8 nor 16, so the last blocks on the right and at the bottom
    // are only partly filled and the reader has to crop them.
    writePam(src, pattern(37, 23, false), false);
    const auto out = dir / "out.jpg";
    // The options are left unquoted so that the shell splits them into separate arguments, while
    // the paths are quoted. They stand between input and output, so they apply to the picture
    // being written.
    ASSERT_EQ(runQuietly("convert " + shellQuote(src) + " " + c.options + " " + shellQuote(out)),
              0);

    CxImage img;
    ASSERT_TRUE(img.Load(out.string(), 3)) << img.GetLastError();
    EXPECT_EQ(img.GetType(), 3);
    EXPECT_EQ(img.GetBpp(), c.depth);
    EXPECT_FALSE(img.AlphaIsValid());
    EXPECT_EQ(img.GetXDPI(), c.xDpi);
    if (c.depth == 8) {
        EXPECT_TRUE(img.IsGrayScale());
    }
    auto ref = c.magickReference ? magickRgba(out) : pilRgba(out);
    // Stops here when the tool gave no pixels, because the next line dereferences the optional.
    ASSERT_TRUE(ref.has_value());
    EXPECT_LE(maxDifference(pictureRgba(img), *ref), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, JpgFromMagick,
    testing::Values(JpegCase{"baseline_420", "-quality 80", 24, 96, false, 0},
                    JpegCase{"baseline_444", "-sampling-factor 1x1 -quality 90", 24, 96, false, 0},
                    JpegCase{"progressive", "-interlace Plane", 24, 96, false, 0},
                    JpegCase{"grey", "-colorspace Gray", 8, 96, false, 0},
                    JpegCase{"dpi_300", "-units PixelsPerInch -density 300", 24, 300, false, 0},
                    JpegCase{"dots_per_cm_40", "-units PixelsPerCentimeter -density 40", 24, 102,
                             false, 0},
                    JpegCase{"cmyk_adobe", "-colorspace CMYK", 24, 96, true, 2}),
    [](const testing::TestParamInfo<JpegCase>& info) { return std::string(info.param.name); });

// Gives the bytes of a 16 x 8 JPEG, or an empty vector when convert fails, so callers must test
// for emptiness before computing offsets in it.
std::vector<uint8_t> smallJpeg(const TempDir& dir, const char* options = "") {
    const auto src = dir / "small.ppm";
    writePam(src, pattern(16, 8, false), false);
    const auto out = dir / "small.jpg";
    if (runQuietly("convert " + shellQuote(src) + " " + options + " " + shellQuote(out)) != 0)
        return {};
    return readFile(out);
}

// Offset of the first byte after a marker's two-byte length (the marker's payload).
size_t findMarker(const std::vector<uint8_t>& f, uint8_t marker) {
    // Starts at 2 to step over the SOI marker, and i + 1 keeps the second byte in range. The 4
    // skips two marker bytes and two length bytes. This is a plain byte scan that does not walk
    // the segments, so the first matching pair counts wherever it lies.
    for (size_t i = 2; i + 1 < f.size(); ++i)
        if (f[i] == 0xFF && f[i + 1] == marker) return i + 4;
    // 0 can stand for "not found" because a real hit is at least 2 + 4 = 6.
    return 0;
}

}  // namespace

TEST(JpgReader, MalformedFilesGiveAnEmptyPicture) {
    if (!haveMagick()) GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    const auto good = smallJpeg(dir);
    ASSERT_FALSE(good.empty());
    // In a SOF0 payload the sample precision is at sof, the height at sof + 1 and sof + 2, the
    // width at sof + 3 and sof + 4, and the component count at sof + 5, high bytes first. The
    // cases below patch these offsets.
    const size_t sof = findMarker(good, 0xC0);
    ASSERT_GT(sof, 0u);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"soi_only", {0xFF, 0xD8}});
    cases.push_back({"soi_and_garbage", {0xFF, 0xD8, 0xFF, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}});
    // Keeps the precision and only the first of the two height bytes, so the file ends inside the
    // frame header.
    cases.push_back({"header_cut", std::vector<uint8_t>(good.begin(), good.begin() + sof + 2)});
    // The header stays whole and the last third of the file is dropped. The reader must refuse
    // this rather than hand back a partly decoded picture.
    cases.push_back({"scan_cut", std::vector<uint8_t>(good.begin(), good.end() - good.size() / 3)});
    auto huge = good;  // 65535 x 65535 claimed by a file of a few hundred bytes
    huge[sof + 1] = huge[sof + 2] = huge[sof + 3] = huge[sof + 4] = 0xFF;
    cases.push_back({"huge_claim", huge});
    auto wide = good;  // 16385 x 8: one past the side limit
    // High byte first: 0x40 * 256 + 0x01 = 16385. The height keeps its 8 rows, so only the width
    // is out of bounds.
    wide[sof + 3] = 0x40;
    wide[sof + 4] = 0x01;
    cases.push_back({"wider_than_the_limit", wide});
    auto noData = good;  // 4000 x 4000 within the budget, but a few hundred bytes cannot hold it
    // 0x0F * 256 + 0xA0 = 3840 + 160 = 4000, written to height and width alike.
    noData[sof + 1] = noData[sof + 3] = 0x0F;
    noData[sof + 2] = noData[sof + 4] = 0xA0;
    cases.push_back({"size_without_the_data", noData});
    auto zero = good;
    // JPEG allows a height of 0 in the frame header when a later DNL marker supplies it; this
    // reader is expected to refuse it.
    zero[sof + 1] = zero[sof + 2] = 0;
    cases.push_back({"zero_height", zero});
    auto comps = good;
    comps[sof + 5] = 2;  // two components: neither grey nor colour
    cases.push_back({"two_components", comps});

    // Each file goes in twice, straight to the codec and through CxImage::Decode, and must leave
    // the picture empty both ways.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CxImage img;
        std::string reason;
        // A non-empty message means failure. Assigning it inside the check keeps the text for the
        // prefix test below.
        EXPECT_FALSE((reason = codecs::ReadJpg(c.bytes, 0, img).message()).empty());
        expectEmpty(img);
        // rfind with position 0 can only match at the start, so this checks that the message
        // begins with the codec's prefix.
        EXPECT_EQ(reason.rfind("jpg: ", 0), 0u) << reason;
        CxImage viaDecode;
        EXPECT_FALSE(viaDecode.Decode(c.bytes, 3));
        expectEmpty(viaDecode);
    }
    // The loop accepts any failure. These two files must also fail for the right reason: one for
    // its side length, the other for having too little data for the size it claims.
    CxImage img;
    std::string reason;
    EXPECT_FALSE((reason = codecs::ReadJpg(wide, 0, img).message()).empty());
    EXPECT_NE(reason.find("out of range"), std::string::npos) << reason;
    EXPECT_FALSE((reason = codecs::ReadJpg(noData, 0, img).message()).empty());
    EXPECT_NE(reason.find("too short"), std::string::npos) << reason;
}

TEST(JpgWriter, WritesBaselineJfifAtQuality75WithTheDensity) {
    if (python().empty()) GTEST_SKIP() << "PIL missing";
    TempDir dir;
    CxImage img;
    ASSERT_TRUE(img.Create(40, 30, 24));
    // The factors keep the products within a byte: 39 * 6 = 234 and 29 * 8 = 232. The slow ramps
    // lose little in compression, which suits the bound of 12 below.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            img.SetPixelColor(x, y, MakeRgb(uint8_t(x * 6), uint8_t(y * 8), 128));
    // Two different values, so that exchanging the axes would show in the density PIL reports.
    img.SetXDPI(300);
    img.SetYDPI(150);
    const auto file = dir / "out.jpg";
    ASSERT_TRUE(img.Save(file.string(), 3)) << img.GetLastError();

    EXPECT_EQ(pilEval(file, "im.format, im.mode, im.size"), "('JPEG', 'RGB', (40, 30))");
    EXPECT_EQ(pilEval(file, "im.info.get('dpi'), im.info.get('jfif_unit')"), "((300, 150), 1)");
    EXPECT_EQ(pilEval(file, "'jfif' in im.info, 'progressive' in im.info"), "(True, False)");
    // The standard luminance table (16, 11, 10, ...) halved for quality 75.
    EXPECT_EQ(pilEval(file, "list(im.quantization[0][:3])"), "[8, 6, 5]");
    // Baseline: a SOF0 marker.
    const auto bytes = readFile(file);
    EXPECT_GT(findMarker(bytes, 0xC0), 0u);
    auto ref = pilRgba(file);
    ASSERT_TRUE(ref.has_value());
    EXPECT_LE(maxDifference(pictureRgba(img), *ref), 12);

    // Quality 95 scales the standard table by 200 - 2 * 95 = 10 percent, rounded: (16 * 10 + 50) /
    // 100 = 2 and (11 * 10 + 50) / 100 = 1. At 75 the scale is 50 percent, which gave 8 for the
    // first entry.
    img.SetJpegQuality(95);
    ASSERT_TRUE(img.Save(file.string(), 3));
    EXPECT_EQ(pilEval(file, "list(im.quantization[0][:3])"), "[2, 1, 1]");
}

TEST(JpgWriter, GreyPalettesGiveOneComponentOtherPalettesThree) {
    if (python().empty()) GTEST_SKIP() << "PIL missing";
    TempDir dir;
    CxImage grey;
    ASSERT_TRUE(grey.Create(16, 16, 8));
    // With this palette an index is also its brightness, so the indices below, 0 to 240 in steps
    // of 16, form a grey ramp.
    grey.SetGrayPalette();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) grey.SetPixelIndex(x, y, uint8_t(x * 16));
    const auto g = dir / "grey.jpg";
    ASSERT_TRUE(grey.Save(g.string(), 3));
    EXPECT_EQ(pilEval(g, "im.mode"), "L");
    auto ref = pilRgba(g);
    ASSERT_TRUE(ref.has_value());
    EXPECT_LE(maxDifference(pictureRgba(grey), *ref), 6);

    CxImage colour;
    // Four bits per pixel give exactly the 16 palette entries filled below, and each column uses
    // its own entry. The colour thus changes at every pixel, and the bound is 40 instead of the 6
    // used for grey.
    ASSERT_TRUE(colour.Create(16, 16, 4));
    for (int i = 0; i < 16; ++i)
        colour.SetPaletteColor(uint8_t(i), MakeRgb(uint8_t(i * 16), 0, uint8_t(255 - i * 16)));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) colour.SetPixelIndex(x, y, uint8_t(x));
    const auto c = dir / "colour.jpg";
    ASSERT_TRUE(colour.Save(c.string(), 3));
    EXPECT_EQ(pilEval(c, "im.mode"), "RGB");
    ref = pilRgba(c);
    ASSERT_TRUE(ref.has_value());
    EXPECT_LE(maxDifference(pictureRgba(colour), *ref), 40);

    // Our own reader gives the grey picture back as 8 bits with a grey palette.
    CxImage back;
    ASSERT_TRUE(back.Load(g.string(), 3));
    EXPECT_EQ(back.GetBpp(), 8u);
    EXPECT_TRUE(back.IsGrayScale());
}
