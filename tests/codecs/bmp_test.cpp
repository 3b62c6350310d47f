// SPDX-License-Identifier: GPL-2.0-or-later
// BMP reading and writing, checked against hand-made files and against PIL and ImageMagick.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ostream>

#include "codec_test_support.h"
#include "imaging/codecs/codec.h"

using namespace codectest;

namespace {

// The header fields, palette and raw pixel bytes that makeBmp turns into a file. Nothing is
// checked or corrected on the way, so a test can describe a file that contradicts itself. The
// defaults give an uncompressed 24-bit file with a 40-byte header.
struct BmpLayout {
    int32_t width = 0;
    // Negative for a file whose rows are stored top first.
    int32_t height = 0;
    uint16_t bpp = 24;
    // 0 is uncompressed, 1 is RLE8, 2 is RLE4 and 3 is BITFIELDS.
    uint32_t compression = 0;
    std::vector<std::array<uint8_t, 3>> palette;  // r, g, b
    // Copied to the file as they are, so the caller supplies the padding of each row to 4 bytes,
    // or the whole RLE stream.
    std::vector<uint8_t> pixels;
    int32_t ppm = 0;
    // Written as given, not taken from palette.size(). 0 stands for the full table of the depth,
    // so an 8-bit layout that leaves it at 0 needs 256 entries.
    uint32_t colorsUsed = 0;
    std::vector<uint32_t> masks;  // after a 40-byte header, for BITFIELDS
    // When set, makeBmp writes no compression, ppm, colorsUsed or masks, as this header has no
    // room for them.
    bool core = false;            // 12-byte OS/2 header, 3-byte palette entries
};

BmpLayout layout(int32_t width, int32_t height, uint16_t bpp = 24, uint32_t compression = 0) {
    BmpLayout s;
    s.width = width;
    s.height = height;
    s.bpp = bpp;
    s.compression = compression;
    return s;
}

// Builds everything between the file header and the pixels first, because the file size and the
// pixel offset depend on its length. For 3 x 2 pixels in 24 bits, head is 40 bytes and pixels 24,
// giving an offset of 54 and a size of 78.
std::vector<uint8_t> makeBmp(const BmpLayout& s) {
    std::vector<uint8_t> head;
    if (s.core) {
        le32(head, 12);
        le16(head, uint16_t(s.width));
        le16(head, uint16_t(s.height));
        le16(head, 1);
        le16(head, s.bpp);
    } else {
        le32(head, 40);
        le32(head, uint32_t(s.width));
        // The cast keeps the two's complement bits: a height of -2 is stored as 0xFFFFFFFE and
        // read back as -2.
        le32(head, uint32_t(s.height));
        le16(head, 1);
        le16(head, s.bpp);
        le32(head, s.compression);
        le32(head, uint32_t(s.pixels.size()));
        le32(head, uint32_t(s.ppm));
        le32(head, uint32_t(s.ppm));
        le32(head, s.colorsUsed);
        le32(head, 0);
        // The masks sit between header and palette and count in head.size(), so three of them move
        // the pixel offset from 54 to 66.
        for (uint32_t m : s.masks) le32(head, m);
    }
    for (auto& c : s.palette) {
        // The layout holds red, green, blue, but the file wants blue first. The fourth, reserved
        // byte exists only with the 40-byte header.
        head.push_back(c[2]);
        head.push_back(c[1]);
        head.push_back(c[0]);
        if (!s.core) head.push_back(0);
    }
    std::vector<uint8_t> file{'B', 'M'};
    le32(file, uint32_t(14 + head.size() + s.pixels.size()));
    le32(file, 0);
    le32(file, uint32_t(14 + head.size()));
    file.insert(file.end(), head.begin(), head.end());
    file.insert(file.end(), s.pixels.begin(), s.pixels.end());
    return file;
}

// RGBA rows, top row first, from a compact list of RGB triples.
Rgba rgbRows(int w, int h, std::initializer_list<std::array<uint8_t, 3>> px) {
    Rgba r{w, h, {}};
    for (auto& p : px) r.bytes.insert(r.bytes.end(), {p[0], p[1], p[2], 255});
    return r;
}

// Drops the result of Decode, so a caller has to check IsValid() before it looks at the pixels.
// The 1 names the BMP format.
CxImage decodeBmp(const std::vector<uint8_t>& file) {
    CxImage img;
    img.Decode(file, 1);
    return img;
}

}  // namespace

