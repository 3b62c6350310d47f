// SPDX-License-Identifier: GPL-2.0-or-later
// The compression settings a chooser hands the AVI writer: quality and key-frame interval,
// read back from the written files by ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "convert/avi_writer.h"
#include "convert/media_tools.h"

namespace {

using namespace media_tools;

BITMAPINFOHEADER format(int width, int height) {
    BITMAPINFOHEADER head{};
    head.biSize = sizeof head;
    head.biWidth = width;
    head.biHeight = height;
    head.biPlanes = 1;
    head.biBitCount = 24;
    // DIB rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes, rounded up to
    // 16. detailedDib divides this size by the height to get its stride back, so the height must
    // not be zero.
    head.biSizeImage =
        static_cast<uint32_t>(height) * ((static_cast<uint32_t>(width) * 3 + 3) / 4 * 4);
    return head;
}

// A packed DIB of detailed content (a moving pattern plus noise), so that quality shows in
// the size of the file.
std::vector<uint8_t> detailedDib(int width, int height, int frame) {
    const BITMAPINFOHEADER head = format(width, height);
    std::vector<uint8_t> dib(sizeof head + head.biSizeImage);
    std::memcpy(dib.data(), &head, sizeof head);
    const size_t stride = head.biSizeImage / static_cast<size_t>(height);
    // The seed restarts on every call, so the noise is the same in each frame and only the pattern
    // moves. Equal arguments give equal bytes, which the byte comparison of two written files
    // relies on.
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = dib.data() + sizeof head + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width * 3; ++x) {
            seed = seed * 1103515245u + 12345u;
            // x counts bytes, not pixels, so frame * 3 shifts the pattern by one whole pixel per
            // frame. The noise comes from the top byte of the seed because the low bits of such a
            // generator repeat after short periods.
            row[x] = static_cast<uint8_t>(((x + frame * 3) * 7 + y * 5) ^ (seed >> 24));
        }
    }
    return dib;
}

struct Written {
    bool ok = false;
    uintmax_t size = 0;
    std::vector<std::string> flags;  // per packet, "K" marks a key frame
};

// Writes the given number of 160x120 frames with the given settings and reads the result back. ok
// stays false if opening or adding a frame fails, so callers must check it before trusting size or
// flags.
Written write(const fs::path& file, const AviCompression& compression, int frames) {
    Written result;
    {
        // The inner scope ends the writer's life before the file is measured and probed; reading
        // it earlier could see an unfinished file.
        CAviWriter writer(file.string());
        const AviCompressorChooser chooser = [&](AviCompression& choice) {
            choice = compression;
            return true;
        };
        if (writer.Open(chooser, format(160, 120), {15, 1}) != 1) return result;
        for (int i = 0; i < frames; ++i) {
            const std::vector<uint8_t> dib = detailedDib(160, 120, i);
            if (!writer.AddFrame(dib.data(), dib.size())) return result;
        }
    }
    result.ok = true;
    result.size = fs::file_size(file);
    std::istringstream lines(
        runCommand("ffprobe -v error -select_streams v:0 -show_entries packet=flags "
                   "-of csv=p=0 " +
                   shellQuote(file))
            .output);
    for (std::string line; std::getline(lines, line);) {
        // ffprobe prints one line of flag characters per packet, with K in first place for a key
        // frame, so the first character is enough.
        if (!line.empty()) result.flags.push_back(line.substr(0, 1));
    }
    return result;
}

bool available(const std::string& name) {
    for (const AviCodecChoice& codec : AvailableAviCodecs()) {
        if (codec.name == name) return true;
    }
    return false;
}

}  // namespace

