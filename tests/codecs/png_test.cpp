// SPDX-License-Identifier: GPL-2.0-or-later
// PNG reading: every colour type and bit depth the tools write, against PIL or ImageMagick.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <ostream>
#include <string>

#include "codec_test_support.h"
#include "imaging/codecs/codec.h"

using namespace codectest;

namespace {

// One row of the table below: how a tool makes the PNG, what the file's header must then say, and
// what the decoded picture must look like. A command starting with "pil:" is Python run against
// PIL; the others are ImageMagick arguments.
struct PngCase {
    const char* name;
    const char* command;
    bool alphaSource;
    int fileBitDepth;  // IHDR, to be sure the tool made the variant meant
    int fileColorType;
    int fileInterlace;
    // Not always the depth in the file: 2-bit files become 4-bit pictures, 16-bit grey becomes 8,
    // and RGBA becomes 24 with its alpha kept in a separate plane.
    uint32_t depth;  // of our picture
    // Can be true when alphaSource is false: the *_trns rows get their transparency from the save
    // option, not from the source pixels.
    bool alphaPlane;
    bool magickReference;  // PIL cannot turn 16-bit grey into RGBA
    // Largest difference allowed per channel: 1 where 16-bit samples are reduced to 8 bits, since
    // two decoders may round differently, and 0 elsewhere.
    int tolerance;
};

// What a failing case prints for its parameter: its name, not its bytes.
void PrintTo(const PngCase& c, std::ostream* os) {
    *os << c.name;
}

class PngFromTools : public testing::TestWithParam<PngCase> {};

TEST_P(PngFromTools, MatchesTheIndependentDecoder) {
    const PngCase& c = GetParam();
    TempDir dir;
    const auto src = dir / (c.alphaSource ? "src.pam" : "src.ppm");
    writePam(src, pattern(7, 5, c.alphaSource), c.alphaSource);
    const auto out = dir / "out.png";
    ASSERT_TRUE(runTool(c.command, src, out)) << c.command;
    const auto bytes = readFile(out);
    // Guards the fixed offsets read below, the highest of which is 28.
    ASSERT_GT(bytes.size(), 29u);
    // IHDR's data starts at 16, after the 8-byte signature, the length and the type. Width and
    // height take 16 to 23, so depth is at 24, colour type at 25 and interlace at 28.
    ASSERT_EQ(bytes[24], c.fileBitDepth);
    ASSERT_EQ(bytes[25], c.fileColorType);
    ASSERT_EQ(bytes[28], c.fileInterlace);

    CxImage img;
    ASSERT_TRUE(img.Decode(bytes, 4)) << img.GetLastError();
    EXPECT_EQ(img.GetType(), 4);
    EXPECT_EQ(img.GetBpp(), c.depth);
    EXPECT_EQ(img.AlphaIsValid(), c.alphaPlane);
    if (c.depth <= 8) {
        // The palette has the full size for the picture's depth, whatever the file uses: a 2-bit
        // file kept at depth 4 must report 16 colours.
        EXPECT_EQ(img.GetNumColors(), 1u << c.depth);
    }
    auto ref = c.magickReference ? magickRgba(out) : pilRgba(out);
    ASSERT_TRUE(ref.has_value());
    EXPECT_LE(maxDifference(pictureRgba(img), *ref), c.tolerance);
}

// Joined to the string literal that follows it, so it has to come first for "pil:" to open the
// command, and its closing semicolon lets the next statement follow.
#define PIL_RGB "pil:im=load('{in}').convert('RGB'); "
INSTANTIATE_TEST_SUITE_P(
    Variants, PngFromTools,
    testing::Values(
        // name, command, alpha source, IHDR depth, colour type, interlace, our depth, alpha plane,
        // ImageMagick reference, tolerance
        PngCase{"rgb8", PIL_RGB "im.save('{out}')", false, 8, 2, 0, 24, false, false, 0},
        PngCase{"rgba8", "pil:load('{in}').save('{out}')", true, 8, 6, 0, 24, true, false, 0},
        PngCase{"grey8", PIL_RGB "im.convert('L').save('{out}')", false, 8, 0, 0, 8, false, false,
                0},
        PngCase{"grey_alpha8", "pil:load('{in}').convert('LA').save('{out}')", true, 8, 4, 0, 8,
                true, false, 0},
        PngCase{"grey1", PIL_RGB "im.convert('1').save('{out}')", false, 1, 0, 0, 1, false, false,
                0},
        PngCase{"grey2",
                "{in} -colorspace Gray -define png:color-type=0 -define png:bit-depth=2 {out}",
                false, 2, 0, 0, 4, false, false, 0},
        PngCase{"grey4",
                "{in} -colorspace Gray -define png:color-type=0 -define png:bit-depth=4 {out}",
                false, 4, 0, 0, 4, false, false, 0},
        PngCase{"grey16",
                "{in} -colorspace Gray -define png:bit-depth=16 -define png:color-type=0 {out}",
                false, 16, 0, 0, 8, false, true, 1},
        PngCase{"palette8", PIL_RGB "im.convert('P').save('{out}')", false, 8, 3, 0, 8, false,
                false, 0},
        PngCase{"palette4",
                PIL_RGB "im.convert('P', palette=Image.ADAPTIVE, colors=16).save('{out}', bits=4)",
                false, 4, 3, 0, 4, false, false, 0},
        PngCase{"palette2",
                PIL_RGB "im.convert('P', palette=Image.ADAPTIVE, colors=4).save('{out}', bits=2)",
                false, 2, 3, 0, 4, false, false, 0},
        PngCase{"palette_trns", PIL_RGB "im.convert('P').save('{out}', transparency=0)", false, 8,
                3, 0, 8, true, false, 0},
        PngCase{"grey_trns", PIL_RGB "im.convert('L').save('{out}', transparency=0)", false, 8, 0,
                0, 8, true, false, 0},
        PngCase{"rgb_trns", PIL_RGB "im.save('{out}', transparency=(0, 0, 0))", false, 8, 2, 0, 24,
                true, false, 0},
        PngCase{"rgb16", "{in} PNG48:{out}", false, 16, 2, 0, 24, false, true, 1},
        PngCase{"rgba16", "{in} PNG64:{out}", true, 16, 6, 0, 24, true, true, 1},
        PngCase{"interlaced_rgb", "{in} -interlace PNG PNG24:{out}", false, 8, 2, 1, 24, false,
                false, 0},
        PngCase{"interlaced_rgba", "{in} -interlace PNG PNG32:{out}", true, 8, 6, 1, 24, true,
                false, 0},
        PngCase{"interlaced_palette", "{in} -type Palette -interlace PNG PNG8:{out}", false, 8, 3,
                1, 8, false, false, 0},
        PngCase{"interlaced_grey1", "{in} -monochrome -interlace PNG {out}", false, 1, 0, 1, 1,
                false, false, 0}),
    [](const testing::TestParamInfo<PngCase>& info) { return std::string(info.param.name); });

// Chunk helpers for hand-made files.
void putChunk(std::vector<uint8_t>& f, const char* type, const std::vector<uint8_t>& data) {
    // PNG integers are big-endian, so the high byte goes first: 13 becomes 00 00 00 0D.
    auto be32 = [&](uint32_t v) {
        for (int i = 3; i >= 0; --i) f.push_back(uint8_t(v >> (8 * i)));
    };
    // The length counts the data alone, without the type or the CRC.
    be32(uint32_t(data.size()));
    // Taken after the length because the CRC covers only type and data. It is an index, not a
    // pointer, since the inserts below may reallocate the vector.
    const size_t start = f.size();
    f.insert(f.end(), type, type + 4);
    f.insert(f.end(), data.begin(), data.end());
    be32(uint32_t(crc32(0, f.data() + start, uInt(f.size() - start))));
}

// Builds the 13 data bytes of IHDR. Values are not checked, so that the malformed cases can ask
// for a zero width or a depth of 3.
std::vector<uint8_t> ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t type) {
    std::vector<uint8_t> d;
    for (uint32_t v : {w, h})
        for (int i = 3; i >= 0; --i) d.push_back(uint8_t(v >> (8 * i)));
    d.insert(d.end(), {depth, type, 0, 0, 0});
    return d;
}