// ---- hand-made files: layouts the tools cannot be asked for ----

TEST(BmpReader, Rgb24BottomUpAndTopDownGiveTheSamePicture) {
    // 3x2 pixels: each row of 9 bytes is padded to 12.
    const std::vector<uint8_t> bottomRow = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0xEE, 0xEE, 0xEE};
    // Bytes are blue, green, red, so 10, 20, 30 is the colour {30, 20, 10}. The padding is 0xEE
    // rather than 0, so a reader that took it for pixel data would give a visibly wrong picture.
    const std::vector<uint8_t> topRow = {10, 20, 30, 40, 50, 60, 70, 80, 90, 0xEE, 0xEE, 0xEE};
    BmpLayout s = layout(3, 2);
    s.pixels = bottomRow;
    s.pixels.insert(s.pixels.end(), topRow.begin(), topRow.end());
    const Rgba expected = rgbRows(
        3, 2, {{30, 20, 10}, {60, 50, 40}, {90, 80, 70}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}});

    CxImage up = decodeBmp(makeBmp(s));
    ASSERT_TRUE(up.IsValid()) << up.GetLastError();
    EXPECT_EQ(up.GetBpp(), 24u);
    EXPECT_EQ(up.GetType(), 1);
    EXPECT_FALSE(up.AlphaIsValid());
    EXPECT_EQ(pictureRgba(up), expected);

    // The same picture stored the other way up: the sign of the height and the order of the rows
    // change together, and the expected pixels stay the same.
    s.height = -2;
    s.pixels = topRow;
    s.pixels.insert(s.pixels.end(), bottomRow.begin(), bottomRow.end());
    CxImage down = decodeBmp(makeBmp(s));
    ASSERT_TRUE(down.IsValid()) << down.GetLastError();
    EXPECT_EQ(down.GetHeight(), 2);
    EXPECT_EQ(pictureRgba(down), expected);
}

TEST(BmpReader, ResolutionComesFromPixelsPerMetre) {
    BmpLayout s = layout(1, 1);
    s.pixels = {1, 2, 3, 0};
    // 2835 pixels per metre x 0.0254 metres per inch is 72.009, which rounds to 72 dpi.
    s.ppm = 2835;
    CxImage img = decodeBmp(makeBmp(s));
    ASSERT_TRUE(img.IsValid());
    EXPECT_EQ(img.GetXDPI(), 72);
    EXPECT_EQ(img.GetYDPI(), 72);
    s.ppm = 0;  // not given: the default stays
    img = decodeBmp(makeBmp(s));
    EXPECT_EQ(img.GetXDPI(), 96);
}

