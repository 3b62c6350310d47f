// SPDX-License-Identifier: GPL-2.0-or-later
// Video entries keep their source's clock: each frame lasts until the next one's timestamp,
// so a clip of varying rate keeps its rhythm; and a file of an unknown name is read by its
// content only when asked.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "list/picture_list.h"
#include "video_fixtures.h"

namespace {

using videotest::ScopedCache;
using videotest::shellQuote;
using videotest::TempDir;

// The presentation time ffprobe gives every frame of the first video stream, and how long
// its packet says it lasts, in seconds.
struct ProbedFrame {
    double time = 0, duration = 0;
};
std::vector<ProbedFrame> ffprobeFrames(const std::string& clip) {
    const auto r = videotest::runCommand(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "frame=pts_time,pkt_duration_time -of csv=p=0 " +
        shellQuote(clip));
    std::vector<ProbedFrame> frames;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        const size_t comma = line.find(',');
        frames.push_back({std::stod(line), std::stod(line.substr(comma + 1))});
    }
    return frames;
}

double seconds(const codecs::FrameTime& t) {
    return double(t.num) / double(t.den);
}

TEST(VideoEntries, EachFrameLastsUntilTheNextOnesTime) {
    TempDir dir;
    ScopedCache cache;
    struct Case {
        const char* name;
        const char* args;
        bool varies;  // the frames are not all equally long
    };
    const Case cases[] = {
        // Four frames 0.1 s apart, then 0.25 s apart: a clip of varying rate.
        {"vfr.mkv",
         "-f lavfi -i testsrc=size=32x24:rate=10 -frames:v 8 -vf "
         "\"settb=1/1000,setpts='if(lt(N,4),N*100,400+(N-4)*250)'\" -fps_mode passthrough "
         "-enc_time_base -1 -c:v libx264 "
         "-bf 2 -pix_fmt yuv420p",
         true},
        {"vfr.mp4",
         "-f lavfi -i testsrc=size=32x24:rate=10 -frames:v 8 -vf "
         "\"settb=1/1000,setpts='if(lt(N,4),N*100,400+(N-4)*250)'\" -fps_mode passthrough "
         "-enc_time_base -1 -c:v libx264 "
         "-bf 2 -pix_fmt yuv420p",
         true},
        {"ntsc.mp4",
         "-f lavfi -i testsrc=size=32x24:rate=30000/1001 -frames:v 10 -c:v libx264 -pix_fmt "
         "yuv420p",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clip = dir.file(c.name);
        ASSERT_EQ(videotest::runQuietly("ffmpeg -nostdin -v error -y " + std::string(c.args) + " " +
                                        shellQuote(clip)),
                  0);
        const std::vector<ProbedFrame> frames = ffprobeFrames(clip);
        CPictureList list;
        ASSERT_EQ(list.AddFile(clip.c_str()), int(frames.size())) << list.GetLastAddError();
        bool varies = false;
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            const codecs::FrameTime d = list.GetEntry(int(i))->duration;
            ASSERT_TRUE(d.known());
            const double expected =
                i + 1 < frames.size() ? frames[i + 1].time - frames[i].time : frames[i].duration;
            EXPECT_NEAR(seconds(d), expected, 1e-4);
            varies = varies || std::abs(expected - frames[0].duration) > 1e-3;
        }
        EXPECT_EQ(varies, c.varies);
    }
}

TEST(VideoEntries, UnknownNamesAreReadByContentOnlyWhenAsked) {
    TempDir dir;
    ScopedCache cache;
    const std::string clip = dir.file("recording.bin");
    ASSERT_TRUE(videotest::makeClip(clip, "32x24", 0.5, 10, "-c:v libvpx -f webm"));
    CPictureList list;
    EXPECT_EQ(list.AddFile(clip.c_str()), -1);
    EXPECT_EQ(list.GetLastAddError(), "not a picture or video that can be read");
    EXPECT_EQ(list.AddFile(clip.c_str(), nullptr, true), 5);
    EXPECT_EQ(list.AddFileWithoutDecoding(clip.c_str(), true), 5);
    EXPECT_EQ(list.GetEntryCount(), 10);
    EXPECT_EQ(list.GetEntry(9)->nKind, EntryKind::VideoFrame);
    EXPECT_EQ(list.GetEntry(9)->duration, (codecs::FrameTime{1, 10}));
}

}  // namespace
