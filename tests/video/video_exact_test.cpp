// SPDX-License-Identifier: GPL-2.0-or-later
// Every frame of clips at awkward sizes and colour layouts against ffmpeg's own decode to
// 24-bit RGB: the frame count, the order and the pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "video/video_decoder.h"
#include "video/video_source.h"
#include "video_fixtures.h"

namespace {

using videotest::ScopedCache;
using videotest::TempDir;

enum class Match {
    Identical,  // 8-bit 4:2:0 and 4:2:2: byte for byte
    Close,      // 4:4:4, 10-bit, full range, turned pictures: at least 40 dB in every frame
};

struct ExactCase {
    const char* name;
    const char* file;
    const char* source;  // the lavfi test pattern with its size (testsrc2 only makes even sizes)
    int frames;          // frames encoded
    const char* codecArgs;
    int width, height;  // the upright picture ffmpeg shows
    Match match;
    double keepFrom = 0, keepTo = 1;  // the part of the file's bytes kept (damage)
    std::array<int, 4> turn{};  // a MOV's display matrix (a, b, c, d), all 0 to leave it alone
    // For turns the ffmpeg program does not apply itself: the reference is its decode without
    // turning, through this filter.
    const char* referenceFilter = nullptr;
};

constexpr Match kIdentical = Match::Identical;
constexpr Match kClose = Match::Close;
constexpr const char* kH264 = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p";

const ExactCase kCases[] = {
    // Widths that are not multiples of 16; odd widths and heights.
    {"H264W360", "c.mov", "testsrc2=size=360x240", 3, kH264, 360, 240, kIdentical},
    {"H264W854", "c.mov", "testsrc2=size=854x480", 2, kH264, 854, 480, kIdentical},
    {"H264W356", "c.mov", "testsrc2=size=356x200", 2, kH264, 356, 200, kIdentical},
    {"H264W322", "c.mov", "testsrc2=size=322x240", 2, kH264, 322, 240, kIdentical},
    {"H264W318", "c.avi", "testsrc2=size=318x240", 2, kH264, 318, 240, kIdentical},
    {"Mpeg4W200", "c.avi", "testsrc2=size=200x150", 3, "-c:v mpeg4 -q:v 3", 200, 150, kIdentical},
    {"Mpeg4W2", "c.avi", "testsrc2=size=2x2", 3, "-c:v mpeg4 -q:v 3", 2, 2, kIdentical},
    {"Ffv1W1", "c.avi", "testsrc=size=1x1", 2, "-c:v ffv1 -pix_fmt yuv420p", 1, 1, kIdentical},
    {"Ffv1W15H9", "c.avi", "testsrc=size=15x9", 2, "-c:v ffv1 -pix_fmt yuv420p", 15, 9, kIdentical},
    {"Ffv1W17H13", "c.mov", "testsrc=size=17x13", 2, "-c:v ffv1 -pix_fmt yuv420p", 17, 13,
     kIdentical},
    {"Ffv1W321H239", "c.avi", "testsrc=size=321x239", 2, "-c:v ffv1 -pix_fmt yuv420p", 321, 239,
     kIdentical},
    {"MjpegW321H239", "c.avi", "testsrc=size=321x239", 2, "-c:v mjpeg -q:v 3", 321, 239, kClose},
    {"MjpegW17H11", "c.mov", "testsrc=size=17x11", 2, "-c:v mjpeg -q:v 3", 17, 11, kClose},
    {"HuffyuvW330H17", "c.avi", "testsrc=size=330x17", 2, "-c:v huffyuv -pix_fmt yuv422p", 330, 17,
     kIdentical},
    {"H264Yuv422W18H9", "c.mov", "testsrc=size=18x9", 2,
     "-c:v libx264 -preset ultrafast -pix_fmt yuv422p", 18, 9, kIdentical},
    // Full colour detail, more than 8 bits, full range.
    {"H264Yuv444W17H11", "c.mov", "testsrc=size=17x11", 2,
     "-c:v libx264 -preset ultrafast -pix_fmt yuv444p", 17, 11, kClose},
    {"Ffv1Yuv444W64H48", "c.avi", "testsrc2=size=64x48", 2, "-c:v ffv1 -pix_fmt yuv444p", 64, 48,
     kClose},
    {"H264TenBitW34H18", "c.mov", "testsrc2=size=34x18", 2,
     "-c:v libx264 -preset ultrafast -pix_fmt yuv420p10le", 34, 18, kClose},
    {"Ffv1TenBitW33H17", "c.avi", "testsrc=size=33x17", 2, "-c:v ffv1 -pix_fmt yuv420p10le", 33, 17,
     kClose},
    {"H264FullRangeW64H48", "c.mov", "testsrc2=size=64x48", 2,
     "-c:v libx264 -preset ultrafast -pix_fmt yuvj420p", 64, 48, kClose},
    // The containers and codings people have, each as ffmpeg decodes it.
    {"H264Mp4", "c.mp4", "testsrc2=size=64x48", 8, "-c:v libx264 -bf 2 -pix_fmt yuv420p", 64, 48,
     kIdentical},
    {"H264MkvOdd", "c.mkv", "testsrc=size=33x17", 6,
     "-c:v libx264 -preset ultrafast -pix_fmt yuv444p", 33, 17, kClose},
    {"HevcMp4", "c.mp4", "testsrc2=size=64x48", 6,
     "-c:v libx265 -preset ultrafast -x265-params log-level=none -pix_fmt yuv420p", 64, 48,
     kIdentical},
    {"HevcMkv", "c.mkv", "testsrc2=size=66x38", 4,
     "-c:v libx265 -preset ultrafast -x265-params log-level=none -pix_fmt yuv420p", 66, 38,
     kIdentical},
    {"Av1Mp4", "c.mp4", "testsrc2=size=64x48", 3,
     "-c:v libaom-av1 -cpu-used 8 -crf 40 -pix_fmt yuv420p", 64, 48, kIdentical},
    {"Av1Mkv", "c.mkv", "testsrc2=size=64x48", 3,
     "-c:v libaom-av1 -cpu-used 8 -crf 40 -pix_fmt yuv420p", 64, 48, kIdentical},
    {"Av1Webm", "c.webm", "testsrc2=size=64x48", 3,
     "-c:v libaom-av1 -cpu-used 8 -crf 40 -pix_fmt yuv420p", 64, 48, kIdentical},
    {"Vp8Webm", "c.webm", "testsrc=size=35x21", 6, "-c:v libvpx -b:v 200k", 35, 21, kIdentical},
    {"Vp9Webm", "c.webm", "testsrc2=size=64x48", 6, "-c:v libvpx-vp9 -b:v 200k", 64, 48,
     kIdentical},
    {"Mpeg2Ts", "c.ts", "testsrc2=size=64x48", 8, "-c:v mpeg2video -bf 2 -q:v 3", 64, 48,
     kIdentical},
    {"Mpeg2M2ts", "c.m2ts", "testsrc2=size=64x48", 5, "-c:v mpeg2video -q:v 3 -f mpegts", 64, 48,
     kIdentical},
    {"TheoraOgv", "c.ogv", "testsrc=size=33x19", 5, "-c:v libtheora -q:v 6", 33, 19, kIdentical},
    {"H263ThreeGp", "c.3gp", "testsrc2=size=176x144", 5, "-c:v h263 -q:v 4", 176, 144, kIdentical},
    {"Flv", "c.flv", "testsrc2=size=64x48", 5, "-c:v flv -q:v 4", 64, 48, kIdentical},
    {"Wmv2Asf", "c.wmv", "testsrc2=size=64x48", 5, "-c:v wmv2 -q:v 4", 64, 48, kIdentical},
    {"Mpeg4M4v", "c.m4v", "testsrc2=size=64x48", 5, "-c:v mpeg4 -q:v 3 -f mp4", 64, 48, kIdentical},
    // Frames out of decoding order.
    {"H264BFramesAvi", "c.avi", "testsrc2=size=64x48", 30,
     "-c:v libx264 -bf 3 -g 12 -pix_fmt yuv420p", 64, 48, kIdentical},
    {"H264OneBFrameAvi", "c.avi", "testsrc2=size=64x48", 30,
     "-c:v libx264 -bf 1 -g 12 -pix_fmt yuv420p", 64, 48, kIdentical},
    {"H264BFramesMov", "c.mov", "testsrc2=size=64x48", 30,
     "-c:v libx264 -bf 3 -g 12 -pix_fmt yuv420p", 64, 48, kIdentical},
    // Damaged files: the frames that decode are the frames.
    {"HeadCutMpg", "c.mpg", "testsrc2=size=64x48", 60, "-c:v mpeg2video -bf 2 -g 12 -q:v 2", 64, 48,
     kIdentical, 0.3, 1},
    {"TailCutMov", "c.mov", "testsrc2=size=64x48", 30,
     "-c:v libx264 -bf 3 -g 12 -pix_fmt yuv420p -movflags +faststart", 64, 48, kIdentical, 0, 0.6},
    // Display rotation and mirroring: the frames as a player shows them.
    {"Rotated90Mov",
     "c.mov",
     "testsrc2=size=64x48",
     2,
     kH264,
     48,
     64,
     kIdentical,
     0,
     1,
     {0, 1, -1, 0}},
    {"Rotated180Mov",
     "c.mov",
     "testsrc2=size=64x48",
     2,
     kH264,
     64,
     48,
     kIdentical,
     0,
     1,
     {-1, 0, 0, -1}},
    {"Rotated270OddMov",
     "c.mov",
     "testsrc=size=30x21",
     2,
     "-c:v libx264 -preset ultrafast -pix_fmt yuv444p",
     21,
     30,
     kClose,
     0,
     1,
     {0, -1, 1, 0}},
    {"MirroredMov",
     "c.mov",
     "testsrc2=size=64x48",
     2,
     kH264,
     64,
     48,
     kIdentical,
     0,
     1,
     {-1, 0, 0, 1},
     "hflip"},
    {"TransposedMov",
     "c.mov",
     "testsrc=size=30x21",
     2,
     "-c:v libx264 -preset ultrafast -pix_fmt yuv444p",
     21,
     30,
     kClose,
     0,
     1,
     {0, 1, 1, 0},
     "transpose=cclock_flip"},
};

void PrintTo(const ExactCase& c, std::ostream* os) {
    *os << c.name;
}

using videotest::setDisplayMatrix;

// ffmpeg's own decode of every frame to rgb24 (turned upright as it does by itself, or by
// `filter`), in the DIB's blue-green-red order.
std::vector<std::vector<uint8_t>> ffmpegFrames(const std::string& clip, int width, int height,
                                               const std::string& scratch, const char* filter) {
    std::vector<std::vector<uint8_t>> frames;
    const std::string turn = filter ? std::string(" -vf ") + filter : "";
    if (videotest::runQuietly(std::string("ffmpeg -nostdin -v error -y ") +
                              (filter ? "-noautorotate " : "") + "-i '" + clip + "' -map 0:v:0" +
                              turn + " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 '" +
                              scratch + "'") != 0) {
        return frames;
    }
    const std::vector<uint8_t> all = videotest::readFile(scratch);
    const size_t bytes = static_cast<size_t>(width) * height * 3;
    for (size_t at = 0; at + bytes <= all.size(); at += bytes) {
        std::vector<uint8_t> frame(all.begin() + static_cast<std::ptrdiff_t>(at),
                                   all.begin() + static_cast<std::ptrdiff_t>(at + bytes));
        for (size_t i = 0; i < bytes; i += 3) std::swap(frame[i], frame[i + 2]);
        frames.push_back(std::move(frame));
    }
    return frames;
}

struct Difference {
    int largest = 0;  // the largest difference of one colour value
    double psnr = INFINITY;
};

Difference compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Difference d;
    if (a.size() != b.size() || a.empty()) return {255, 0};
    double squares = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int e = std::abs(a[i] - b[i]);
        d.largest = std::max(d.largest, e);
        squares += static_cast<double>(e) * e;
    }
    if (squares > 0) d.psnr = 10 * std::log10(255.0 * 255.0 * a.size() / squares);
    return d;
}

