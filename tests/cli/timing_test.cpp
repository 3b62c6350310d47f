// SPDX-License-Identifier: GPL-2.0-or-later
// The sources' timing on the command line: every frame's duration and the whole length as
// independent readers (PIL, ffprobe) find them in the GIF, WebP, MP4 and AVI written.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/program_runs.h"
#include "support/command.h"
#include "support/temp_dir.h"

namespace {

using testsupport::runCommand;
using testsupport::runQuietly;
using testsupport::shellQuote;
using testsupport::TempDir;

using clitest::ffmpeg;
using clitest::kBinary;
using clitest::run;

std::vector<double> numbers(const std::string& text) {
    std::vector<double> all;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        if (word != "N/A") all.push_back(std::stod(word));
    }
    return all;
}

// The delays PIL reads, in milliseconds, frame by frame (GIF and WebP).
std::vector<double> pilDelays(const TempDir& dir, const std::string& name) {
    const std::string& py = testsupport::python();
    if (py.empty()) return {};
    return numbers(
        runCommand(py +
                   " -c 'import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                   "for i in range(im.n_frames):\n  im.seek(i); im.load(); "
                   "print(im.info[\"duration\"])' " +
                   shellQuote((dir / name).string()))
            .output);
}

// The start of every video frame ffprobe reads, in seconds.
std::vector<double> frameStarts(const TempDir& dir, const std::string& name) {
    return numbers(runCommand("ffprobe -v error -select_streams v -show_entries frame=pts_time "
                              "-of csv=p=0 " +
                              shellQuote((dir / name).string()))
                       .output);
}

std::string probe(const TempDir& dir, const std::string& name, const std::string& entries) {
    return runCommand("ffprobe -v error -select_streams v -show_entries " + entries +
                      " -of default=nw=1:nk=1 " + shellQuote((dir / name).string()))
        .output;
}

// The delays in milliseconds of frames ending at `ends` (hundredths) on a clock counting in
// `unit` hundredths, the rounding carried: each ends at its end rounded, at least 2 units on.
std::vector<double> carriedMs(const std::vector<double>& ends, double unit) {
    std::vector<double> delays;
    double given = 0;
    for (const double end : ends) {
        const double delay = std::max(2.0, std::floor(end / unit + 0.5) - given);
        delays.push_back(delay * unit * 10);
        given += delay;
    }
    return delays;
}

TEST(CliTiming, ThirtyFramesASecondKeepTheirSpeedInEveryOutput) {
    TempDir dir;
    ASSERT_TRUE(ffmpeg(dir,
                       "-f lavfi -i testsrc=size=32x24:rate=30 -frames:v 15 -c:v libx264 "
                       "-pix_fmt yuv420p clip.mp4"));
    std::vector<double> ends;  // in hundredths
    for (int k = 1; k <= 15; ++k) ends.push_back(100.0 * k / 30);
    // No --rate: every input has its own timing, so the timing is the sources'.
    for (const char* rate : {"", "-r source "}) {
        SCOPED_TRACE(rate);
        for (const char* type : {"gif", "webp", "mp4", "avi"}) {
            SCOPED_TRACE(type);
            const std::string out =
                run(dir, std::string("-t ") + type + " " + rate + "-o o clip.mp4");
            ASSERT_NE(out.find("wrote 15 frames"), std::string::npos) << out;
            const std::string name = std::string("o.") + type;
            if (std::string(type) == "gif") {
                if (testsupport::python().empty()) continue;
                EXPECT_EQ(pilDelays(dir, name), carriedMs(ends, 1.0));
            } else if (std::string(type) == "webp") {
                if (testsupport::python().empty()) continue;
                EXPECT_EQ(pilDelays(dir, name), carriedMs(ends, 0.1));  // milliseconds
            } else {
                const std::vector<double> starts = frameStarts(dir, name);
                ASSERT_EQ(starts.size(), 15u);
                for (size_t k = 0; k < starts.size(); ++k) {
                    EXPECT_NEAR(starts[k] - starts[0], k / 30.0, 0.001) << k;
                }
                if (std::string(type) == "avi") {
                    EXPECT_EQ(probe(dir, name, "stream=r_frame_rate"), "30/1\n");
                }
            }
        }
    }
    // A rate typed is today's: one frame of it each.
    ASSERT_NE(run(dir, "-t avi -r 15 -o f clip.mp4").find("wrote 15 frames"), std::string::npos);
    EXPECT_EQ(probe(dir, "f.avi", "stream=r_frame_rate"), "15/1\n");
}

TEST(CliTiming, AnAnimationsOwnDelaysAreKept) {
    TempDir dir;
    if (testsupport::python().empty()) GTEST_SKIP() << "no PIL";
    // A GIF of delays 2, 7 and 100 hundredths, made by PIL.
    ASSERT_EQ(
        runQuietly("cd " + shellQuote(dir.path()) + " && " + testsupport::python() +
                   " -c 'from PIL import Image\n"
                   "f = [Image.new(\"RGB\", (16, 8), c) for c in (\"red\", \"lime\", \"blue\")]\n"
                   "f[0].save(\"d.gif\", save_all=True, append_images=f[1:], "
                   "duration=[20, 70, 1000], loop=0)'"),
        0);
    ASSERT_EQ(pilDelays(dir, "d.gif"), (std::vector<double>{20, 70, 1000}));
    for (const char* type : {"gif", "webp"}) {
        SCOPED_TRACE(type);
        const std::string out = run(dir, std::string("-t ") + type + " -o o d.gif");
        ASSERT_NE(out.find("wrote 3 frames"), std::string::npos) << out;
        EXPECT_EQ(pilDelays(dir, std::string("o.") + type), (std::vector<double>{20, 70, 1000}));
    }
    // A constant-rate output at 15 frames a second: each entry from the frame on screen.
    ASSERT_NE(run(dir, "-t avi -r source -o o d.gif").find("wrote 16 frames"), std::string::npos);
}

