// SPDX-License-Identifier: GPL-2.0-or-later
// Load, Decode, Save and Encode: typed reading, detection, failure state, whole-or-nothing saves.
#include <gtest/gtest.h>
#include <unistd.h>

#include "codec_test_support.h"
#include "imaging/codecs/codec.h"
#include "imaging/codecs/formats.h"

using namespace codectest;

namespace {

CxImage smallPicture() {
    CxImage img;
    img.Create(4, 3, 24);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            img.SetPixelColor(x, y, MakeRgb(uint8_t(x * 60), uint8_t(y * 100), 7));
    return img;
}

// The files of the four formats read here, written by the tools from one pattern.
struct Sample {
    int code;
    const char* name;
    const char* command;
};
const Sample kSamples[] = {
    {1, "s.bmp", "{in} BMP3:{out}"},
    {3, "s.jpg", "{in} {out}"},
    {2, "s.gif", "{in} {out}"},
    {4, "s.png", "{in} {out}"},
};

std::vector<std::string> folderListing(const fs::path& dir) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(Dispatch, TypedCodeDetectionAndAWrongCode) {
    TempDir dir;
    writePam(dir / "src.ppm", pattern(6, 4, false), false);
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.name);
        const auto file = dir / s.name;
        ASSERT_TRUE(runTool(s.command, dir / "src.ppm", file));
        for (int code : {s.code, 0, -1, s.code == 1 ? 3 : 1, 7}) {
            SCOPED_TRACE(code);
            CxImage img;
            ASSERT_TRUE(img.Load(file.string(), code)) << img.GetLastError();
            EXPECT_EQ(img.GetType(), s.code);
            EXPECT_EQ(img.GetWidth(), 6);
            EXPECT_EQ(img.GetHeight(), 4);
            EXPECT_TRUE(img.GetLastError().empty());
        }
    }
}

