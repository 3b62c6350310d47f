// SPDX-License-Identifier: GPL-2.0-or-later
// The finishing steps of the GIF and SWF outputs: frame file names, the length value, the
// assembly over a frame folder and the clean-up of the frame files.
#include "convert/animation_assembly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "convert/media_tools.h"
#include "platform/atomic_file.h"
#include "support/gif_reading.h"

namespace {

using namespace media_tools;
using testsupport::readGifFacts;

TEST(FrameFileNames, AtLeastThreeDigits) {
    const std::pair<int, const char*> cases[] = {{0, "000"},   {7, "007"},     {42, "042"},
                                                 {999, "999"}, {1000, "1000"}, {12345, "12345"}};
    for (const auto& [i, digits] : cases) {
        EXPECT_EQ(std::string("temp") + digits + ".gif", GifFrameFileName(i));
        EXPECT_EQ(std::string("temp") + digits + ".jpg", JpegFrameFileName(i));
    }
}

TEST(GifTime, TenTimesTheFrameCountOverTheRateTruncated) {
    struct Case {
        int frames;
        double rate;
        int tenths;
    };
    const Case cases[] = {
        {1, 15, 0},
        {10, 15, 6},
        {30, static_cast<float>(29.97), 10},  // 300 / 29.9699993... = 10.01
        {29, static_cast<float>(29.97), 9},
        {100, 0.5, 2000},
        {3, 60, 0},
        {1001, static_cast<float>(0.01), 1001000},
        {0, 15, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames at " + std::to_string(c.rate));
        EXPECT_EQ(c.tenths, GifTimeValue(c.frames, c.rate));
    }
    EXPECT_EQ(0, GifTimeValue(10, 0.0));
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class FinishingSteps : public testing::Test {
  protected:
    TempDir frames;
    TempDir outputs;
};

TEST_F(FinishingSteps, GifAssembledAndItsFrameFilesRemoved) {
    ASSERT_TRUE(makeFrames(frames.path(), "gif", 4, 24, 16));
    // temp003.gif stands for a file left by an earlier, longer render: not ours to touch.
    const fs::path out = outputs / "anim.gif";
    const tessaline::Status assembled = AssembleGifAnimation(frames.path(), 3, out.string(), 15.0);
    ASSERT_TRUE(assembled.ok()) << assembled.message();
    EXPECT_EQ(std::vector<std::string>{"temp003.gif"}, namesIn(frames.path()));
    // D = trunc(30 / 15) = 2: 20 hundredths over 3 frames.
    EXPECT_EQ((std::vector<int>{6, 7, 7}), readGifFacts(out).delays());
    EXPECT_EQ("3", probeVideo(out)["nb_read_frames"]);
}

TEST_F(FinishingSteps, MissingGifFrameFailsTheAssemblyButEveryOtherFrameIsRemoved) {
    ASSERT_TRUE(makeFrames(frames.path(), "gif", 3, 8, 8));
    fs::remove(frames / "temp001.gif");  // its save failed
    const fs::path out = outputs / "anim.gif";
    const tessaline::Status assembled = AssembleGifAnimation(frames.path(), 3, out.string(), 15.0);
    EXPECT_FALSE(assembled.ok());
    EXPECT_NE(std::string::npos, assembled.message().find("temp001.gif")) << assembled.message();
    EXPECT_TRUE(namesIn(frames.path()).empty());
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(AssembleGifAnimation(frames.path(), 0, out.string(), 15.0).ok());
}

TEST_F(FinishingSteps, LongOutputPathsWork) {
    // Well past the 256 bytes a fixed buffer would have held.
    fs::path deep = outputs.path();
    for (int i = 0; i < 6; ++i) deep /= std::string(60, static_cast<char>('a' + i));
    fs::create_directories(deep);
    ASSERT_GT(deep.string().size(), 300u);

    ASSERT_TRUE(makeFrames(frames.path(), "gif", 2, 8, 8));
    ASSERT_TRUE(AssembleGifAnimation(frames.path(), 2, (deep / "anim.gif").string(), 15.0).ok());
    EXPECT_EQ(2u, readGifFacts(deep / "anim.gif").frames.size());

    ASSERT_TRUE(makeFrames(frames.path(), "jpg", 2, 8, 8));
    ASSERT_TRUE(
        BuildSwfAnimation(frames.path(), 2, (deep / "movie.swf").string(), 15.0, 8, 8).ok());
    EXPECT_EQ("2", probeVideo(deep / "movie.swf")["nb_read_frames"]);
    EXPECT_TRUE(namesIn(frames.path()).empty());
}

TEST_F(FinishingSteps, SwfBuiltWithTheExactRateAndItsFrameFilesRemoved) {
    ASSERT_TRUE(makeFrames(frames.path(), "jpg", 3, 32, 24));
    const fs::path out = outputs / "movie.swf";
    const tessaline::Status built =
        BuildSwfAnimation(frames.path(), 3, out.string(), static_cast<float>(29.97), 32, 24);
    ASSERT_TRUE(built.ok()) << built.message();
    EXPECT_TRUE(namesIn(frames.path()).empty());
    const std::vector<uint8_t> bytes = readFile(out);
    ASSERT_GT(bytes.size(), 20u);
    // After the signature, version, length and the frame RECT: the rate, 29 + 248/256 rather
    // than 29, then the frame count.
    const size_t rate = 8 + (5 + 4 * static_cast<size_t>(bytes[8] >> 3) + 7) / 8;
    EXPECT_EQ(248, bytes[rate]);
    EXPECT_EQ(29, bytes[rate + 1]);
    EXPECT_EQ(3, bytes[rate + 2] | (bytes[rate + 3] << 8));

    // A missing JPEG frame: the movie fails, the others are still removed.
    ASSERT_TRUE(makeFrames(frames.path(), "jpg", 3, 32, 24));
    fs::remove(frames / "temp002.jpg");
    const tessaline::Status broken =
        BuildSwfAnimation(frames.path(), 3, (outputs / "broken.swf").string(), 15.0, 32, 24);
    EXPECT_FALSE(broken.ok());
    EXPECT_NE(std::string::npos, broken.message().find("temp002.jpg")) << broken.message();
    EXPECT_TRUE(namesIn(frames.path()).empty());
    EXPECT_FALSE(fs::exists(outputs / "broken.swf"));
}

// A stop asked for while an animation is assembled reaches the caller as kCancelled, not as a
// failure to report: the earlier file stays and the frame files go.
TEST_F(FinishingSteps, AStopRequestComesBackAsACancel) {
    struct Case {
        const char* kind;
        const char* name;
    };
    for (const Case& c : {Case{"gif", "anim.gif"}, Case{"jpg", "movie.swf"}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(makeFrames(frames.path(), c.kind, 3, 16, 8));
        const fs::path out = outputs / c.name;
        { std::ofstream(out) << "earlier"; }
        std::stop_source stop;
        stop.request_stop();
        const tessaline::Status status =
            std::string(c.kind) == "gif"
                ? AssembleGifAnimation(frames.path(), 3, out.string(), 15.0, 0, 0, nullptr,
                                       stop.get_token())
                : BuildSwfAnimation(frames.path(), 3, out.string(), 15.0, 16, 8, stop.get_token());
        EXPECT_EQ(status.code(), tessaline::ErrorCode::kCancelled) << status.message();
        EXPECT_EQ(readFile(out), (std::vector<uint8_t>{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
        EXPECT_TRUE(namesIn(frames.path()).empty());
    }
}

}  // namespace