TEST(BmpReader, Rle8RunsAbsoluteRunsDeltaEndOfLineAndEndOfBitmap) {
    BmpLayout s = layout(6, 4, 8, 1);
    for (int i = 0; i < 256; ++i)
        s.palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
    // Each pair is a count and an index. A count of 0 makes the next byte a command: 0 ends the
    // line, 1 ends the bitmap, 2 moves by the two bytes after it, and 3 or more starts an absolute
    // run of that length.
    s.pixels = {
        3, 7,              // row 0 (bottom): three of index 7
        0, 3, 1, 2, 3, 0,  // absolute run of 3 (odd: one pad byte)
        0, 0,              // end of line
        2, 9, 0, 2, 2, 1,  // row 1: two of 9, then move right 2 and up 1
        1, 4, 0, 0,        // row 2 from x 4: one of 4; end of line
        0, 4, 5, 6, 7, 8,  // row 3: absolute run of 4 (even: no padding)
        8, 1,              // a run past the right edge is cut there
        0, 1,              // end of bitmap
    };
    CxImage img = decodeBmp(makeBmp(s));
    ASSERT_TRUE(img.IsValid()) << img.GetLastError();
    ASSERT_EQ(img.GetBpp(), 8u);
    // Pixels the stream jumps over keep index 0. After two 9s the position is x 2, y 1, and the
    // move by (2, 1) leads to x 4, y 2, where the single 4 lands. In the last row only two of the
    // eight 1s fit.
    const uint8_t expected[4][6] = {
        {7, 7, 7, 1, 2, 3},  // y = 0, the bottom row
        {9, 9, 0, 0, 0, 0},
        {0, 0, 0, 0, 4, 0},
        {5, 6, 7, 8, 1, 1},
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
            EXPECT_EQ(img.GetBits(y)[x], expected[y][x]);
        }
    // Entry 200 is {200, 55, 100}; its three values differ, so swapped red and blue would show
    // here.
    EXPECT_EQ(img.GetPalette()[200].rgbRed, 200);
    EXPECT_EQ(img.GetPalette()[200].rgbGreen, 55);
}