TEST(AviCompression, QualityReachesTheLossyCodecs) {
    TempDir dir;
    for (const char* name : {"mjpeg", "mpeg4", "h264"}) {
        // A codec this machine does not offer is passed over without a failure or a skip message.
        if (!available(name)) continue;
        SCOPED_TRACE(name);
        const Written low = write(dir / "low.avi", {name, 5, -1}, 3);
        const Written high = write(dir / "high.avi", {name, 100, -1}, 3);
        const Written byDefault = write(dir / "default.avi", {name, -1, -1}, 3);
        ASSERT_TRUE(low.ok && high.ok && byDefault.ok);
        // The factor of two demands a clear gap between quality 5 and 100, so that a small
        // difference in size cannot pass for the setting having an effect.
        EXPECT_LT(low.size * 2, high.size) << low.size << " vs " << high.size;
        EXPECT_LT(low.size, byDefault.size);
        EXPECT_EQ(low.flags.size(), 3u);
        // The default is the quality the chooser offers for the codec.
        int offered = -1;
        for (const AviCodecChoice& codec : AvailableAviCodecs()) {
            if (codec.name == name) offered = codec.defaultQuality;
        }
        const Written same = write(dir / "offered.avi", {name, offered, -1}, 3);
        // cmp exits with 0 only if the files are identical, so a quality of -1 has to give the
        // very same bytes as naming the offered default.
        EXPECT_EQ(runCommand("cmp -s " + shellQuote(dir / "offered.avi") + " " +
                             shellQuote(dir / "default.avi"))
                      .status,
                  0);
        EXPECT_EQ(same.size, byDefault.size);
    }
}

TEST(AviCompression, KeyFrameIntervalWhereTheCodecHasOne) {
    TempDir dir;
    // The interval is the longest run between key frames; an encoder may add key frames of
    // its own at scene changes.
    struct Case {
        const char* codec;
        int keyInterval;
        bool allKey;  // every frame a key frame
    };
    // With an interval of -1 both mpeg4 and h264 are expected to make every frame a key frame. For
    // mjpeg and uncompressed an interval of 3 must change nothing.
    const Case cases[] = {
        {"mpeg4", -1, true}, {"mpeg4", 3, false}, {"h264", -1, true},        {"h264", 3, false},
        {"ffv1", 3, false},  {"mjpeg", 3, true},  {"uncompressed", 3, true},
    };
    for (const Case& c : cases) {
        if (!available(c.codec)) continue;
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.keyInterval));
        const Written w = write(dir / "key.avi", {c.codec, 50, c.keyInterval}, 7);
        ASSERT_TRUE(w.ok);
        ASSERT_EQ(w.flags.size(), 7u);
        EXPECT_EQ(w.flags[0], "K");
        const auto keys = std::count(w.flags.begin(), w.flags.end(), "K");
        if (c.allKey) {
            EXPECT_EQ(keys, 7);
        } else {
            // Fewer than seven key frames shows that the interval reached the codec; the loop
            // below would also accept a file made of key frames alone.
            EXPECT_LT(keys, 7);
            int sinceKey = 0;
            for (const std::string& flag : w.flags) {
                // The run length includes the key frame itself. With an interval of 3, K__K__K
                // counts 1, 2, 3, 1, 2, 3, 1 and passes, while a third frame in a row without a
                // key would reach 4 and fail.
                sinceKey = flag == "K" ? 1 : sinceKey + 1;
                EXPECT_LE(sinceKey, c.keyInterval);
            }
        }
        auto facts = probeVideo(dir / "key.avi");
        EXPECT_EQ(facts["nb_read_frames"], "7") << facts["error"];
    }
}

TEST(AviCompression, ChooserThatOnlyNamesTheCodecKeepsTheDefaults) {
    TempDir dir;
    CAviWriter writer((dir / "named.avi").string());
    // This chooser takes just the name, so it has no way to set quality or interval; opening and
    // adding a frame must still work.
    const AviCompressorChooser byName = [](std::string& name) {
        name = "mjpeg";
        return true;
    };
    ASSERT_EQ(writer.Open(byName, format(64, 48), {15, 1}), 1);
    const std::vector<uint8_t> dib = detailedDib(64, 48, 0);
    EXPECT_TRUE(writer.AddFrame(dib.data(), dib.size()));
    // An empty chooser picks no codec, and Open must answer 0 instead of calling it.
    const AviCompressorChooser none;
    CAviWriter second((dir / "none.avi").string());
    EXPECT_EQ(second.Open(none, format(64, 48), {15, 1}), 0);
}