// Wraps raw rows, each led by its filter byte, into a PNG with one IDAT. The size of raw is not
// compared with w and h, which lets a test claim more rows than it supplies.
std::vector<uint8_t> pngFile(uint32_t w, uint32_t h, uint8_t depth, uint8_t type,
                             const std::vector<uint8_t>& raw, bool withEnd = true) {
    std::vector<uint8_t> f{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    putChunk(f, "IHDR", ihdr(w, h, depth, type));
    // Goes in as the capacity of the buffer and comes back from compress as the bytes really
    // written, hence the second resize.
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> z(size);
    compress(z.data(), &size, raw.data(), uLong(raw.size()));
    z.resize(size);
    putChunk(f, "IDAT", z);
    if (withEnd) putChunk(f, "IEND", {});
    return f;
}

}  // namespace

// pHYs stores whole pixels per metre: 300 dpi is about 11811.02, stored as 11811, which converts
// back to 299.9994, so the reader must round rather than truncate. Unequal values also reveal
// swapped axes.
TEST(PngReader, ResolutionFromPhys) {
    TempDir dir;
    const auto src = dir / "src.ppm";
    writePam(src, pattern(4, 4, false), false);
    const auto out = dir / "dpi.png";
    ASSERT_TRUE(runTool("pil:load('{in}').save('{out}', dpi=(300, 150))", src, out));
    CxImage img;
    ASSERT_TRUE(img.Load(out.string(), 4)) << img.GetLastError();
    EXPECT_EQ(img.GetXDPI(), 300);
    EXPECT_EQ(img.GetYDPI(), 150);
}

