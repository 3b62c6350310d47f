// SPDX-License-Identifier: GPL-2.0-or-later
// Damaged video files: the source may find fewer frames or none, but it never crashes or
// hangs, and every frame it does hand out is a whole DIB of the stream's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "video/video_source.h"
#include "video_fixtures.h"

namespace {

using videotest::ScopedCache;
using videotest::TempDir;

// `file` serves as the clip's name in the temp folder and as the tail of each damaged copy's name,
// so two entries must not share it.
struct Source {
    const char* file;
    const char* args;
};

// The mpeg4, mpeg2 and h264 entries use B-frames and groups of 12, so one damaged frame can spoil
// its neighbours; png codes each picture alone.
const Source kSources[] = {
    {"ffv1.avi", "-c:v ffv1"},
    {"mpeg4.avi", "-c:v mpeg4 -bf 2 -g 12"},
    {"mpeg2.mpg", "-c:v mpeg2video -bf 2 -g 12"},
    {"h264.mov", "-c:v libx264 -bf 3 -g 12 -pix_fmt yuv420p"},
    {"png.mov", "-c:v png"},
};

enum class Damage { Truncated10, Truncated50, Truncated90, HeaderOnly, Scrambled, Zeroed };

const char* damageName(Damage d) {
    switch (d) {
        case Damage::Truncated10:
            return "cut to 10%";
        case Damage::Truncated50:
            return "cut to 50%";
        case Damage::Truncated90:
            return "cut to 90%";
        case Damage::HeaderOnly:
            return "first 300 bytes";
        case Damage::Scrambled:
            return "middle scrambled";
        case Damage::Zeroed:
            return "middle zeroed";
    }
    // Reached only by a value outside the enum, as the switch has no default.
    return "";
}

// Takes the bytes by value, so the caller's intact copy can be damaged again in another way.
std::vector<uint8_t> damaged(std::vector<uint8_t> bytes, Damage d) {
    const size_t n = bytes.size();
    switch (d) {
        case Damage::Truncated10:
            bytes.resize(n / 10);
            break;
        case Damage::Truncated50:
            bytes.resize(n / 2);
            break;
        case Damage::Truncated90:
            // Multiplying first keeps the cut exact: 1005 bytes give 904, where n / 10 * 9 would
            // give 900.
            bytes.resize(n * 9 / 10);
            break;
        case Damage::HeaderOnly:
            // The minimum stops resize from padding a shorter file with zeros.
            bytes.resize(std::min<size_t>(n, 300));
            break;
        case Damage::Scrambled:
            // Flips bits in the middle half, leaving both ends intact. The mask depends only on
            // the position, so a failure repeats; at i = 100 it is 13107 mod 256 = 51.
            for (size_t i = n / 4; i < n * 3 / 4; ++i)
                bytes[i] ^= static_cast<uint8_t>(i * 131 + 7);
            break;
        case Damage::Zeroed:
            std::fill(bytes.begin() + n / 5, bytes.begin() + n * 4 / 5, 0);
            break;
    }
    return bytes;
}

// Reads every frame the source claims, in order and then backwards, plus one past the end.
void readEverything(const std::string& path) {
    // Declared before the source, so it is destroyed after it.
    ScopedCache cache;
    CVideoFrameSource source;
    const long status = source.Open(path.c_str());
    const int count = source.GetFrameCount();
    // Refusing the file is a valid outcome, provided no frames are claimed and no record stays in
    // the cache.
    if (status != kVideoOk) {
        EXPECT_EQ(count, 0);
        EXPECT_EQ(cache.get().GetRecordCount(), 0);
        return;
    }
    EXPECT_GE(count, 0);
    EXPECT_LE(count, 60);  // the clip had 50 frames
    // For a 64x48 clip: 40 header bytes + 192 * 48 = 9256.
    const size_t whole = sizeof(BITMAPINFOHEADER) +
                         imaging::rowStride(static_cast<uint64_t>(source.GetWidth()), 24) *
                             static_cast<uint64_t>(source.GetHeight());
    // A lost frame is accepted if it gives size 0 and an empty buffer; a partly filled one fails.
    auto check = [&](int index) {
        CVideoFrameSource again;
        again.Open(path.c_str());
        std::vector<uint8_t> dib;
        const int size = again.GetFrameDib(index, dib);
        if (size == 0) {
            EXPECT_TRUE(dib.empty()) << "frame " << index;
        } else {
            EXPECT_EQ(static_cast<size_t>(size), whole) << "frame " << index;
            EXPECT_EQ(dib.size(), whole) << "frame " << index;
        }
    };
    for (int i = 0; i < count; ++i) check(i);
    // Steps of 7 make each request a jump back: 49, 42, down to 0 for 50 frames.
    for (int i = count - 1; i >= 0; i -= 7) check(i);
    std::vector<uint8_t> dib;
    EXPECT_EQ(source.GetFrameDib(count, dib), 0);
}

TEST(VideoDamageTest, DamagedFilesNeverCrashOrHang) {
    TempDir dir;
    for (const Source& s : kSources) {
        const std::string clip = dir.file(s.file);
        ASSERT_TRUE(videotest::makeClip(clip, "64x48", 2, 25, s.args)) << s.file;
        const std::vector<uint8_t> bytes = videotest::readFile(clip);
        for (Damage d : {Damage::Truncated10, Damage::Truncated50, Damage::Truncated90,
                         Damage::HeaderOnly, Damage::Scrambled, Damage::Zeroed}) {
            SCOPED_TRACE(std::string(s.file) + ", " + damageName(d));
            // The enum's number keeps the names apart while the extension stays last, as in
            // "damaged-4-mpeg2.mpg" for Scrambled.
            const std::string path = dir.file(std::string("damaged-") +
                                              std::to_string(static_cast<int>(d)) + "-" + s.file);
            videotest::writeFile(path, damaged(bytes, d));
            readEverything(path);
        }
    }
}

// A truncated file still gives the frames before the cut, and each of them right.
TEST(VideoDamageTest, TruncatedFileKeepsItsFirstFrames) {
    TempDir dir;
    const std::string clip = dir.file("clip.avi");
    // FFV1 is lossless and bgr0 avoids a YUV conversion, so frames can be compared byte for byte.
    ASSERT_TRUE(videotest::makeClip(clip, "64x48", 2, 25, "-c:v ffv1 -pix_fmt bgr0"));
    const videotest::ReferenceFrames ref =
        videotest::decodeWithFfmpeg(clip, 64, 48, dir.file("ref.raw"));
    ASSERT_EQ(ref.frames.size(), 50u);
    const std::string cut = dir.file("cut.avi");
    videotest::writeFile(cut, damaged(videotest::readFile(clip), Damage::Truncated50));

    ScopedCache cache;
    CVideoFrameSource source;
    ASSERT_EQ(source.Open(cut.c_str()), kVideoOk);
    // Half of the file should hold about 25 of the 50 frames; the range allows for uneven frame
    // sizes.
    EXPECT_GE(source.GetFrameCount(), 20);
    EXPECT_LT(source.GetFrameCount(), 30);
    // Leaves out the last frame reported, since the cut may fall inside it.
    for (int i = 0; i + 1 < source.GetFrameCount(); ++i) {
        std::vector<uint8_t> dib;
        ASSERT_GT(source.GetFrameDib(i, dib), 0) << i;
        EXPECT_TRUE(videotest::topDownRows(dib, 64, 48) == ref.frames[i]) << i;
    }
}

}  // namespace