TEST(BmpReader, Rle4AlternatesNibblesAndPadsAbsoluteRuns) {
    BmpLayout s = layout(5, 2, 4, 2);
    for (int i = 0; i < 16; ++i) s.palette.push_back({uint8_t(i * 16), 0, 0});
    s.pixels = {
        5, 0x12,              // bottom row: 1 2 1 2 1
        0, 0,                 // end of line
        0, 3,    0xAB, 0xC0,  // absolute run of 3 nibbles: 2 data bytes, an even count, no pad
        2, 0xF0,              // two pixels: F then 0, from the high and low nibble
        0, 1,
    };
    CxImage img = decodeBmp(makeBmp(s));
    ASSERT_TRUE(img.IsValid()) << img.GetLastError();
    ASSERT_EQ(img.GetBpp(), 4u);
    // Two pixels share a byte, the even x in the high nibble: x 2 is the high nibble of byte 1, x
    // 3 its low nibble.
    auto idx = [&](int x, int y) {
        const uint8_t b = img.GetBits(y)[x / 2];
        return (x & 1) ? (b & 15) : (b >> 4);
    };
    const int expected[2][5] = {{1, 2, 1, 2, 1}, {0xA, 0xB, 0xC, 0xF, 0x0}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(idx(x, y), expected[y][x]) << x << "," << y;
}

TEST(BmpReader, Os2CoreHeaderWithThreeBytePaletteEntries) {
    // 10 pixels of 1 bit: 2 bytes of data padded to 4.
    BmpLayout s = layout(10, 2, 1);
    s.core = true;
    s.palette = {{0, 0, 128}, {255, 255, 0}};
    // The highest bit is the leftmost pixel, so the bottom row sets x 0 and x 2 in its first byte
    // and x 9 in its second.
    s.pixels = {0b10100000, 0b01000000, 0, 0,   // bottom row
                0b00000000, 0b11000000, 0, 0};  // top row
    CxImage img = decodeBmp(makeBmp(s));
    ASSERT_TRUE(img.IsValid()) << img.GetLastError();
    ASSERT_EQ(img.GetBpp(), 1u);
    ASSERT_EQ(img.GetNumColors(), 2u);
    const Rgba got = pictureRgba(img);
    // yTop counts from the top, unlike GetBits, since pictureRgba gives the top row first. The
    // pixel (9, 1) starts at byte (1 * 10 + 9) * 4 = 76.
    auto px = [&](int x, int yTop) { return &got.bytes[(size_t(yTop) * 10 + x) * 4]; };
    EXPECT_EQ(px(0, 1)[0], 255);  // bottom row, x 0: index 1 (yellow)
    EXPECT_EQ(px(1, 1)[2], 128);  // index 0 (navy)
    EXPECT_EQ(px(9, 1)[0], 255);  // x 9: bit 1 of the second byte
    EXPECT_EQ(px(8, 0)[0], 255);  // top row
    EXPECT_EQ(px(0, 0)[0], 0);
}

TEST(BmpReader, SixteenBitPlainIs555AndBitfieldsGive565) {
    BmpLayout plain = layout(2, 1, 16);
    // Words are little-endian: 0x7C00 has the five red bits set and 0x001F the five blue ones. A
    // full channel of 31 must become 255, not 248.
    plain.pixels = {0x00, 0x7C, 0x1F, 0x00};  // red, blue in 5-5-5
    CxImage a = decodeBmp(makeBmp(plain));
    ASSERT_TRUE(a.IsValid()) << a.GetLastError();
    EXPECT_EQ(pictureRgba(a), rgbRows(2, 1, {{255, 0, 0}, {0, 0, 255}}));

    BmpLayout fields = layout(3, 1, 16, 3);
    fields.masks = {0xF800, 0x07E0, 0x001F};
    // The grey word 0x8410 holds red 16, green 32 and blue 16. Scaled to 8 bits, 16 of 31 gives
    // 132 and 32 of 63 gives 130, hence the slightly uneven grey expected below.
    fields.pixels = {0xE0, 0x07, 0x10, 0x84, 0x00, 0xF8, 0, 0};  // green, grey, red
    CxImage b = decodeBmp(makeBmp(fields));
    ASSERT_TRUE(b.IsValid()) << b.GetLastError();
    EXPECT_EQ(b.GetBpp(), 24u);
    EXPECT_FALSE(b.AlphaIsValid());
    EXPECT_EQ(pictureRgba(b), rgbRows(3, 1, {{0, 255, 0}, {132, 130, 132}, {255, 0, 0}}));
}

TEST(BmpReader, ThirtyTwoBitsGetAnAlphaPlaneOnlyWhenSomeAlphaIsSet) {
    BmpLayout s = layout(2, 1, 32);
    // The fourth byte of each pixel is alpha. When it is 0 throughout, it counts as unused; taken
    // literally, it would make the whole picture invisible.
    s.pixels = {1, 2, 3, 0, 4, 5, 6, 0};
    CxImage opaque = decodeBmp(makeBmp(s));
    ASSERT_TRUE(opaque.IsValid());
    EXPECT_EQ(opaque.GetBpp(), 24u);
    EXPECT_FALSE(opaque.AlphaIsValid());
    EXPECT_EQ(pictureRgba(opaque), rgbRows(2, 1, {{3, 2, 1}, {6, 5, 4}}));

    // Byte 7 is the alpha of the second pixel. One value other than 0 makes the whole channel
    // real, so the 0 of the first pixel now means transparent.
    s.pixels[7] = 128;
    CxImage half = decodeBmp(makeBmp(s));
    ASSERT_TRUE(half.AlphaIsValid());
    EXPECT_EQ(half.AlphaGet(0, 0), 0);
    EXPECT_EQ(half.AlphaGet(1, 0), 128);
}

// ---- files made by the tools, checked against an independent decoder ----

struct ToolCase {
    // Also the suffix of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    const char* command;  // {in} and {out} are replaced; "pil:" runs PIL, else ImageMagick
    bool alphaSource;
    // The depth of the loaded picture, not of the file: 16-bit and 32-bit files are expected as
    // 24, with any alpha in its own plane.
    uint32_t depth;
    bool alphaPlane;       // the picture must have one
    bool compareAlpha;     // and the reference's alpha must match it
    bool magickReference;  // PIL cannot read this layout (ImageMagick rounds 4-bit channels down)
    int tolerance;         // readers scale 5-bit channels slightly differently
};

// What a failing case prints for its parameter: its name, not its bytes.
void PrintTo(const ToolCase& c, std::ostream* os) {
    *os << c.name;
}

class BmpFromTools : public testing::TestWithParam<ToolCase> {};

// Both decoders read the same out.bmp, and the source picture is not compared. Colours the tool
// loses in reducing to a palette or to 16 bits therefore do not count as differences.
TEST_P(BmpFromTools, MatchesTheIndependentDecoder) {
    const ToolCase& c = GetParam();
    TempDir dir;
    const auto src = dir / (c.alphaSource ? "src.pam" : "src.ppm");
    writePam(src, pattern(7, 5, c.alphaSource), c.alphaSource);
    const auto out = dir / "out.bmp";
    ASSERT_TRUE(runTool(c.command, src, out)) << c.command;

    CxImage img;
    ASSERT_TRUE(img.Load(out.string(), 1)) << img.GetLastError();
    EXPECT_EQ(img.GetBpp(), c.depth);
    EXPECT_EQ(img.AlphaIsValid(), c.alphaPlane);
    auto ref = c.magickReference ? magickRgba(out) : pilRgba(out);
    ASSERT_TRUE(ref.has_value());
    EXPECT_LE(maxDifference(pictureRgba(img), *ref, c.compareAlpha), c.tolerance);
}

// The tolerance of 15 for ARGB4444 covers two ways of widening 4 bits: the value 15 becomes 240
// when shifted and 255 when scaled to the full range.
INSTANTIATE_TEST_SUITE_P(
    Variants, BmpFromTools,
    testing::Values(
        // name, command, alpha source, depth, alpha plane, compare alpha, ImageMagick reference,
        // tolerance
        ToolCase{"im_rgb24", "{in} BMP3:{out}", false, 24, false, false, false, 0},
        ToolCase{"im_pal8", "{in} -type Palette -compress None BMP3:{out}", false, 8, false, false,
                 false, 0},
        ToolCase{"im_rle8", "{in} -type Palette -compress RLE BMP3:{out}", false, 8, false, false,
                 false, 0},
        ToolCase{"im_pal4", "{in} -colors 16 -compress None BMP3:{out}", false, 4, false, false,
                 false, 0},
        ToolCase{"im_mono1", "{in} -monochrome BMP3:{out}", false, 1, false, false, false, 0},
        ToolCase{"im_os2_core", "{in} BMP2:{out}", false, 24, false, false, false, 0},
        ToolCase{"im_565", "{in} -define bmp:subtype=RGB565 BMP:{out}", false, 24, false, false,
                 false, 1},
        ToolCase{"im_555", "{in} -define bmp:subtype=RGB555 BMP:{out}", false, 24, false, false,
                 false, 1},
        ToolCase{"im_argb32_v5", "{in} BMP:{out}", true, 24, true, true, false, 0},
        ToolCase{"im_argb4444", "{in} -define bmp:subtype=ARGB4444 BMP:{out}", true, 24, true, true,
                 true, 15},
        ToolCase{"im_argb1555", "{in} -define bmp:subtype=ARGB1555 BMP:{out}", true, 24, true,
                 false, false, 1},
        ToolCase{"pil_grey", "pil:load('{in}').convert('L').save('{out}')", false, 8, false, false,
                 false, 0},
        ToolCase{"pil_mono", "pil:load('{in}').convert('1').save('{out}')", false, 1, false, false,
                 false, 0},
        ToolCase{"pil_palette", "pil:load('{in}').convert('P').save('{out}')", false, 8, false,
                 false, false, 0}),
    [](const testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

// ---- malformed files: each must give an empty picture, never a crash ----

struct Malformed {
    const char* name;
    std::vector<uint8_t> bytes;
};

// Nearly every case starts from a valid file and spoils one thing, so a failure points to one
// check. The patched offsets are 10 for the pixel offset, 14 header size, 18 width, 22 height, 28
// depth, 30 compression and 46 colours used.
std::vector<Malformed> malformedBmps() {
    std::vector<Malformed> cases;
    BmpLayout ok = layout(3, 2);
    ok.pixels = std::vector<uint8_t>(24, 7);
    const auto good = makeBmp(ok);
    // Overwrites bytes in a copy of base, or of the good file when base is empty. The length never
    // grows, so at plus the size of with must stay inside base.
    auto patched = [&](size_t at, std::vector<uint8_t> with, std::vector<uint8_t> base = {}) {
        if (base.empty()) base = good;
        std::copy(with.begin(), with.end(), base.begin() + at);
        return base;
    };
    auto u32 = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16),
                                    uint8_t(v >> 24)};
    };

    cases.push_back({"empty", {}});
    cases.push_back({"signature_only", {'B', 'M'}});
    cases.push_back({"file_header_only", std::vector<uint8_t>(good.begin(), good.begin() + 14)});
    cases.push_back({"header_cut", std::vector<uint8_t>(good.begin(), good.begin() + 30)});
    // 65535 x 65535 in 24 bits claimed by a 60-byte file.
    cases.push_back({"huge_claim", std::vector<uint8_t>(patched(18, u32(65535)))});
    // The second patch works on the bytes of the case just added, so both sizes are huge. They
    // claim rows of 196608 bytes, about 12.9 GB in all, which the reader has to refuse without
    // trying to allocate it.
    cases.back().bytes = patched(22, u32(65535), cases.back().bytes);
    cases.back().bytes.resize(60);
    // Each of the two rows would need 49156 bytes, while the file holds 24 bytes of pixels.
    cases.push_back({"budget_exceeded_wide", patched(18, u32(16385))});
    cases.push_back({"pixels_cut", std::vector<uint8_t>(good.begin(), good.end() - 5)});
    cases.push_back({"zero_width", patched(18, u32(0))});
    cases.push_back({"negative_width", patched(18, u32(uint32_t(-3)))});
    cases.push_back({"zero_height", patched(22, u32(0))});
    // The one negative height whose sign cannot be turned in 32 bits: 2147483648 does not fit an
    // int32_t.
    cases.push_back({"height_int_min", patched(22, u32(0x80000000u))});
    cases.push_back({"depth_7", patched(28, {7, 0})});
    cases.push_back({"depth_0", patched(28, {0, 0})});
    cases.push_back({"header_size_5", patched(14, u32(5))});
    cases.push_back({"header_size_huge", patched(14, u32(0xFFFFFFF0u))});
    cases.push_back({"compression_jpeg", patched(30, u32(4))});
    cases.push_back({"rle8_on_24_bits", patched(30, u32(1))});
    cases.push_back({"offset_past_end", patched(10, u32(100000))});

    BmpLayout pal = layout(2, 2, 8);
    pal.pixels = std::vector<uint8_t>(8, 1);
    pal.palette = {{1, 2, 3}, {4, 5, 6}};
    pal.colorsUsed = 2;
    auto palFile = makeBmp(pal);
    // At 4 bytes an entry this count overflows a 32-bit size, so a check done on the wrapped
    // product could pass.
    cases.push_back({"huge_palette", patched(46, u32(0xFFFFFFFFu), palFile)});
    // The cut at 60 leaves 6 bytes after the 54 of headers, where 256 entries need 1024.
    cases.push_back(
        {"palette_past_end",
         patched(46, u32(256), std::vector<uint8_t>(palFile.begin(), palFile.begin() + 60))});

    BmpLayout rle = layout(4, 4, 8, 1);
    // Two full rows of four, then nothing: two rows are missing and so is the end-of-bitmap mark.
    rle.pixels = {4, 1, 0, 0, 4, 2};
    rle.palette = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    rle.colorsUsed = 3;
    cases.push_back({"rle8_stream_ends_early", makeBmp(rle)});
    rle.pixels = {0, 200, 1, 2, 3};  // absolute run longer than the data
    cases.push_back({"rle8_absolute_past_end", makeBmp(rle)});
    // The format allows no top-down RLE. The stream is a plain end of bitmap, so the sign of the
    // height is what has to be refused.
    rle.height = -4;
    rle.pixels = {0, 1};
    cases.push_back({"rle8_top_down", makeBmp(rle)});
    return cases;
}

