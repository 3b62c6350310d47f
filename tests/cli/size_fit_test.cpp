// SPDX-License-Identifier: GPL-2.0-or-later
// The size before it is written and a size to fit, on the command line: --estimate prints the
// size and length and writes nothing; --max-size writes a file within [90 %, 100 %] of the
// size asked for, or nothing, naming the smallest size it could reach.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CommandResult;
using testsupport::runCommand;
using testsupport::runQuietly;
using testsupport::shellQuote;
using testsupport::TempDir;

const std::string kBinary = std::string(TESSALINE_BINARY_DIR) + "/app/tessaline-convert";

CommandResult convert(const TempDir& dir, const std::string& arguments) {
    return runCommand("cd " + shellQuote(dir.path()) + " && " + shellQuote(kBinary) + " " +
                      arguments + " 2>&1 </dev/null");
}

// A clip of 60 frames: the test pattern moving, at 15 frames a second.
bool makeClip(const TempDir& dir) {
    return runQuietly("cd " + shellQuote(dir.path()) +
                      " && ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=15 "
                      "-frames:v 60 -c:v libx264 -pix_fmt yuv420p clip.mp4") == 0;
}

TEST(CliEstimateTest, PrintsTheSizeAndLengthAndWritesNothing) {
    TempDir dir;
    ASSERT_TRUE(makeClip(dir));
    for (const char* type : {"gif", "webp", "mp4"}) {
        SCOPED_TRACE(type);
        const CommandResult r =
            convert(dir, std::string("-t ") + type + " -o out --estimate clip.mp4");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.rfind("About ", 0), 0u) << r.output;
        EXPECT_NE(r.output.find(" kB, 4.0 s\n"), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(dir / (std::string("out.") + type)));
    }
    // No output named: nothing is written either way.
    const CommandResult r = convert(dir, "-t gif --estimate clip.mp4");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(CliEstimateTest, ASizeThatCannotBeReadIsRefused) {
    TempDir dir;
    for (const char* size : {"8X", "-1", "0", "M"}) {
        const CommandResult r = convert(dir, std::string("-t gif --max-size ") + size + " x.png");
        EXPECT_EQ(r.status, 2) << size;
        EXPECT_NE(r.output.find("--max-size takes a size in bytes"), std::string::npos) << r.output;
    }
}

// The default-quality size of each type, then targets at 30 %, 60 % and 90 % of it: each
// output within [90 %, 100 %] of its target. The GIF's loss alone does not reach 30 % of the
// clip.
TEST(CliMaxSizeTest, TargetsBelowTheDefaultSizeAreMetWithinATenth) {
    TempDir dir;
    ASSERT_TRUE(makeClip(dir));
    struct Case {
        const char* type;
        std::vector<int> percents;
    };
    for (const Case& c : {Case{"mp4", {30, 60, 90}}, Case{"webm", {30, 60, 90}},
                          Case{"webp", {30, 60, 90}}, Case{"gif", {60, 90}}}) {
        const std::string type = c.type;
        const CommandResult plain = convert(dir, "-q -t " + type + " -o plain clip.mp4");
        ASSERT_EQ(plain.status, 0) << plain.output;
        const fs::path plainFile = dir / ("plain." + type);
        const double size = static_cast<double>(fs::file_size(plainFile));
        fs::remove(plainFile);
        for (const int percent : c.percents) {
            SCOPED_TRACE(type + " at " + std::to_string(percent) + " %");
            const auto target = static_cast<long long>(size * percent / 100);
            const CommandResult r = convert(
                dir, "-t " + type + " -o fit --max-size " + std::to_string(target) + " clip.mp4");
            ASSERT_EQ(r.status, 0) << r.output;
            const fs::path file = dir / ("fit." + type);
            const auto bytes = static_cast<long long>(fs::file_size(file));
            EXPECT_LE(bytes, target) << r.output;
            EXPECT_GE(bytes, target * 9 / 10) << r.output;
            fs::remove(file);
            // Nothing but the clip is left: every trial and scratch file is gone.
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
                      1);
        }
    }
}

TEST(CliMaxSizeTest, ASizeOutOfReachWritesNothingAndNamesTheSmallest) {
    TempDir dir;
    ASSERT_TRUE(makeClip(dir));
    testsupport::writeFile(dir / "out.gif", "earlier");
    for (const char* type : {"gif", "webp", "mp4"}) {
        SCOPED_TRACE(type);
        const std::string out = std::string("out.") + type;
        if (!fs::exists(dir / out)) testsupport::writeFile(dir / out, "earlier");
        const CommandResult r =
            convert(dir, std::string("-t ") + type + " -o out --max-size 2k clip.mp4");
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("2 kB cannot be reached at 160 × 120 and this frame rate: the "
                                "smallest is about "),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find(" kB; nothing was written"), std::string::npos) << r.output;
        EXPECT_EQ(fs::file_size(dir / out), 7u);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4);
    // A type without a size to fit is refused before anything is read.
    const CommandResult avi = convert(dir, "-t apng -o out --max-size 2k clip.mp4");
    EXPECT_EQ(avi.status, 2);
    EXPECT_NE(avi.output.find("--max-size is for mp4, webm, webp and gif, not -t apng"),
              std::string::npos)
        << avi.output;
}

}  // namespace
