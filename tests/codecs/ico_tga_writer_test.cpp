// SPDX-License-Identifier: GPL-2.0-or-later
// The icon and TGA writers: byte layouts of tiny pictures, and files read back by PIL (and
// ImageMagick for icons).
#include <gtest/gtest.h>

#include <cstring>

#include "codec_test_support.h"
#include "imaging/codecs/codec.h"

using namespace codectest;

namespace {

// Reads two bytes, low byte first, with no bounds check. The caller must have checked the size of
// the buffer beforehand, as the layout test does with ASSERT_EQ.
uint16_t u16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | (b[at + 1] << 8));
}
// Each byte is widened to unsigned before the shift, because a top byte of 0x80 or more shifted by
// 24 as an int would reach the sign bit.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
           (uint32_t(b[at + 3]) << 24);
}

// 3 x 2, 8 bits: indices 0..5 with index i coloured (i*40, 255-i*40, i).
CxImage tiny8() {
    CxImage img;
    img.Create(3, 2, 8);
    for (int i = 0; i < 256; ++i)
        img.SetPaletteColor(uint8_t(i),
                            MakeRgb(uint8_t(i * 40), uint8_t(255 - i * 40), uint8_t(i)));
    // Row 0 is the bottom row, so indices 0, 1, 2 lie below 3, 4, 5. The layout test relies on
    // this order for both the pixel bytes and the mask.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) img.SetPixelIndex(x, y, uint8_t(y * 3 + x));
    return img;
}

}  // namespace

// Checks the encoded bytes field by field at fixed offsets: header at 0, directory entry at 6,
// bitmap header at 22, palette at 62 and pixel rows at 1086. The size is asserted first because
// the later checks index straight into the buffer.
TEST(IcoWriter, TinyIconLayout) {
    CxImage img = tiny8();
    img.SetTransIndex(4);  // the middle pixel of the top row
    std::vector<uint8_t> out;
    ASSERT_TRUE(img.Encode(out, 5)) << img.GetLastError();

    // Three 8-bit pixels take 3 bytes and three mask bits take 1, and both are padded to 4 bytes
    // per row. The resource is therefore 40 + 1024 + 8 + 8 = 1080 bytes and the file 1102. The
    // palette is written with all 256 entries although the picture uses six.
    const uint32_t xorBytes = 4 * 2, andBytes = 4 * 2;
    const uint32_t resource = 40 + 1024 + xorBytes + andBytes;
    ASSERT_EQ(out.size(), 22 + resource);
    const std::vector<uint8_t> header{0, 0, 1, 0, 1, 0};
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 6), header);
    // Directory entry: width, height, colour count 0, reserved 0, planes 0, 8 bits, size,
    // offset 22.
    EXPECT_EQ(out[6], 3);
    EXPECT_EQ(out[7], 2);
    EXPECT_EQ(out[8], 0);
    EXPECT_EQ(out[9], 0);
    EXPECT_EQ(u16(out, 10), 0);
    EXPECT_EQ(u16(out, 12), 8);
    EXPECT_EQ(u32(out, 14), resource);
    EXPECT_EQ(u32(out, 18), 22u);
    // The bitmap header: doubled height, 8 bits, no compression.
    EXPECT_EQ(u32(out, 22), 40u);
    EXPECT_EQ(u32(out, 26), 3u);
    // Twice the picture's height, because the mask rows are counted too; the directory above holds
    // the plain 2.
    EXPECT_EQ(u32(out, 30), 4u);
    EXPECT_EQ(u16(out, 34), 1);
    EXPECT_EQ(u16(out, 36), 8);
    EXPECT_EQ(u32(out, 38), 0u);
    // Palette entry 5, then the rows bottom first, then the mask.
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 62 + 20, out.begin() + 62 + 24),
              (std::vector<uint8_t>{5, 55, 200, 0}));
    const size_t rows = 62 + 1024;
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + rows, out.begin() + rows + 8),
              (std::vector<uint8_t>{0, 1, 2, 0, 3, 4, 5, 0}));
    // The bottom mask row is empty. In the top row, index 4 sits at x = 1, the second bit from the
    // left, which gives 0x40.
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + rows + 8, out.end()),
              (std::vector<uint8_t>{0, 0, 0, 0, 0x40, 0, 0, 0}));
}