TEST(Dispatch, AFailedDecodeEmptiesThePictureAndSaysWhy) {
    TempDir dir;
    CxImage img = smallPicture();
    ASSERT_TRUE(img.Save((dir / "ok.bmp").string(), 1));
    CxImage loaded;
    ASSERT_TRUE(loaded.Load((dir / "ok.bmp").string(), 1));
    loaded.SetTransIndex(3);
    loaded.SetXDPI(300);

    struct Case {
        const char* name;
        std::string path;
        int code;
        const char* reasonPart;
    };
    writeFile(dir / "empty.bmp", {});
    const auto whole = readFile(dir / "ok.bmp");
    writeFile(dir / "cut.bmp", std::vector<uint8_t>(whole.begin(), whole.begin() + 40));
    writeFile(dir / "noise.bin",
              {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
    for (const Case& c : {Case{"missing", (dir / "nope.bmp").string(), 1, "cannot open"},
                          Case{"folder", dir.path().string(), 0, "cannot open"},
                          Case{"empty_file", (dir / "empty.bmp").string(), 1, ""},
                          Case{"cut_bmp_typed", (dir / "cut.bmp").string(), 1, "bmp: "},
                          Case{"noise", (dir / "noise.bin").string(), 0, ""}}) {
        SCOPED_TRACE(c.name);
        CxImage target;
        target.Copy(loaded);
        EXPECT_FALSE(target.Load(c.path, c.code));
        expectEmpty(target);
        EXPECT_FALSE(target.AlphaIsValid());
        EXPECT_EQ(target.GetNumFrames(), 0);
        EXPECT_EQ(target.GetTransIndex(), -1);  // nothing of the earlier picture is left
        EXPECT_EQ(target.GetXDPI(), 96);
        EXPECT_FALSE(target.GetLastError().empty());
        EXPECT_NE(target.GetLastError().find(c.reasonPart), std::string::npos)
            << target.GetLastError();
    }
}

TEST(Dispatch, Utf8PathsAndTheFileSizeLimit) {
    TempDir dir;
    CxImage img = smallPicture();
    const auto path = (dir.path() / "Bild-äöü-€-画.bmp").string();
    ASSERT_TRUE(img.Save(path, 1)) << img.GetLastError();
    CxImage back;
    ASSERT_TRUE(back.Load(path, 0)) << back.GetLastError();
    EXPECT_EQ(pictureRgba(back), pictureRgba(img));

    // A sparse file just over the limit is refused before anything is read.
    const auto big = dir / "big.bmp";
    {
        std::ofstream f(big, std::ios::binary);
        f << "BM";
    }
    fs::resize_file(big, 512ull * 1024 * 1024 + 1);
    CxImage huge;
    EXPECT_FALSE(huge.Load(big.string(), 1));
    expectEmpty(huge);
    EXPECT_NE(huge.GetLastError().find("too large"), std::string::npos);
}

TEST(Dispatch, SaveIsWholeOrNothing) {
    TempDir dir;
    const auto file = dir / "out.ico";
    writeFile(file, {'o', 'l', 'd'});

    CxImage tooBig;
    ASSERT_TRUE(tooBig.Create(300, 20, 8));
    EXPECT_FALSE(tooBig.Save(file.string(), 5));
    EXPECT_EQ(readFile(file), (std::vector<uint8_t>{'o', 'l', 'd'}));           // untouched
    EXPECT_EQ(folderListing(dir.path()), std::vector<std::string>{"out.ico"});  // no leftovers

    CxImage fits;
    ASSERT_TRUE(fits.Create(20, 20, 8));
    ASSERT_TRUE(fits.Save(file.string(), 5)) << fits.GetLastError();
    std::vector<uint8_t> encoded;
    ASSERT_TRUE(fits.Encode(encoded, 5));
    EXPECT_EQ(readFile(file), encoded);
    EXPECT_EQ(folderListing(dir.path()), std::vector<std::string>{"out.ico"});

    CxImage img = smallPicture();
    EXPECT_FALSE(img.Save((dir / "no-such-folder" / "x.bmp").string(), 1));
    EXPECT_FALSE(img.GetLastError().empty());
    if (::geteuid() != 0) {  // root writes anywhere
        fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(img.Save((dir / "ro.bmp").string(), 1));
        fs::permissions(dir.path(), fs::perms::owner_all);
    }
}

TEST(Dispatch, EncodeKnowsSixFormatsAndNeedsPixels) {
    CxImage img = smallPicture();
    for (int code : {1, 3, 4, 7}) {
        std::vector<uint8_t> out;
        EXPECT_TRUE(img.Encode(out, code)) << code << ": " << img.GetLastError();
        EXPECT_FALSE(out.empty());
    }
    for (int code : {-1, 0, 6, 8, 9, 10, 11, 255}) {
        SCOPED_TRACE(code);
        std::vector<uint8_t> out{1, 2, 3};
        EXPECT_FALSE(img.Encode(out, code));
        EXPECT_TRUE(out.empty());
        EXPECT_FALSE(img.GetLastError().empty());
    }
    CxImage empty;
    std::vector<uint8_t> out;
    for (int code : {1, 2, 3, 4, 5, 7}) EXPECT_FALSE(empty.Encode(out, code)) << code;
}

// The format table's signatures against files written by an independent encoder: each file's
// first bytes match its own format's signature and no other's, its reader takes it, and its
// extension leads back to the same row. A signature stricter than its reader would send a
// disguised multi-frame file down the loader's single-picture road. TGA has no signature of its
// own, and an uncompressed true-colour one starts like a cursor (00 00 02 00).
TEST(FormatTable, SignaturesMatchRealFilesOfTheirOwnFormatOnly) {
    TempDir dir;
    writePam(dir / "src.ppm", pattern(5, 3, false), false);
    const struct {
        ImageFormat format;
        const char* name;
        const char* command;
        ImageFormat alsoMatches = ImageFormat::Unknown;
    } cases[] = {
        {ImageFormat::Bmp, "s.bmp", "{in} BMP3:{out}"},
        {ImageFormat::Bmp, "v5.bmp", "{in} BMP:{out}"},
        {ImageFormat::Gif, "s.gif", "{in} {out}"},
        {ImageFormat::Jpg, "s.jpg", "{in} {out}"},
        {ImageFormat::Png, "s.png", "{in} {out}"},
        {ImageFormat::Ico, "s.ico", "{in} {out}"},
        {ImageFormat::Tif, "le.tif", "{in} -endian LSB {out}"},
        {ImageFormat::Tif, "be.tiff", "{in} -endian MSB {out}"},
        {ImageFormat::Tga, "s.tga", "{in} {out}", ImageFormat::Ico},
        {ImageFormat::Pcx, "s.pcx", "{in} {out}"},
        {ImageFormat::Wbmp, "s.wbmp", "{in} -monochrome {out}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / c.name;
        ASSERT_TRUE(runTool(c.command, dir / "src.ppm", file));
        const std::vector<uint8_t> data = readFile(file);
        const codecs::FormatInfo* own = codecs::FormatByCode(static_cast<int>(c.format));
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(codecs::FormatByExtension(file.extension().string().substr(1)), own);
        for (const codecs::FormatInfo& row : codecs::kFormats) {
            if (!row.signature) continue;
            SCOPED_TRACE(static_cast<int>(row.format));
            EXPECT_EQ(row.signature(data), &row == own || row.format == c.alsoMatches);
        }
        // A PNG holds one picture unless it says it is animated.
        EXPECT_EQ(
            codecs::StartsLikeMultiFrameFormat(data),
            (own->multiFrame && c.format != ImageFormat::Png) || c.alsoMatches == ImageFormat::Ico);
        CxImage img;
        const tessaline::Status status = own->read(data, 0, img);
        EXPECT_TRUE(status) << status.message();
        EXPECT_EQ(img.GetWidth(), 5);
    }
}

// Every reader says which kind of failure it met, and Decode keeps the message of a reader
// that recognised the data over those that did not: noise is no format's, a cut file is
// damaged, a header beyond the pixel budget is too large.
TEST(FormatTable, ReadersTellNotTheirFormatFromDamagedAndTooLarge) {
    TempDir dir;
    writePam(dir / "src.ppm", pattern(9, 7, false), false);
    const std::vector<uint8_t> noise{1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                     11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    for (const codecs::FormatInfo& format : codecs::kFormats) {
        if (!format.read) continue;
        SCOPED_TRACE(static_cast<int>(format.format));
        CxImage img;
        const tessaline::Status status = format.read(noise, 0, img);
        EXPECT_EQ(status.code(), tessaline::ErrorCode::kNotThisFormat) << status.message();
        expectEmpty(img);
    }

    using tessaline::ErrorCode;
    std::vector<uint8_t> hugeBmp{'B', 'M'};
    for (uint32_t v : {54u + 12u, 0u, 54u, 40u, 100000u, 100000u}) le32(hugeBmp, v);
    for (uint32_t v : {1u | (24u << 16), 0u, 12u, 0u, 0u, 0u, 0u}) le32(hugeBmp, v);
    hugeBmp.resize(54 + 12, 0);
    const struct {
        const char* name;
        const char* command;  // nullptr: `bytes` as given
        size_t keep;          // bytes of the tool's file kept (0: all)
        ErrorCode code;
        const char* message;
    } cases[] = {
        {"cut.gif", "{in} {out}", 30, ErrorCode::kDamaged, "gif: "},
        {"cut.png", "{in} {out}", 40, ErrorCode::kDamaged, "png: "},
        {"cut.jpg", "{in} {out}", 200, ErrorCode::kDamaged, "jpg: "},
        {"cut.tif", "{in} -compress none {out}", 60, ErrorCode::kDamaged, "tif: "},
        {"cut.pcx", "{in} {out}", 140, ErrorCode::kDamaged, "pcx: rows past end of file"},
        {"huge.bmp", nullptr, 0, ErrorCode::kTooLarge,
         "bmp: picture size 100000x100000 is out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = hugeBmp;
        if (c.command) {
            ASSERT_TRUE(runTool(c.command, dir / "src.ppm", dir / c.name));
            bytes = readFile(dir / c.name);
            ASSERT_GT(bytes.size(), c.keep);
            bytes.resize(c.keep);
        }
        const std::string extension = fs::path(c.name).extension().string().substr(1);
        const codecs::FormatInfo* format = codecs::FormatByExtension(extension);
        ASSERT_NE(format, nullptr);
        CxImage img;
        const tessaline::Status status = format->read(bytes, 0, img);
        EXPECT_EQ(status.code(), c.code) << status.message();
        EXPECT_EQ(status.message().rfind(c.message, 0), 0u) << status.message();
        expectEmpty(img);
        // Not named by its type, the file still fails with its own reader's words, not with
        // those of the readers tried before it.
        CxImage detected;
        EXPECT_FALSE(detected.Decode(bytes, 0));
        EXPECT_EQ(detected.GetLastError(), status.message());
    }
}