TEST(CliTiming, AVariableRateClipKeepsItsRhythm) {
    TempDir dir;
    // Every fourth frame held three frames' time.
    ASSERT_TRUE(ffmpeg(dir,
                       "-f lavfi -i testsrc=size=32x24:rate=30 -frames:v 12 "
                       "-vf setpts='(N+floor(N/4)*2)/30/TB' -fps_mode passthrough -c:v libx264 "
                       "-pix_fmt yuv420p vfr.mp4"));
    const std::vector<double> source = frameStarts(dir, "vfr.mp4");
    ASSERT_EQ(source.size(), 12u);
    ASSERT_NE(run(dir, "-t mp4 -o o vfr.mp4").find("wrote 12 frames"), std::string::npos);
    const std::vector<double> written = frameStarts(dir, "o.mp4");
    ASSERT_EQ(written.size(), 12u);
    for (size_t k = 0; k < written.size(); ++k)
        EXPECT_NEAR(written[k] - written[0], source[k] - source[0], 0.001) << k;
}

TEST(CliTiming, AStillAmongVideosLastsOneFrameOfTheRate) {
    TempDir dir;
    if (testsupport::python().empty()) GTEST_SKIP() << "no PIL";
    ASSERT_TRUE(ffmpeg(dir,
                       "-f lavfi -i testsrc=size=32x24:rate=30 -frames:v 6 -c:v libx264 "
                       "-pix_fmt yuv420p clip.mp4"));
    ASSERT_TRUE(ffmpeg(dir, "-f lavfi -i testsrc=size=32x24 -frames:v 1 still.png"));
    // With a still among the inputs, no --rate is 15 frames a second as before: 7 frames share 0.4
    // s.
    ASSERT_NE(run(dir, "-t gif -o a clip.mp4 still.png").find("wrote 7 frames"), std::string::npos);
    EXPECT_EQ(pilDelays(dir, "a.gif"), (std::vector<double>{50, 60, 60, 50, 60, 60, 60}));
    ASSERT_NE(run(dir, "-t gif -r source -o b clip.mp4 still.png").find("wrote 7 frames"),
              std::string::npos);
    // 6 frames of 1/30 s, then 1/15 s: ends at 3.3, 6.7, 10, 13.3, 16.7, 20 and 26.7 hundredths.
    EXPECT_EQ(pilDelays(dir, "b.gif"), (std::vector<double>{30, 40, 30, 30, 40, 30, 70}));
}

// --still-duration: a still's time with the sources' timing, which it implies without -r;
// refused beside a typed rate and for a time that cannot be read.
TEST(CliTiming, AStillLastsTheDurationGiven) {
    TempDir dir;
    if (testsupport::python().empty()) GTEST_SKIP() << "no PIL";
    ASSERT_TRUE(ffmpeg(dir,
                       "-f lavfi -i testsrc=size=32x24:rate=30 -frames:v 6 -c:v libx264 "
                       "-pix_fmt yuv420p clip.mp4"));
    ASSERT_TRUE(ffmpeg(dir, "-f lavfi -i testsrc=size=32x24 -frames:v 1 still.png"));
    const std::vector<double> clip{30, 40, 30, 30, 40, 30};
    struct Case {
        const char* arguments;
        double still;  // ms
    };
    for (const Case c : {Case{"-r source --still-duration 2", 2000},
                         Case{"--still-duration 0:01.5", 1500}, Case{"-r source", 70}}) {
        SCOPED_TRACE(c.arguments);
        const std::string out =
            run(dir, std::string("-t gif ") + c.arguments + " -o s clip.mp4 still.png");
        ASSERT_NE(out.find("wrote 7 frames"), std::string::npos) << out;
        std::vector<double> expected = clip;
        expected.push_back(c.still);
        EXPECT_EQ(pilDelays(dir, "s.gif"), expected);
    }
    // On the 30 fps grid of an AVI: 6 frames and 2 s of the still.
    ASSERT_NE(run(dir, "-t avi --still-duration 2 -o s clip.mp4 still.png").find("wrote 66 frames"),
              std::string::npos);
    EXPECT_NE(run(dir, "-t gif -r 15 --still-duration 2 -o r clip.mp4 still.png")
                  .find("--still-duration is for the sources' timing (-r source), not -r 15"),
              std::string::npos);
    for (const char* bad : {"0", "x", "3601"}) {
        EXPECT_NE(run(dir, std::string("-t gif --still-duration ") + bad + " -o r still.png")
                      .find("--still-duration takes seconds above 0"),
                  std::string::npos)
            << bad;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "r.gif"));
}

}  // namespace