TEST(IcoWriter, MaskFromTheAlphaPlaneAndReadBackByPilAndImageMagick) {
    TempDir dir;
    CxImage img;
    ASSERT_TRUE(img.Create(13, 7, 8));
    for (int i = 0; i < 256; ++i)
        img.SetPaletteColor(uint8_t(i), MakeRgb(uint8_t(i), uint8_t(i * 3), uint8_t(255 - i)));
    ASSERT_TRUE(img.AlphaCreate());
    // Alpha is set to 0 or 255 and nothing between, since a one-bit mask could not bring back a
    // partial value. At 13 pixels wide, both the pixel rows and the mask rows need padding, so a
    // wrong row length would shift the rows read back.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) {
            img.SetPixelIndex(x, y, uint8_t(x * 19 + y));
            img.AlphaSet(x, y, (x + y) % 3 == 0 ? 0 : 255);
        }
    const auto file = dir / "alpha.ico";
    ASSERT_TRUE(img.Save(file.string(), 5)) << img.GetLastError();

    Rgba expected = pictureRgba(img);
    for (size_t i = 0; i < expected.bytes.size(); i += 4)
        if (expected.bytes[i + 3] == 0)
            expected.bytes[i] = expected.bytes[i + 1] = expected.bytes[i + 2] = 0;
    auto pil = pilRgba(file);
    ASSERT_TRUE(pil.has_value());
    // PIL gives transparent pixels their colour; only compare what it shows as opaque, and the
    // mask.
    ASSERT_EQ(pil->bytes.size(), expected.bytes.size());
    // Alpha must match at every pixel, and colour is compared where the pixel is opaque. The
    // number printed on failure is the pixel index, four bytes per pixel.
    for (size_t i = 0; i < expected.bytes.size(); i += 4) {
        ASSERT_EQ(pil->bytes[i + 3], expected.bytes[i + 3]) << i / 4;
        if (expected.bytes[i + 3]) {
            ASSERT_EQ(std::memcmp(&pil->bytes[i], &expected.bytes[i], 3), 0) << i / 4;
        }
    }
    auto im = magickRgba(file);
    ASSERT_TRUE(im.has_value());
    for (size_t i = 0; i < expected.bytes.size(); i += 4) {
        ASSERT_EQ(im->bytes[i + 3], expected.bytes[i + 3]) << i / 4;
        if (expected.bytes[i + 3]) {
            ASSERT_EQ(std::memcmp(&im->bytes[i], &expected.bytes[i], 3), 0) << i / 4;
        }
    }
}

// A 4-bit picture can become 8-bit with its colours unchanged, so it is compared with itself. A
// 24-bit picture has to be reduced, so it is compared with a copy put through DecreaseBpp.
TEST(IcoWriter, OtherDepthsBecomeEightBitIcons) {
    TempDir dir;
    CxImage four;
    ASSERT_TRUE(four.Create(5, 4, 4));
    for (int i = 0; i < 16; ++i) four.SetPaletteColor(uint8_t(i), MakeRgb(uint8_t(i * 16), 0, 0));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) four.SetPixelIndex(x, y, uint8_t(x + y));
    const auto f4 = dir / "four.ico";
    ASSERT_TRUE(four.Save(f4.string(), 5)) << four.GetLastError();
    // Byte 12 is the low byte of the bit count in the directory entry.
    EXPECT_EQ(readFile(f4)[12], 8);
    auto ref = pilRgba(f4);
    ASSERT_TRUE(ref.has_value());
    EXPECT_EQ(maxDifference(pictureRgba(four), *ref), 0);

    CxImage rgb;
    ASSERT_TRUE(rgb.Create(6, 6, 24));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            rgb.SetPixelColor(x, y, MakeRgb(uint8_t(x * 50), uint8_t(y * 50), 0));
    const auto f24 = dir / "rgb.ico";
    ASSERT_TRUE(rgb.Save(f24.string(), 5)) << rgb.GetLastError();
    CxImage reduced;
    reduced.Copy(rgb);
    // The writer must give the same result as this call with the same arguments. If its reduction
    // changes, this reference has to change with it.
    ASSERT_TRUE(reduced.DecreaseBpp(8, true));
    ref = pilRgba(f24);
    ASSERT_TRUE(ref.has_value());
    EXPECT_EQ(maxDifference(pictureRgba(reduced), *ref), 0);
}

// The limit applies to width and height separately, so the cases exceed it in one, then the other,
// then both. The error text has to mention the number 255.
TEST(IcoWriter, MoreThan255PixelsIsAFailureAndWritesNothing) {
    TempDir dir;
    for (auto [w, h] : {std::pair{256, 10}, std::pair{10, 256}, std::pair{300, 300}}) {
        SCOPED_TRACE(w * 1000 + h);
        CxImage img;
        ASSERT_TRUE(img.Create(uint32_t(w), uint32_t(h), 8));
        const auto file = dir / "big.ico";
        EXPECT_FALSE(img.Save(file.string(), 5));
        // The refusal has to come before the file is created, or an empty or partial icon would be
        // left on disk.
        EXPECT_FALSE(fs::exists(file));
        EXPECT_NE(img.GetLastError().find("255"), std::string::npos) << img.GetLastError();
    }
    // 255 is the largest size the writer accepts and still fits the directory's single byte. The
    // icon reader takes 0 there as 256, but the writer does not use that form.
    CxImage edge;
    ASSERT_TRUE(edge.Create(255, 255, 8));
    std::vector<uint8_t> out;
    EXPECT_TRUE(edge.Encode(out, 5));
    EXPECT_EQ(out[6], 255);
}

