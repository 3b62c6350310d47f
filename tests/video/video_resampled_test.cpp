// SPDX-License-Identifier: GPL-2.0-or-later
// A video frame converted straight at the output size is the frame converted whole and then
// resampled, byte for byte: over odd widths and heights, enlargements, 1 x 1, full-range and
// 4:2:2 pictures and display turns. Layouts whose colour conversion is not row by row (odd
// heights, 4:4:4, more than 8 bits) take the whole-frame road and come out the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/same_picture.h"
#include "video/video_decoder.h"
#include "video_fixtures.h"

namespace {

using videotest::TempDir;

struct ResampleClip {
    const char* name;
    const char* file;
    const char* source;  // the lavfi pattern and size, grain added so that neighbours differ
    const char* codecArgs;
    bool rowByRow;  // whether a resample to another size converts only the rows it reads
    std::array<int, 4> turn{};  // a MOV's display matrix (a, b, c, d), all 0 to leave it alone
};

constexpr const char* kH264 = "-c:v libx264 -preset ultrafast -qp 4 -pix_fmt yuv420p";
constexpr const char* kFfv1 = "-c:v ffv1 -pix_fmt yuv420p";

const ResampleClip kClips[] = {
    {"H264", "c.mov", "testsrc2=size=64x48", kH264, true},
    {"Ffv1OddWidth", "c.avi", "testsrc=size=37x30", kFfv1, true},
    {"Ffv1TwoByTwo", "c.avi", "testsrc=size=2x2", kFfv1, true},
    {"Ffv1OddHeight", "c.avi", "testsrc=size=36x31", kFfv1, false},
    {"MjpegFullRange420", "c.avi", "testsrc=size=50x40", "-c:v mjpeg -pix_fmt yuvj420p -q:v 2",
     true},
    {"MjpegFullRange422", "c.avi", "testsrc=size=50x40", "-c:v mjpeg -pix_fmt yuvj422p -q:v 2",
     true},
    {"H264Yuv422", "c.mov", "testsrc=size=18x10",
     "-c:v libx264 -preset ultrafast -qp 4 -pix_fmt yuv422p", true},
    {"H264Yuv444", "c.mov", "testsrc=size=20x14",
     "-c:v libx264 -preset ultrafast -qp 4 -pix_fmt yuv444p", false},
    {"H264TenBit", "c.mov", "testsrc2=size=34x18",
     "-c:v libx264 -preset ultrafast -qp 4 -pix_fmt yuv420p10le", false},
    // Turned and mirrored by the display matrix: a quarter turn makes stored rows columns.
    {"Rotated90", "c.mov", "testsrc2=size=64x48", kH264, true, {0, 1, -1, 0}},
    {"Rotated180", "c.mov", "testsrc2=size=64x48", kH264, true, {-1, 0, 0, -1}},
    {"Mirrored", "c.mov", "testsrc2=size=64x48", kH264, true, {-1, 0, 0, 1}},
    {"Transposed", "c.mov", "testsrc=size=30x22", kH264, true, {0, 1, 1, 0}},
};

void PrintTo(const ResampleClip& c, std::ostream* os) {
    *os << c.name;
}

class VideoResampledTest : public ::testing::TestWithParam<ResampleClip> {};

TEST_P(VideoResampledTest, RowByRowIsWholeThenResample) {
    const ResampleClip& c = GetParam();
    TempDir dir;
    std::string clip = dir.file(std::string("made-") + c.file);
    ASSERT_EQ(
        videotest::runQuietly("ffmpeg -nostdin -v error -y -f lavfi -i " + std::string(c.source) +
                              ":rate=25,noise=alls=60:allf=t+u -frames:v 2 " + c.codecArgs + " " +
                              videotest::shellQuote(clip)),
        0)
        << "ffmpeg could not make the clip";
    if (c.turn != std::array<int, 4>{}) {
        std::vector<uint8_t> bytes = videotest::readFile(clip);
        ASSERT_TRUE(videotest::setDisplayMatrix(bytes, c.turn));
        clip = dir.file(c.file);
        videotest::writeFile(clip, bytes);
    }
    std::unique_ptr<VideoDecoder> decoder;
    ASSERT_TRUE(VideoDecoder::open(clip, decoder).ok());
    ASSERT_EQ(decoder->frameCount(), 2);
    const long w = decoder->width(), h = decoder->height();
    if (c.turn != std::array<int, 4>{}) {
        ASSERT_NE(decoder->orientation(), 1);
    }

    const std::pair<long, long> sizes[] = {
        {w / 3, h * 2 / 3},        // fewer rows and columns, unevenly
        {2 * w + 1, h + 3},        // larger both ways
        {1, 1},                    // one pixel
        {w, std::max(1L, h / 2)},  // every other row only
        {w / 2 + 1, h},            // columns only
        {w, h},                    // the same size: nothing to resample
    };
    // One converter the whole way, so that its set-up carries from one size and frame to the
    // next as it does on a render worker.
    video::FrameConverter rows;
    for (int index = 0; index < 2; ++index) {
        video::Picture picture;
        ASSERT_TRUE(decoder->picture(index, picture));
        for (const auto& [width, height] : sizes) {
            if (width < 1 || height < 1) continue;
            SCOPED_TRACE("frame " + std::to_string(index) + " to " + std::to_string(width) + "x" +
                         std::to_string(height));
            video::FrameConverter converter;
            CxImage whole;
            ASSERT_TRUE(converter.toImage(picture, whole));
            ASSERT_TRUE(whole.Resample(width, height, 1));
            CxImage resampled;
            ASSERT_TRUE(rows.toImageResampled(picture, width, height, resampled));
            testsupport::expectSamePicture(whole, resampled);
            EXPECT_EQ(rows.lastRowByRow(), c.rowByRow && (width != w || height != h));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, VideoResampledTest, ::testing::ValuesIn(kClips),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing to convert: no picture, and the target emptied, on either road.
TEST(VideoResampledTest, NoFrameIsAFailure) {
    video::FrameConverter converter;
    CxImage image;
    ASSERT_TRUE(image.Create(4, 4, 24));
    EXPECT_FALSE(converter.toImageResampled(video::Picture{}, 2, 2, image));
    EXPECT_FALSE(image.IsValid());
    EXPECT_FALSE(converter.lastRowByRow());
}

}  // namespace