// Each file goes through ReadBmp directly, for the wording of the reason, and through Decode,
// which must also fail, leave the picture empty and set an error.
TEST(BmpReader, MalformedFilesGiveAnEmptyPicture) {
    for (const auto& c : malformedBmps()) {
        SCOPED_TRACE(c.name);
        CxImage img;
        std::string reason;
        EXPECT_FALSE((reason = codecs::ReadBmp(c.bytes, 0, img).message()).empty());
        expectEmpty(img);
        // With position 0, rfind can match only at the very start, so this tests for the prefix.
        EXPECT_EQ(reason.rfind("bmp: ", 0), 0u) << reason;
        CxImage viaDecode;
        EXPECT_FALSE(viaDecode.Decode(c.bytes, 1));
        expectEmpty(viaDecode);
        EXPECT_FALSE(viaDecode.GetLastError().empty());
    }
}

// ---- writer ----

TEST(BmpWriter, TinyPictureIsByteExact) {
    CxImage img;
    ASSERT_TRUE(img.Create(3, 2, 24));
    // Rows are in memory order, bottom row first and blue first, which is also the file's order.
    // The writer's output differs from them only by the headers and the padding.
    const uint8_t rows[2][9] = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {11, 12, 13, 14, 15, 16, 17, 18, 19}};
    for (int y = 0; y < 2; ++y) std::memcpy(img.GetBits(y), rows[y], 9);
    std::vector<uint8_t> out;
    ASSERT_TRUE(img.Encode(out, 1)) << img.GetLastError();

    std::vector<uint8_t> expected{'B', 'M'};
    le32(expected, 54 + 24);
    le32(expected, 0);
    le32(expected, 54);
    le32(expected, 40);
    le32(expected, 3);
    le32(expected, 2);
    le16(expected, 1);
    le16(expected, 24);
    le32(expected, 0);
    le32(expected, 24);
    // 96 / 0.0254 is 3779.5, rounded up.
    le32(expected, 3780);  // 96 dpi
    le32(expected, 3780);
    le32(expected, 0);
    le32(expected, 0);
    for (auto& r : rows) {
        expected.insert(expected.end(), r, r + 9);
        expected.insert(expected.end(), {0, 0, 0});
    }
    EXPECT_EQ(out, expected);
}