TEST(TgaWriter, TinyPictureLayout) {
    CxImage img;
    ASSERT_TRUE(img.Create(3, 2, 24));
    const uint8_t rows[2][9] = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {11, 12, 13, 14, 15, 16, 17, 18, 19}};
    // Copies the nine pixel bytes straight into each row, in the stored order blue, green, red.
    // Any padding at the end of a row is left alone and must not appear in the output.
    for (int y = 0; y < 2; ++y) std::memcpy(img.GetBits(y), rows[y], 9);
    std::vector<uint8_t> out;
    ASSERT_TRUE(img.Encode(out, 7)) << img.GetLastError();
    // The 18-byte header: type 2 is uncompressed true colour, followed by an empty colour map
    // description and a zero origin, then width 3, height 2, 24 bits and a zero descriptor.
    std::vector<uint8_t> expected{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 24, 0};
    for (auto& r : rows) expected.insert(expected.end(), r, r + 9);  // bottom row first, no padding
    EXPECT_EQ(out, expected);

    ASSERT_TRUE(img.AlphaCreate());
    // These are the first and last pixels in file order, so the checks at both ends of the data
    // show that alpha follows each colour and that rows run from bottom to top.
    img.AlphaSet(0, 0, 10);
    img.AlphaSet(2, 1, 20);
    ASSERT_TRUE(img.Encode(out, 7));
    // Six pixels of four bytes follow the header. The exact size also shows that Encode replaces
    // what the vector held from the first call.
    ASSERT_EQ(out.size(), 18u + 24);
    EXPECT_EQ(out[16], 32);
    EXPECT_EQ(out[17], 8);  // eight alpha bits, origin lower left
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 18, out.begin() + 22),
              (std::vector<uint8_t>{1, 2, 3, 10}));
    EXPECT_EQ(std::vector<uint8_t>(out.end() - 4, out.end()),
              (std::vector<uint8_t>{17, 18, 19, 20}));
}

// ImageMagick 6 is no reference here: it takes the rows of a lower-left TGA as top-down.
TEST(TgaWriter, ReadBackByPil) {
    TempDir dir;
    struct Case {
        const char* name;
        uint32_t depth;
        bool alpha;
    };
    // The two palette pictures are expected back as RGB, so the writer has to expand indices to
    // colours. At 11 pixels wide a 24-bit row is 33 bytes, not a multiple of four, so padding left
    // in the file would shift the following rows.
    for (const Case& c : {Case{"rgb", 24, false}, Case{"rgba", 24, true},
                          Case{"palette8", 8, false}, Case{"palette1", 1, false}}) {
        SCOPED_TRACE(c.name);
        CxImage img;
        ASSERT_TRUE(img.Create(11, 6, c.depth));
        if (c.depth < 24)
            for (uint32_t i = 0; i < (1u << c.depth); ++i)
                img.SetPaletteColor(uint8_t(i),
                                    MakeRgb(uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 11)));
        if (c.alpha) {
            ASSERT_TRUE(img.AlphaCreate());
        }
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 11; ++x) {
                if (c.depth < 24)
                    img.SetPixelIndex(x, y, uint8_t((x * 7 + y) % (1u << c.depth)));
                else
                    img.SetPixelColor(x, y,
                                      MakeRgb(uint8_t(x * 23), uint8_t(y * 40), uint8_t(x ^ y)));
                if (c.alpha) img.AlphaSet(x, y, uint8_t(x * 20 + y));
            }
        const auto file = dir / (std::string(c.name) + ".tga");
        ASSERT_TRUE(img.Save(file.string(), 7)) << img.GetLastError();
        // The mode shows that an alpha channel is written when the picture has one and left out
        // otherwise. Comparing pixels alone could miss an extra channel that was fully opaque.
        EXPECT_EQ(pilEval(file, "im.mode"), c.alpha ? "RGBA" : "RGB");
        auto pil = pilRgba(file);
        ASSERT_TRUE(pil.has_value());
        EXPECT_EQ(maxDifference(pictureRgba(img), *pil), 0);
    }
}
