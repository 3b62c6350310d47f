// SPDX-License-Identifier: GPL-2.0-or-later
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

const std::pair<const char*, Reader> kReaders[] = {
    {"bmp", codecs::ReadBmp}, {"jpg", codecs::ReadJpg}, {"png", codecs::ReadPng},
    {"gif", codecs::ReadGif}, {"ico", codecs::ReadIco}, {"tif", codecs::ReadTif},
    {"tga", codecs::ReadTga}, {"pcx", codecs::ReadPcx}, {"wbmp", codecs::ReadWbmp},
    {"wmf", codecs::ReadWmf},
};

std::vector<std::filesystem::path> crasherFiles() {
    std::vector<std::filesystem::path> files;
    const std::filesystem::path root = std::filesystem::path(TESSALINE_TEST_DATA) / "crashers";
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) return files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.' &&
            e.path().extension() != ".md")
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
                const bool ok = (reason = reader(bytes, frame, img).message()).empty();
                expectWholeOrEmpty(ok, img, reason);
            }
        }
        CxImage detected;
        const bool ok = detected.Decode(bytes, 0);
        expectWholeOrEmpty(ok, detected, detected.GetLastError());
    }
}

}  // namespace