TEST(PngReader, HandMadeGreyRowsLandBottomUp) {
    // 3 x 2 grey, filter byte 0 on each row: top row 10 20 30, bottom row 40 50 60.
    const auto file = pngFile(3, 2, 8, 0, {0, 10, 20, 30, 0, 40, 50, 60});
    CxImage img;
    ASSERT_TRUE(img.Decode(file, 4)) << img.GetLastError();
    ASSERT_EQ(img.GetBpp(), 8u);
    // GetBits counts rows from the bottom, so row 0 starts with 40 and row 1 ends with 30.
    EXPECT_EQ(img.GetBits(0)[0], 40);
    EXPECT_EQ(img.GetBits(1)[2], 30);
    EXPECT_TRUE(img.IsGrayScale());
}

TEST(PngReader, MalformedFilesGiveAnEmptyPicture) {
    const std::vector<uint8_t> rows{0, 10, 20, 30, 0, 40, 50, 60};
    const auto good = pngFile(3, 2, 8, 0, rows);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"signature_only", std::vector<uint8_t>(good.begin(), good.begin() + 8)});
    // Stops after the width field, inside IHDR's data.
    cases.push_back({"ihdr_cut", std::vector<uint8_t>(good.begin(), good.begin() + 20)});
    // 33 is the signature plus the whole IHDR chunk: 8 + 4 + 4 + 13 + 4.
    cases.push_back({"no_idat", std::vector<uint8_t>(good.begin(), good.begin() + 33)});
    // IEND takes 12 bytes, so removing 16 also drops the CRC of IDAT while its compressed data
    // stays complete.
    cases.push_back({"idat_cut", std::vector<uint8_t>(good.begin(), good.end() - 16)});
    auto badCrc = good;
    badCrc[29] ^= 0xFF;  // IHDR's CRC
    cases.push_back({"ihdr_crc", badCrc});
    cases.push_back({"huge_claim", pngFile(65535, 65535, 8, 2, rows)});
    cases.push_back({"over_pixel_budget", pngFile(16384, 16384, 8, 0, rows)});
    cases.push_back({"too_little_data_for_size", pngFile(16000, 8000, 8, 2, rows)});
    cases.push_back({"zero_width", pngFile(0, 2, 8, 0, rows)});
    cases.push_back({"bad_depth", pngFile(3, 2, 3, 0, rows)});
    cases.push_back({"bad_colour_type", pngFile(3, 2, 8, 5, rows)});
    cases.push_back({"palette_missing", pngFile(3, 2, 8, 3, rows)});
    // Four rows of 1 + 3 bytes need 16 bytes, but the stream inflates to 8.
    cases.push_back({"too_few_rows", pngFile(3, 4, 8, 0, rows)});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CxImage img;
        std::string reason;
        EXPECT_FALSE((reason = codecs::ReadPng(c.bytes, 0, img).message()).empty());
        expectEmpty(img);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(reason.rfind("png: ", 0), 0u) << reason;
        CxImage viaDecode;
        EXPECT_FALSE(viaDecode.Decode(c.bytes, 4));
        expectEmpty(viaDecode);
    }
}

// A short file whose text chunk claims a gigabyte: libpng would size (and clear) a buffer from
// the claim before reading it. The decode fails on the missing bytes without ever touching
// that much memory, which the child's peak resident size shows.
TEST(PngReader, AChunkLengthLargerThanTheFileCostsNoMemory) {
    const std::vector<uint8_t> rows{0, 10, 20, 30, 0, 40, 50, 60};
    std::vector<uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    putChunk(file, "IHDR", ihdr(3, 2, 8, 0));
    // 0x3F4F4A89 is still below PNG's limit of 2^31 - 1, so the length is not invalid by itself.
    for (uint8_t b : {0x3F, 0x4F, 0x4A, 0x89}) file.push_back(b);  // length: about 1 GB
    // The first four letters are the chunk type; "create" already counts as its data.
    for (char c : std::string("tEXtcreate")) file.push_back(uint8_t(c));
    const auto rest = pngFile(3, 2, 8, 0, rows);
    // Skips the signature and IHDR, which are already written. The IDAT and IEND appended here
    // fall inside the length the text chunk claims.
    file.insert(file.end(), rest.begin() + 33, rest.end());

    // Peak resident size never falls within a process, so the decode is measured in a child, apart
    // from peaks reached later or in other tests.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports only through its exit code, 0 for success, and leaves by _exit so that it
    // never returns into the test runner.
    if (child == 0) {
        CxImage img;
        const bool decoded = img.Decode(file, 4);
        rusage usage{};
        // Read after the decode so that the peak includes it. The limit of 400 * 1024 kilobytes is
        // 400 MB, well under the claimed gigabyte.
        getrusage(RUSAGE_SELF, &usage);
        // ru_maxrss is in kilobytes; the sanitizers' own memory stays far below this.
        _exit(!decoded && !img.IsValid() && usage.ru_maxrss < 400 * 1024 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // False if a signal ended the child, so a crash is told apart from a failed check.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