class VideoExactTest : public ::testing::TestWithParam<ExactCase> {};

TEST_P(VideoExactTest, EveryFrameIsFfmpegsFrame) {
    const ExactCase& c = GetParam();
    TempDir dir;
    const std::string made = dir.file(std::string("made-") + c.file);
    ASSERT_EQ(
        videotest::runQuietly("ffmpeg -nostdin -v error -y -f lavfi -i " + std::string(c.source) +
                              ":rate=25 -frames:v " + std::to_string(c.frames) + " " + c.codecArgs +
                              " '" + made + "'"),
        0)
        << "ffmpeg could not make the clip";
    std::string clip = made;
    if (c.keepFrom > 0 || c.keepTo < 1 || c.turn != std::array<int, 4>{}) {
        const std::vector<uint8_t> bytes = videotest::readFile(made);
        const auto from =
            static_cast<std::ptrdiff_t>(static_cast<double>(bytes.size()) * c.keepFrom);
        const auto to = static_cast<std::ptrdiff_t>(static_cast<double>(bytes.size()) * c.keepTo);
        std::vector<uint8_t> kept(bytes.begin() + from, bytes.begin() + to);
        if (c.turn != std::array<int, 4>{}) {
            ASSERT_TRUE(setDisplayMatrix(kept, c.turn));
        }
        clip = dir.file(c.file);
        videotest::writeFile(clip, kept);
    }
    const int probed = videotest::ffprobeFrameCount(clip);
    const std::vector<std::vector<uint8_t>> ref =
        ffmpegFrames(clip, c.width, c.height, dir.file("ref.rgb"), c.referenceFilter);
    ASSERT_GT(probed, 0);
    ASSERT_EQ(static_cast<int>(ref.size()), probed) << "ffmpeg's decode and ffprobe disagree";

    ScopedCache cache;
    CVideoFrameSource source;
    ASSERT_EQ(source.Open(clip.c_str()), kVideoOk);
    EXPECT_EQ(source.GetWidth(), c.width);
    EXPECT_EQ(source.GetHeight(), c.height);
    const int count = source.GetFrameCount();
    EXPECT_EQ(count, probed);

    // In order through fresh sources, as the render driver reads them, then a few again out
    // of order, as the thumbnail strip may ask for them.
    std::vector<int> order;
    for (int i = 0; i < count; ++i) order.push_back(i);
    for (int i : {count - 1, count / 2, 0, count - 2}) {
        if (i >= 0) order.push_back(i);
    }
    Difference worst;
    for (int index : order) {
        SCOPED_TRACE("frame " + std::to_string(index));
        CVideoFrameSource again;
        again.Open(clip.c_str());
        std::vector<uint8_t> dib;
        ASSERT_GT(again.GetFrameDib(index, dib), 0);
        ASSERT_LT(index, static_cast<int>(ref.size()));
        const Difference d = compare(videotest::topDownRows(dib, c.width, c.height), ref[index]);
        worst.largest = std::max(worst.largest, d.largest);
        worst.psnr = std::min(worst.psnr, d.psnr);
        if (c.match == Match::Identical) {
            EXPECT_EQ(d.largest, 0);
        } else {
            EXPECT_GE(d.psnr, 40.0);
        }
    }
    std::vector<uint8_t> none;
    EXPECT_EQ(source.GetFrameDib(count, none), 0);
    std::printf(
        "[ clip     ] %-20s %4dx%-4d ffprobe %3d, ours %3d, largest difference %3d, "
        "PSNR %s dB\n",
        c.name, c.width, c.height, probed, count, worst.largest,
        std::isinf(worst.psnr) ? "inf" : std::to_string(worst.psnr).c_str());
}