// A width of 13 leaves every depth with padding to write: rows of 2, 7, 13 and 39 bytes become 4,
// 8, 16 and 40.
TEST(BmpWriter, RoundTripsThroughPilAtEveryDepth) {
    TempDir dir;
    for (uint32_t depth : {1u, 4u, 8u, 24u}) {
        SCOPED_TRACE(depth);
        CxImage img;
        ASSERT_TRUE(img.Create(13, 5, depth));
        if (depth < 24)
            for (uint32_t i = 0; i < (1u << depth); ++i)
                img.SetPaletteColor(uint8_t(i),
                                    MakeRgb(uint8_t(i * 37), uint8_t(255 - i), uint8_t(i * 3)));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x) {
                // The modulo keeps the index inside the palette, which has 2, 16 or 256 entries.
                if (depth < 24)
                    img.SetPixelIndex(x, y, uint8_t((x + 3 * y) % (1u << depth)));
                else
                    img.SetPixelColor(x, y,
                                      MakeRgb(uint8_t(x * 19), uint8_t(y * 50), uint8_t(x * y)));
            }
        // 300 dpi is 11811 whole pixels per metre, and that is 299.9994 dpi on the way back, so
        // the reader has to round, not truncate, to return 300.
        img.SetXDPI(300);
        const auto file = dir / (std::to_string(depth) + "bit.bmp");
        ASSERT_TRUE(img.Save(file.string(), 1)) << img.GetLastError();
        auto ref = pilRgba(file);
        ASSERT_TRUE(ref.has_value());
        EXPECT_EQ(maxDifference(pictureRgba(img), *ref), 0);

        CxImage back;
        ASSERT_TRUE(back.Load(file.string(), 1));
        EXPECT_EQ(back.GetBpp(), depth);
        EXPECT_EQ(back.GetXDPI(), 300);
        EXPECT_EQ(pictureRgba(back), pictureRgba(img));
    }
}
