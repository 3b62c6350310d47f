// SPDX-License-Identifier: GPL-2.0-or-later
// The command line's AVI compression settings: --quality and --keyint.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "convert/media_tools.h"
#include "convert/render_fixtures.h"

namespace {

namespace fs = std::filesystem;
using render_fixtures::runCommand;
using render_fixtures::shellQuote;

const std::string kBinary = std::string(TESSALINE_BINARY_DIR) + "/app/tessaline-convert";

// Both streams come back in one string, as 2>&1 folds the error messages into the output that the
// tests search. Standard input is /dev/null, so a run cannot sit waiting for typed input.
render_fixtures::CommandResult cli(const std::string& arguments) {
    return runCommand(shellQuote(kBinary) + " " + arguments + " 2>&1 </dev/null");
}

}  // namespace

TEST(CliCompression, QualityAndKeyIntervalAreCheckedAndShown) {
    const render_fixtures::CommandResult help = cli("--help");
    EXPECT_NE(help.output.find("--quality N"), std::string::npos);
    EXPECT_NE(help.output.find("--keyint N"), std::string::npos);
    const render_fixtures::CommandResult codecs = cli("--list-codecs");
    EXPECT_NE(codecs.output.find("mjpeg"), std::string::npos);
    EXPECT_NE(codecs.output.find("--quality, default 97"), std::string::npos) << codecs.output;

    // Values just outside the range (101 and -1 for 0 to 100, 0 for 1 to 1000) and values that are
    // not whole numbers; `5s` must fail as a whole rather than be read as 5.
    const struct {
        const char* arguments;
        const char* message;
    } refused[] = {
        {"--quality 101 x.png", "--quality takes a whole number from 0 to 100"},
        {"--quality -1 x.png", "--quality takes a whole number from 0 to 100"},
        {"--quality high x.png", "--quality takes a whole number from 0 to 100"},
        {"--keyint 0 x.png", "--keyint takes a whole number from 1 to 1000"},
        {"--keyint 5s x.png", "--keyint takes a whole number from 1 to 1000"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.arguments);
        const render_fixtures::CommandResult r = cli(c.arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

TEST(CliCompression, SettingsReachTheMovie) {
    render_fixtures::ScratchDir scratch;
    // Makes photo.jpg, which the two quality runs at the end take as input.
    ASSERT_TRUE(render_fixtures::makeFixtures(scratch.path()));
    // Five frames of a slowly moving test picture: no scene change for the encoder to mark
    // with a key frame of its own.
    ASSERT_EQ(runCommand("ffmpeg -v error -f lavfi -i testsrc2=size=32x16:rate=25 -frames:v 5 " +
                         shellQuote(scratch.file("f%d.png")))
                  .status,
              0);
    std::string inputs;
    for (const char* name : {"f1.png", "f2.png", "f3.png", "f4.png", "f5.png"}) {
        inputs.append(" ").append(shellQuote(scratch.file(name)));
    }
    const std::string movie = scratch.file("m.avi");
    // An interval of 2 over five frames puts the key frames at 0, 2 and 4.
    render_fixtures::CommandResult r =
        cli("-q -c mpeg4 --keyint 2 -W 32 -H 16 -o " + shellQuote(movie) + inputs);
    ASSERT_EQ(r.status, 0) << r.output;
    // ffprobe prints one line of flags per packet, starting with K for a key frame and _ for
    // another; cut keeps that first character and tr joins the lines, so the five packets read
    // K_K_K.
    EXPECT_EQ(runCommand("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of "
                         "csv=p=0 " +
                         shellQuote(movie) + " | cut -c1 | tr -d '\\n'")
                  .output,
              "K_K_K");
    auto facts = media_tools::probeVideo(movie);
    EXPECT_EQ(facts["codec_name"], "mpeg4");
    EXPECT_EQ(facts["nb_read_frames"], "5");

    // Quality: the same picture at 0 and at 100.
    uintmax_t sizes[2] = {};
    // Slot 0 takes the size at quality 0 and slot 1 the size at 100. A setting that never reached
    // the encoder would give two files of one size, which the strict comparison below refuses.
    for (int q : {0, 100}) {
        const std::string file = scratch.file(q == 0 ? "q0.avi" : "q100.avi");
        r = cli("-q -c mjpeg --quality " + std::to_string(q) + " -W 64 -H 48 -o " +
                shellQuote(file) + " " + shellQuote(scratch.file("photo.jpg")));
        ASSERT_EQ(r.status, 0) << r.output;
        sizes[q == 0 ? 0 : 1] = fs::file_size(file);
    }
    EXPECT_LT(sizes[0], sizes[1]);
}