// H.264 with B-frames in an AVI has no timestamps to order its pictures by: jumps still go to
// the key frame before the wanted frame instead of decoding from the start.
TEST(VideoOutputOrderTest, JumpsInAnAviWithBFramesSeekToKeyFrames) {
    TempDir dir;
    const std::string clip = dir.file("c.avi");
    ASSERT_EQ(
        videotest::runQuietly("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 "
                              "-frames:v 60 -c:v libx264 -bf 3 -g 12 -pix_fmt yuv420p '" +
                              clip + "'"),
        0);
    const std::vector<std::vector<uint8_t>> ref =
        ffmpegFrames(clip, 64, 48, dir.file("ref.rgb"), nullptr);
    ASSERT_EQ(ref.size(), 60u);
    ScopedCache cache;
    for (int index : {50, 13, 37, 2, 59, 24}) {
        SCOPED_TRACE("frame " + std::to_string(index));
        CVideoFrameSource source;
        ASSERT_EQ(source.Open(clip.c_str()), kVideoOk);
        ASSERT_EQ(source.GetFrameCount(), 60);
        std::vector<uint8_t> dib;
        ASSERT_GT(source.GetFrameDib(index, dib), 0);
        EXPECT_EQ(compare(videotest::topDownRows(dib, 64, 48), ref[index]).largest, 0);
    }
    const VideoDecoder* decoder = cache.get().FindRecord(clip.c_str())->pDetector.get();
    EXPECT_EQ(decoder->numbering(), video::FrameNumbering::Output);
    // Back to 13 and to 24: seeks to the key frames 12 and 24 (forward jumps decode on).
    EXPECT_EQ(decoder->stats().seeks, 2);
    EXPECT_LE(decoder->stats().rewinds, 2);  // opening, and frame 2 before the second key frame
}

INSTANTIATE_TEST_SUITE_P(Clips, VideoExactTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
