// SPDX-License-Identifier: GPL-2.0-or-later
// Damaged copies of good files: each reader must give either a whole picture within the budget
// or an empty one, never a crash (run it under the sanitizers to see memory faults).
#include <gtest/gtest.h>

#include <ostream>
#include <random>

#include "codec_test_support.h"
#include "imaging/codecs/codec.h"

using namespace codectest;

namespace {

struct Seed {
    const char* name;
    const char* command;
    bool alphaSource;
    Reader reader;
};

// What a failing case prints for its parameter: its name, not its bytes.
void PrintTo(const Seed& c, std::ostream* os) {
    *os << c.name;
}

class Mutations : public testing::TestWithParam<Seed> {};

TEST_P(Mutations, EveryDamagedCopyGivesAWholeOrAnEmptyPicture) {
    const Seed& s = GetParam();
    TempDir dir;
    const auto src = dir / (s.alphaSource ? "src.pam" : "src.ppm");
    writePam(src, pattern(19, 13, s.alphaSource), s.alphaSource);
    const auto file = dir / "seed";
    ASSERT_TRUE(runTool(s.command, src, file)) << s.command;
    const auto good = readFile(file);
    ASSERT_FALSE(good.empty());
    {
        CxImage img;
        std::string reason;
        ASSERT_TRUE((reason = s.reader(good, 0, img).message()).empty()) << reason;
    }

    std::mt19937 rng(20240601);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    for (int round = 0; round < 1000; ++round) {
        std::vector<uint8_t> bytes = good;
        switch (round % 4) {
            case 0:  // a few bytes anywhere set to anything
            case 1:
                for (int k = 0, n = 1 + int(pick(4)); k < n; ++k)
                    bytes[pick(bytes.size())] = uint8_t(rng());
                break;
            case 2:  // cut short
                bytes.resize(pick(bytes.size()));
                break;
            case 3: {  // a run of 0xFF or 0x00, the values that make sizes extreme
                const size_t at = pick(bytes.size());
                const size_t n = std::min<size_t>(1 + pick(6), bytes.size() - at);
                std::fill_n(bytes.begin() + long(at), n, (round & 4) ? 0xFF : 0x00);
                break;
            }
        }
        for (int32_t frame : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "round " << round << " frame " << frame);
            CxImage img;
            std::string reason;
            const bool ok = (reason = s.reader(bytes, frame, img).message()).empty();
            expectWholeOrEmpty(ok, img, reason);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Readers, Mutations,
    testing::Values(
        Seed{"bmp24", "{in} BMP3:{out}", false, codecs::ReadBmp},
        Seed{"bmp_rle8", "{in} -type Palette -compress RLE BMP3:{out}", false, codecs::ReadBmp},
        Seed{"bmp_argb_v5", "{in} BMP:{out}", true, codecs::ReadBmp},
        Seed{"jpg_baseline", "{in} JPG:{out}", false, codecs::ReadJpg},
        Seed{"jpg_progressive", "{in} -interlace Plane JPG:{out}", false, codecs::ReadJpg},
        Seed{"png_rgba", "{in} PNG32:{out}", true, codecs::ReadPng},
        Seed{"png_palette_interlaced", "{in} -type Palette -interlace PNG PNG8:{out}", false,
             codecs::ReadPng},
        Seed{"gif", "{in} GIF:{out}", false, codecs::ReadGif},
        Seed{"gif_two_frames", "{in} \\( +clone -flip \\) -interlace GIF GIF:{out}", false,
             codecs::ReadGif}),
    [](const testing::TestParamInfo<Seed>& info) { return std::string(info.param.name); });

}  // namespace
