// Inputs that once crashed, hung or misled a reader (kept under tests/data/crashers/<format>/,
// many found by the fuzz targets in tests/fuzz/). Every reader and the content detection get
// every file, so a file that broke one reader also guards the others. A reader may accept such
// a file, but then the picture must be whole and within the budget; otherwise it must be empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "codec_test_support.h"
#include "imaging/codecs/codec.h"

namespace {

using namespace codectest;

using Reader = bool (*)(codecs::Bytes, int32_t, CxImage&, std::string&);

const std::pair<const char*, Reader> kReaders[] = {
    {"bmp", codecs::ReadBmp},  {"jpg", codecs::ReadJpg}, {"png", codecs::ReadPng},   {"gif", codecs::ReadGif},
    {"ico", codecs::ReadIco},  {"tif", codecs::ReadTif}, {"tga", codecs::ReadTga},   {"pcx", codecs::ReadPcx},
    {"wbmp", codecs::ReadWbmp}, {"wmf", codecs::ReadWmf},
};

void expectWholeOrEmpty(bool ok, const CxImage& img, const std::string& reason) {
    if (!ok) {
        EXPECT_FALSE(reason.empty());
        expectEmpty(img);
        return;
    }
    ASSERT_TRUE(img.IsValid());
    EXPECT_TRUE(imaging::withinBudget(uint64_t(img.GetWidth()), uint64_t(img.GetHeight())));
    const uint32_t bpp = img.GetBpp();
    EXPECT_TRUE(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24) << bpp;
    if (bpp < 24) {
        EXPECT_EQ(img.GetNumColors(), 1u << bpp);
    }
    const uint64_t expected = 40 + uint64_t(img.GetNumColors()) * 4 +
                              imaging::rowStride(uint64_t(img.GetWidth()), bpp) * uint64_t(img.GetHeight());
    EXPECT_EQ(img.GetDib().size(), expected);
}

std::vector<std::filesystem::path> crasherFiles() {
    std::vector<std::filesystem::path> files;
    const std::filesystem::path root = std::filesystem::path(TESSALINE_TEST_DATA) / "crashers";
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) return files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.' && e.path().extension() != ".md")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(Crashers, EveryReaderSurvivesEveryFile) {
    const auto files = crasherFiles();
    if (files.empty()) GTEST_SKIP() << "no crash files kept";
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        const auto bytes = readFile(file);
        for (const auto& [name, reader] : kReaders) {
            for (int32_t frame = 0; frame < 2; ++frame) {
                SCOPED_TRACE(std::string(name) + " frame " + std::to_string(frame));
                CxImage img;
                std::string reason;
                const bool ok = reader(bytes, frame, img, reason);
                expectWholeOrEmpty(ok, img, reason);
            }
        }
        CxImage detected;
        const bool ok = detected.Decode(bytes, 0);
        expectWholeOrEmpty(ok, detected, detected.GetLastError());
    }
}

}  // namespace
