// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures shown upright by their orientation tag: Exif in JPEG (APP1) and PNG (eXIf), and the
// TIFF tag, each checked against an independent decoder that turns them itself.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>

#include "codec_test_support.h"
#include "imaging/codecs/exif_orientation.h"
#include "list/picture_list.h"

using namespace codectest;

namespace {

// Python that builds an Exif block: `exif(order, orientation)` gives the TIFF structure with
// one entry before the orientation, in "II" or "MM" byte order.
const char* kExifMaker = R"(
import struct
def exif(order, orientation):
    e = '<' if order == 'II' else '>'
    head = order.encode() + struct.pack(e + 'HI', 42, 8)
    entries = struct.pack(e + 'HHII', 0x0100, 4, 1, 37)
    entries += struct.pack(e + 'HHIH', 0x0112, 3, 1, orientation) + b'\0\0'
    return head + struct.pack(e + 'H', 2) + entries + struct.pack(e + 'I', 0)
def pattern(w, h):
    im = Image.new('RGB', (w, h))
    for y in range(h):
        for x in range(w):
            im.putpixel((x, y), (x * 255 // (w - 1), y * 255 // (h - 1), 200 if x < w // 3 and y < h // 2 else 30))
    return im
)";

// Writes a picture made by `body` (Python, with exif() and pattern() at hand) to `out`.
bool makeWithPil(const fs::path& out, const std::string& body) {
    return runTool(std::string("pil:") + kExifMaker + body, out, out);
}

// ImageMagick's reading of the file after -auto-orient.
std::optional<Rgba> magickUpright(const fs::path& file) {
    const fs::path upright = file.string() + ".upright.png";
    if (runQuietly("convert " + shellQuote(file) + " -auto-orient " + shellQuote(upright)) != 0)
        return std::nullopt;
    return magickRgba(upright);
}

// PIL's reading of the file after ImageOps.exif_transpose.
std::optional<Rgba> pilUpright(const fs::path& file) {
    const fs::path upright = file.string() + ".upright.png";
    const std::string body =
        "from PIL import ImageOps\nImageOps.exif_transpose(Image.open('{in}')).save('{out}')";
    if (!runTool("pil:" + body, file, upright)) return std::nullopt;
    return pilRgba(upright);
}

struct OrientationCase {
    int orientation;
    const char* order;
};

// What a failing case prints for its parameter: its name, not its bytes.
void PrintTo(const OrientationCase& c, std::ostream* os) {
    *os << c.order << " orientation " << c.orientation;
}

std::string caseName(const testing::TestParamInfo<OrientationCase>& info) {
    return std::string(info.param.order) + "_" + std::to_string(info.param.orientation);
}

std::vector<OrientationCase> everyOrientation() {
    std::vector<OrientationCase> cases;
    for (const char* order : {"II", "MM"})
        for (int o = 1; o <= 8; ++o) cases.push_back({o, order});
    return cases;
}

class JpegExifOrientation : public testing::TestWithParam<OrientationCase> {};

TEST_P(JpegExifOrientation, UprightAsImageMagickShowsIt) {
    if (!haveMagick() || python().empty()) GTEST_SKIP() << "ImageMagick or PIL missing";
    const auto [orientation, order] = GetParam();
    TempDir dir;
    const auto file = dir / "photo.jpg";
    ASSERT_TRUE(
        makeWithPil(file, "pattern(37, 23).save('{out}', quality=95, exif=b'Exif\\0\\0' + exif('" +
                              std::string(order) + "', " + std::to_string(orientation) + "))"));
    CxImage img;
    ASSERT_TRUE(img.Load(file.string(), 3)) << img.GetLastError();
    const bool turned = orientation >= 5;
    EXPECT_EQ(img.GetWidth(), turned ? 23 : 37);
    EXPECT_EQ(img.GetHeight(), turned ? 37 : 23);
    const auto ref = magickUpright(file);
    ASSERT_TRUE(ref.has_value());
    EXPECT_LE(maxDifference(pictureRgba(img), *ref), 2);
}

INSTANTIATE_TEST_SUITE_P(EightValuesBothOrders, JpegExifOrientation,
                         testing::ValuesIn(everyOrientation()), caseName);

class PngExifOrientation : public testing::TestWithParam<OrientationCase> {};

TEST_P(PngExifOrientation, UprightAsPilShowsIt) {
    if (python().empty()) GTEST_SKIP() << "PIL missing";
    const auto [orientation, order] = GetParam();
    TempDir dir;
    const auto file = dir / "photo.png";
    ASSERT_TRUE(makeWithPil(file, "pattern(37, 23).save('{out}', exif=exif('" + std::string(order) +
                                      "', " + std::to_string(orientation) + "))"));
    CxImage img;
    ASSERT_TRUE(img.Load(file.string(), 4)) << img.GetLastError();
    const auto ref = pilUpright(file);
    ASSERT_TRUE(ref.has_value());
    EXPECT_EQ(maxDifference(pictureRgba(img), *ref), 0);
}

INSTANTIATE_TEST_SUITE_P(EightValuesBothOrders, PngExifOrientation,
                         testing::ValuesIn(everyOrientation()), caseName);

// Damaged and lying Exif blocks: the picture is still read, as stored.
struct DamagedCase {
    const char* name;
    const char* block;  // Python expression for the APP1 payload
};

// What a failing case prints for its parameter: its name, not its bytes.
void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.name;
}

class JpegDamagedExif : public testing::TestWithParam<DamagedCase> {};

TEST_P(JpegDamagedExif, PictureReadTagIgnored) {
    if (python().empty()) GTEST_SKIP() << "PIL missing";
    TempDir dir;
    const auto plain = dir / "plain.jpg";
    const auto damaged = dir / "damaged.jpg";
    ASSERT_TRUE(makeWithPil(plain, "pattern(37, 23).save('{out}', quality=95)"));
    ASSERT_TRUE(makeWithPil(
        damaged,
        std::string("pattern(37, 23).save('{out}', quality=95, exif=") + GetParam().block + ")"));
    CxImage expected, img;
    ASSERT_TRUE(expected.Load(plain.string(), 3));
    ASSERT_TRUE(img.Load(damaged.string(), 3)) << img.GetLastError();
    EXPECT_EQ(pictureRgba(img), pictureRgba(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, JpegDamagedExif,
    testing::Values(
        // The directory says two entries; the block ends inside the orientation entry.
        DamagedCase{"truncated_in_entry", "b'Exif\\0\\0' + exif('II', 6)[:30]"},
        DamagedCase{"truncated_header", "b'Exif\\0\\0II*'"},
        DamagedCase{"directory_offset_past_end", "b'Exif\\0\\0II*\\0\\xff\\xff\\xff\\x7f'"},
        DamagedCase{"entry_count_past_end",
                    "b'Exif\\0\\0' + exif('MM', 6)[:8] + b'\\xff\\xff' + exif('MM', 6)[10:]"},
        DamagedCase{"wrong_type",
                    "b'Exif\\0\\0' + exif('II', 6).replace(b'\\x12\\x01\\x03\\x00', "
                    "b'\\x12\\x01\\x04\\x00')"},
        DamagedCase{"value_out_of_range", "b'Exif\\0\\0' + exif('MM', 9)"},
        DamagedCase{"bad_byte_order", "b'Exif\\0\\0' + b'IM' + exif('II', 6)[2:]"},
        DamagedCase{"not_exif", "b'Exof\\0\\0' + exif('II', 6)"}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

TEST(ExifBlock, OrientationReadOnlyFromTheFirstDirectory) {
    // A minimal big-endian block with the tag; then the same entry moved past a zero-entry IFD0.
    std::vector<uint8_t> block = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0,
                                  3,   0,   0, 0,  1, 0, 8, 0, 0, 0, 0,    0,    0};
    EXPECT_EQ(codecs::OrientationFromTiffBlock(block), 8);
    std::vector<uint8_t> inSecond = {'M',  'M',  0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 14, 0, 1,
                                     0x01, 0x12, 0, 3,  0, 0, 0, 1, 0, 6, 0, 0, 0, 0,  0, 0};
    EXPECT_EQ(codecs::OrientationFromTiffBlock(inSecond), 0);
    EXPECT_EQ(codecs::OrientationFromTiffBlock({}), 0);
}

// The TIFF tag through both of the reader's ways: rows copied at their depth (strips, bilevel)
// and libtiff's RGBA interface (tiles).
struct TiffCase {
    const char* name;
    const char* options;
};

// What a failing case prints for its parameter: its name, not its bytes.
void PrintTo(const TiffCase& c, std::ostream* os) {
    *os << c.name;
}

class TifOrientation : public testing::TestWithParam<std::tuple<TiffCase, int>> {};

TEST_P(TifOrientation, UprightAsImageMagickShowsIt) {
    if (!haveMagick()) GTEST_SKIP() << "ImageMagick missing";
    static const char* kNames[9] = {"",           "TopLeft", "TopRight", "BottomRight",
                                    "BottomLeft", "LeftTop", "RightTop", "RightBottom",
                                    "LeftBottom"};
    const auto& [c, orientation] = GetParam();
    TempDir dir;
    const auto src = dir / "src.ppm";
    writePam(src, pattern(37, 23, false), false);
    const auto file = dir / "page.tif";
    ASSERT_EQ(runQuietly("convert " + shellQuote(src) + " " + c.options + " -orient " +
                         kNames[orientation] + " " + shellQuote(file)),
              0);
    CxImage img;
    ASSERT_TRUE(img.Load(file.string(), 6)) << img.GetLastError();
    EXPECT_EQ(img.GetWidth(), orientation >= 5 ? 23 : 37);
    const auto ref = magickUpright(file);
    ASSERT_TRUE(ref.has_value());
    EXPECT_EQ(maxDifference(pictureRgba(img), *ref), 0);
}

INSTANTIATE_TEST_SUITE_P(
    EightValues, TifOrientation,
    testing::Combine(testing::Values(TiffCase{"rgb_strips", "-compress lzw"},
                                     TiffCase{"bilevel_g4", "-monochrome -compress Group4"},
                                     TiffCase{"rgb_tiles", "-define tiff:tile-geometry=16x16"}),
                     testing::Range(1, 9)),
    [](const testing::TestParamInfo<std::tuple<TiffCase, int>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               std::to_string(std::get<1>(info.param));
    });

// A portrait photo as a phone stores it: landscape rows and the tag 6.
TEST(PortraitPhoto, EntryAndThumbnailUpright) {
    if (python().empty()) GTEST_SKIP() << "PIL missing";
    TempDir dir;
    const auto small = dir / "small.jpg";
    const auto large = dir / "large.JPG";
    ASSERT_TRUE(
        makeWithPil(small, "pattern(60, 40).save('{out}', exif=b'Exif\\0\\0' + exif('MM', 6))"));
    ASSERT_TRUE(
        makeWithPil(large, "pattern(320, 200).save('{out}', exif=b'Exif\\0\\0' + exif('II', 6))"));
    CPictureList list;
    ASSERT_EQ(list.AddFile(small.string().c_str()), 1);
    ASSERT_EQ(list.AddFile(large.string().c_str()), 1);
    const PictureEntry* a = list.GetEntry(0);
    EXPECT_EQ(a->nWidth, 40);
    EXPECT_EQ(a->nHeight, 60);
    EXPECT_EQ(a->pThumbnail->GetWidth(), 40);
    const PictureEntry* b = list.GetEntry(1);
    EXPECT_EQ(b->nWidth, 200);
    EXPECT_EQ(b->nHeight, 320);
    EXPECT_EQ(b->pThumbnail->GetWidth(), 100);
    EXPECT_EQ(b->pThumbnail->GetHeight(), 160);
}

}  // namespace
