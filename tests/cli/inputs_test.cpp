// SPDX-License-Identifier: GPL-2.0-or-later
// What the command line takes in: its own MP4, WebM, WebP, APNG, GIF and AVI outputs read
// back frame for frame, files of unknown names read by their content, and the reason a file
// cannot be read.
#include <gtest/gtest.h>

#include <string>

#include "cli/program_runs.h"
#include "support/command.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using testsupport::runCommand;
using testsupport::runQuietly;
using testsupport::shellQuote;
using testsupport::TempDir;

using clitest::ffmpeg;
using clitest::kBinary;
using clitest::run;

TEST(CliInputs, OwnOutputsAreReadBackFrameForFrame) {
    TempDir dir;
    ASSERT_TRUE(ffmpeg(dir,
                       "-f lavfi -i testsrc=size=48x32:rate=10 -frames:v 6 -c:v libx264 "
                       "-pix_fmt yuv420p clip.mp4"));
    for (const char* type : {"mp4", "webm", "webp", "apng", "gif", "avi"}) {
        SCOPED_TRACE(type);
        const std::string made = run(dir, std::string("-t ") + type + " -o own clip.mp4");
        ASSERT_NE(made.find("wrote 6 frames"), std::string::npos) << made;
        const std::string name = std::string("own.") + (std::string(type) == "apng" ? "png" : type);
        const std::string back = run(dir, "-t gif -o back " + name);
        EXPECT_NE(back.find("wrote 6 frames"), std::string::npos) << back;
    }
}

TEST(CliInputs, UnknownNamesAreReadByContent) {
    TempDir dir;
    ASSERT_TRUE(ffmpeg(dir,
                       "-f lavfi -i testsrc=size=48x32:rate=10 -frames:v 4 -c:v libvpx "
                       "-f webm clip.data"));
    ASSERT_TRUE(ffmpeg(dir,
                       "-f lavfi -i testsrc=size=48x32 -frames:v 1 -f image2 -c:v png "
                       "picture.data"));
    testsupport::writeFile(dir / "notes.xyz", std::string_view("just some words, no picture"));
    const std::string out = run(dir, "-t gif -o out clip.data picture.data notes.xyz");
    EXPECT_NE(out.find("wrote 5 frames"), std::string::npos) << out;
    EXPECT_NE(out.find("notes.xyz: not a picture or video that can be read; skipped"),
              std::string::npos)
        << out;
}

TEST(CliInputs, EachReasonAFileCannotBeReadIsSaid) {
    TempDir dir;
    ASSERT_TRUE(ffmpeg(dir, "-f lavfi -i sine=duration=0.5 sound.mkv"));
    // An AVI whose video is AVS2, which Debian's FFmpeg has no decoder for.
    ASSERT_TRUE(ffmpeg(dir, "-f lavfi -i testsrc=size=32x32:rate=10 -frames:v 3 -c:v mpeg4 m.avi"));
    std::string avi = testsupport::readText(dir / "m.avi");
    for (size_t at = avi.find("FMP4"); at != std::string::npos; at = avi.find("FMP4", at))
        avi.replace(at, 4, "AVS2");
    testsupport::writeFile(dir / "avs2.avi", avi);
    testsupport::writeFile(dir / "junk.mp4", std::string(3000, '\x5a'));
    std::string heif(
        "\0\0\0\x18"
        "ftypheic\0\0\0\0mif1heic",
        24);
    testsupport::writeFile(dir / "photo.heic", heif + std::string(100, '\0'));
    const std::string out = run(dir, "-t gif -o out sound.mkv avs2.avi junk.mp4 photo.heic");
    for (const char* line : {
             "sound.mkv: no video stream; skipped",
             "avs2.avi: its video is AVS2-P2/IEEE1857.4 (avs2), which the installed FFmpeg "
             "cannot decode; skipped",
             "junk.mp4: damaged at the start: no container that can be read; skipped",
             "photo.heic: a picture format that is not supported (HEIF); skipped",
         }) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
}

}  // namespace

namespace {

// The frame counts the shaping options give a 2-second 60 fps clip (the frame lists
// themselves are the timeline's tests), and the messages of values that cannot be read.
TEST(CliInputs, ShapingTheTimeline) {
    TempDir dir;
    ASSERT_TRUE(ffmpeg(dir,
                       "-f lavfi -i testsrc=size=32x24:rate=60:duration=2 -c:v libx264 "
                       "-pix_fmt yuv420p c.mp4"));
    const struct {
        const char* options;
        const char* said;
    } cases[] = {
        {"--from 0.5 --to 1 --fps 60", "wrote 30 frames"},
        {"-r 15 --from 0:00:01.5", "wrote 8 frames"},  // half a second at 15 fps
        {"--from 0:00:01.5", "wrote 30 frames"},       // the sources' own 60 fps
        {"--fps 15", "wrote 30 frames"},
        {"--fps 15 --bounce", "wrote 58 frames"},
        {"--reverse", "wrote 120 frames"},
        {"--from 3", "nothing is shown between --from and --to"},
        {"--to 1:75", "--to takes seconds or [hh:]mm:ss[.fff], not '1:75'"},
        {"--fps 0", "--fps takes a rate from 0.01 to 60"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string out = run(dir, std::string("-t gif -o out ") + c.options + " c.mp4");
        EXPECT_NE(out.find(c.said), std::string::npos) << out;
    }
}

}  // namespace
