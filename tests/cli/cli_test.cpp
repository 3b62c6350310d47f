// SPDX-License-Identifier: GPL-2.0-or-later
// tessaline-convert as a user runs it: exit codes, messages, inputs and what lands on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "convert/render_fixtures.h"
#include "support/recording_opener.h"

namespace {

namespace fs = std::filesystem;
using namespace render_fixtures;

const std::string kBinary = std::string(TESSALINE_BINARY_DIR) + "/app/tessaline-convert";

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Shares one folder of input pictures between all tests of the suite, as making them takes a
// Python run, and gives each test a scratch folder of its own, since GoogleTest builds a new
// object per test. `fixture` names a file in the shared folder and `at` one in the test's own.
class CliTest : public ::testing::Test {
  protected:
    // GoogleTest calls this once before the first test. The pointer is set before the fixtures are
    // made, so TearDownTestSuite has the folder to delete even when making them fails.
    static void SetUpTestSuite() {
        s_fixtures = new ScratchDir;
        ASSERT_TRUE(makeFixtures(s_fixtures->path())) << "PIL could not make the fixtures";
    }
    static void TearDownTestSuite() { delete s_fixtures; }

    static std::string fixture(const std::string& name) { return *s_fixtures / name; }
    std::string at(const std::string& name) const { return m_scratch / name; }

    // Runs the program in the scratch folder; `prefix` goes before it (environment settings).
    CliRun cli(const std::string& arguments, const std::string& prefix = "") {
        // The cd makes relative names in the arguments land in the scratch folder. The prefix
        // stands after &&, directly before the program, so its settings hold for the program alone
        // and not for cd. Standard output is captured directly and standard error through a file,
        // which keeps the two apart.
        const std::string errFile = at("stderr.txt");
        const CommandResult r = runCommand("cd " + shellQuote(m_scratch.path().string()) + " && " +
                                           prefix + " " + shellQuote(kBinary) + " " + arguments +
                                           " 2>" + shellQuote(errFile) + " </dev/null");
        CliRun result{r.status, r.output, testsupport::readText(errFile)};
        // Removed before returning because tests compare the whole folder with what they expect; a
        // leftover stderr.txt would count as something the program wrote.
        fs::remove(errFile);
        return result;
    }

    // Looks at the top level of the scratch folder alone. The set sorts the names, so a comparison
    // does not depend on the order in which the system lists them.
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& item : fs::directory_iterator(m_scratch.path())) {
            names.insert(item.path().filename().string());
        }
        return names;
    }

    static ScratchDir* s_fixtures;
    ScratchDir m_scratch;
};
ScratchDir* CliTest::s_fixtures = nullptr;

TEST_F(CliTest, HelpVersionAndUsageErrors) {
    struct Case {
        const char* arguments;
        int status;
        const char* text;  // expected in stdout (status 0) or stderr
    };
    const std::string in = shellQuote(fixture("small.png"));
    // The input `x` does not exist, and the option's own message is still the one expected.
    // Numbers lie just past their limits: 101 for 100, 65 for 64, 201 for 200, and 0 or -1 below
    // the lowest. `--jobs=two` tries the form with an equals sign. The version text ends in a line
    // break, so nothing may follow the number on its line.
    const Case cases[] = {
        {"--help", 0, "Usage: tessaline-convert [options] INPUT..."},
        {"--help", 0, "130 interrupted"},
        {"--version", 0, "tessaline-convert " TESSALINE_VERSION "\n"},
        {"--version", 0, "Licence GPL-2.0-or-later"},
        {"", 2, "no input pictures given"},
        {"--bogus x", 2, "unknown option --bogus"},
        {"-x", 2, "unknown option -x"},
        {"-o", 2, "option -o needs a value"},
        {"--type", 2, "option --type needs a value"},
        {"--help", 0, "-j, --jobs N"},
        {"--help", 0, "avi, gif, swf, jpg, tga, bmp, ico, mp4, webm, webp, apng, png, avif"},
        {"--help", 0,
         "(defaults mp4 65, webm 62, webp 90, avif 62; webp and avif 100 are lossless)"},
        {"--quality 101 x", 2, "--quality takes a whole number from 0 to 100"},
        {"--jobs 0 x", 2, "--jobs takes a whole number from 1 to 64"},
        {"-j 65 x", 2, "--jobs takes a whole number from 1 to 64"},
        {"--jobs=two x", 2, "--jobs takes a whole number from 1 to 64"},
        {"-j", 2, "option -j needs a value"},
        {"--help", 0, "--colors MODE"},
        {"--colors bright x", 2, "--colors takes standard or best"},
        {"-t avi --colors best x", 2, "--colors is for the GIF (-t gif)"},
        {"--help", 0, "--lossy N"},
        {"--lossy 201 x", 2, "--lossy takes a whole number from 0 to 200"},
        {"--lossy -1 x", 2, "--lossy takes a whole number from 0 to 200"},
        {"-t webp --lossy 80 x", 2, "--lossy is for the GIF (-t gif)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CliRun r = cli(c.arguments);
        EXPECT_EQ(r.status, c.status) << r.err;
        // Help and version text belongs on standard output and a complaint on standard error, so
        // the expected status also chooses the stream to search.
        EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.text), std::string::npos)
            << r.out << r.err;
    }
    // The type is spelt jpg in the help; jpeg is not taken as another name for it.
    const CliRun type = cli("-t jpeg -o x " + in);
    EXPECT_EQ(type.status, 2);
    EXPECT_NE(type.err.find("unknown output type 'jpeg'"), std::string::npos) << type.err;
    const CliRun codec = cli("-c nosuch -o x " + in);
    EXPECT_EQ(codec.status, 2);
    EXPECT_NE(codec.err.find("unknown codec 'nosuch'"), std::string::npos) << codec.err;
    // None of the runs above may leave anything behind, not even the two that named an output with
    // -o and a readable input.
    EXPECT_EQ(entries(), std::set<std::string>{});
}

TEST_F(CliTest, ListCodecsStartsWithUncompressed) {
    const CliRun r = cli("--list-codecs");
    EXPECT_EQ(r.status, 0);
    // Searching backwards from position 0 can match nowhere but at the very start, so 0 means that
    // the text begins with this word.
    EXPECT_EQ(r.out.rfind("uncompressed", 0), 0u) << r.out;
}

TEST_F(CliTest, SettingsAreCheckedLikeTheOptionsDialogBeforeAnythingIsWritten) {
    struct Case {
        const char* options;
        const char* message;
    };
    // The second row has two things wrong and expects the message about the missing name, so the
    // name is checked before the rate. 60.001 is just over the highest rate, and '' passes an
    // empty value. `-W -5` must be read as the option's value and not as another option. For an
    // icon one side over 255 is enough, even with the other at 10.
    const Case cases[] = {
        {"", "Please input ouput file name"},
        {"-r abc", "Please input ouput file name"},  // only the first failure
        {"-o out -r abc", "Frame rate is wrong"},
        {"-o out -r 60.001", "Frame rate is wrong"},
        {"-o out -r ''", "Frame rate is wrong"},
        {"-o out -W 1001", "width between 1 and 1000"},
        {"-o out -H 0", "height between 1 and 1000"},
        {"-o out -W 12px", "whole number for the width"},
        {"-o out -W -5", "whole number for the width"},
        {"-o out -t ico -W 256 -H 10", "255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const CliRun r = cli(std::string(c.options) + " " + shellQuote(fixture("small.png")));
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Checked after each case, so the trace names the options that left a file.
        EXPECT_EQ(entries(), std::set<std::string>{}) << "nothing may be written";
    }
}

// Without -W/-H the frame size is the first picture's; when that is out of range, or the first
// picture gives none, the message says so in the command line's words with a ready answer.
// A -W/-H the user gave keeps the message that names that option.
TEST_F(CliTest, AFrameSizeFromTheFirstPictureIsExplainedWithASuggestion) {
    // The pictures are made here because the sizes matter: each has at least one side beyond the
    // limit of the type it is used with. icon.png would fit into a movie and is too large just for
    // an icon.
    ASSERT_EQ(runPython(m_scratch.path(),
                        "import os, sys\nfrom PIL import Image\nos.chdir(sys.argv[1])\n"
                        "Image.new('RGB',(1200,900),(9,9,9)).save('wide.png')\n"
                        "Image.new('RGB',(600,1801),(9,9,9)).save('tall.png')\n"
                        "Image.new('RGB',(4032,3024),(9,9,9)).save('photo.jpg')\n"
                        "Image.new('RGB',(1001,1),(9,9,9)).save('thin.png')\n"
                        "Image.new('RGB',(300,200),(9,9,9)).save('icon.png')\n",
                        shellQuote(m_scratch.path().string()))
                  .status,
              0);
    // Has a picture's extension and no picture inside, so it is accepted as an input and fails
    // when it is read.
    std::ofstream(at("broken.png")) << "this is not a PNG at all";
    struct Case {
        const char* arguments;
        const char* firstLine;
        const char* secondLine;  // empty: no second line
    };
    const char* kGive = "Give the frame size with -W and -H, for example ";
    // The suggestion sets the longer side to the limit and scales the other: 900 * 1000 / 1200 =
    // 750, 600 * 1000 / 1801 = 333, 200 * 255 / 300 = 170. For 1001 × 1 the height would come to
    // 0.999 and has to stay 1. An unreadable picture has no shape to keep, so its suggestion is a
    // fixed 320 × 240.
    const Case cases[] = {
        {"wide.png",
         "the first picture, wide.png, is 1200 × 900; frames can be at most 1000 × 1000.",
         "-W 1000 -H 750 (the same shape)."},
        {"tall.png",
         "the first picture, tall.png, is 600 × 1801; frames can be at most 1000 × 1000.",
         "-W 333 -H 1000 (the same shape)."},
        {"photo.jpg",
         "the first picture, photo.jpg, is 4032 × 3024; frames can be at most 1000 × 1000.",
         "-W 1000 -H 750 (the same shape)."},
        {"thin.png", "the first picture, thin.png, is 1001 × 1; frames can be at most 1000 × 1000.",
         "-W 1000 -H 1 (the same shape)."},  // never 0
        {"-t ico icon.png",
         "the first picture, icon.png, is 300 × 200; icons can be at most 255 × 255.",
         "-W 255 -H 170 (the same shape)."},
        {"-W 1001 photo.jpg", "Please enter a width between 1 and 1000.", ""},
        {"-W 1001 wide.png", "Please enter a width between 1 and 1000.", ""},
        {"-H abc wide.png", "Please enter a whole number for the height.", ""},
        {"-H 2000 -W 20 wide.png", "Please enter a height between 1 and 1000.", ""},
        {"broken.png",
         "the first picture, broken.png, could not be read (png: not a PNG file), so it gives "
         "no frame size.",
         "-W 320 -H 240."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CliRun r = cli(std::string("-t gif -o out ") + c.arguments);
        EXPECT_EQ(r.status, 2) << r.err;
        // Splits off the first line to compare it whole. The rest must be the suggestion and one
        // line break, or nothing at all, so an extra hint would fail the test too. Without a line
        // break substr takes the entire text as the first line and the rest is empty.
        const size_t end = r.err.find('\n');
        EXPECT_EQ(r.err.substr(0, end), std::string("tessaline-convert: ") + c.firstLine);
        const std::string rest = end == std::string::npos ? "" : r.err.substr(end + 1);
        EXPECT_EQ(rest, *c.secondLine ? std::string(kGive) + c.secondLine + "\n" : "");
        // Both names are looked for: the file with its extension added and the bare name as typed.
        EXPECT_FALSE(fs::exists(at("out.gif")));
        EXPECT_FALSE(fs::exists(at("out")));
    }
}

// One input exists without being a picture and the other does not exist. Both must be named, and
// with nothing left to convert the run ends as a usage error.
TEST_F(CliTest, RefusedFilesAreNamedAndNoPicturesIsRefused) {
    std::ofstream(at("notes.txt")) << "not a picture";
    const CliRun r = cli("-o out notes.txt no-such.png");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("notes.txt"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no-such.png"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no pictures to convert"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(at("out.avi")));
}

TEST_F(CliTest, FolderInputIsTakenInNaturalOrderWithoutSubfolders) {
    const fs::path folder = m_scratch.path() / "pictures";
    fs::create_directories(folder / "sub.png");  // a folder with a picture's name
    // The files are created in the order 10, 2, 1, and plain alphabetical order would be 1, 10, 2.
    // Neither is the expected 1, 2, 10, so just a comparison of the numbers in the names passes.
    for (const char* name : {"img10.png", "img2.png", "img1.png"}) {
        fs::copy_file(fixture(name), folder / name);
    }
    std::ofstream(folder / "readme.txt") << "skip me";
    fs::copy_file(fixture("small.png"), folder / "sub.png" / "inner.png");
    std::ofstream(at("notes.txt")) << "not a picture";

    // A refused file costs a message and not the run: the status stays 0. The message comes in
    // spite of -q because notes.txt was named by the user, while readme.txt was merely found in
    // the folder.
    const CliRun r = cli("-q -t bmp -o seq.bmp pictures notes.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("notes.txt"), std::string::npos) << "a refused file is named";
    EXPECT_EQ(r.err.find("readme.txt"), std::string::npos) << "a folder's other files are silent";

    const fs::path out = m_scratch.path() / "seq";  // ".bmp" taken off the folder name
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(out)) {
        names.insert(item.path().filename().string());
    }
    // Exactly three: the folder called sub.png is not taken for a picture, and inner.png inside it
    // is not picked up.
    EXPECT_EQ(names, (std::set<std::string>{"render000.bmp", "render001.bmp", "render002.bmp"}));
    const int reds[] = {10, 20, 30};  // img1, img2, img10
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> bytes =
            readFile(out / ("render00" + std::to_string(i) + ".bmp"));
        // The pixels begin after 54 bytes of BMP header, and the check makes sure that byte 56,
        // the first pixel's red, is there to read. The three inputs differ in their red value,
        // which tells which picture became which frame.
        ASSERT_GT(bytes.size(), 56u);
        EXPECT_EQ(bytes[54 + 2], reds[i]) << "picture " << i;  // blue, green, red
    }
}

TEST_F(CliTest, AviTakesTheFirstPicturesSizeAndGetsItsExtension) {
    const CliRun r =
        cli("-o movie " + shellQuote(fixture("quad.bmp")) + " " + shellQuote(fixture("small.png")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("wrote 2 frames to movie.avi"), std::string::npos) << r.err;
    const CommandResult probe = runCommand(
        "ffprobe -v error -count_frames -show_entries stream=width,height,nb_read_frames,"
        "r_frame_rate -of csv=p=0 " +
        shellQuote(at("movie.avi")));
    // The 4 x 2 comes from quad.bmp, the first input, and small.png is fitted to it. 15/1 is the
    // rate used when -r is not given, and the final 2 counts the frames that were really decoded.
    EXPECT_EQ(probe.output, "4,2,15/1,2\n");
}

// -c picks the movie types' codec: AV1 in both containers at the size asked for, the default
// codec named or not giving the same file, a codec the type lacks refused before anything is
// written, and SVT-AV1's chatter kept off the terminal.
TEST_F(CliTest, MovieCodecsAreChosenWithC) {
    const std::string in = shellQuote(fixture("quad.bmp")) + " " + shellQuote(fixture("small.png"));
    for (const char* type : {"mp4", "webm"}) {
        SCOPED_TRACE(type);
        const std::string out = std::string("av1.") + type;
        const CliRun r =
            cli(std::string("-t ") + type + " -c av1 -W 66 -H 64 -o " + out + " " + in);
        ASSERT_EQ(r.status, 0) << r.err;
        // Looks at standard error, where the encoder library's own messages would show up among
        // the program's.
        EXPECT_EQ(r.err.find("Svt"), std::string::npos) << r.err;
        const CommandResult probe = runCommand(
            "ffprobe -v error -count_frames -show_entries stream=codec_name,width,height,"
            "nb_read_frames,color_space,color_range -of csv=p=0 " +
            shellQuote(at(out)));
        // ffprobe prints the fields in its own order and not in the one asked for, so the range
        // (tv) comes before the colour space (bt709).
        EXPECT_EQ(probe.output, "av1,66,64,tv,bt709,2\n");
    }
    ASSERT_EQ(cli("-t mp4 -o plain.mp4 " + in).status, 0);
    ASSERT_EQ(cli("-t mp4 -c h264 -o named.mp4 " + in).status, 0);
    // Compares whole files, which relies on two runs with equal settings writing the same bytes.
    EXPECT_EQ(testsupport::readText(at("plain.mp4")), testsupport::readText(at("named.mp4")));
    const CliRun wrong = cli("-t webm -c h264 -o wrong.webm " + in);
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("unknown codec 'h264' for -t webm"), std::string::npos) << wrong.err;
    EXPECT_FALSE(fs::exists(at("wrong.webm")));
    const CliRun list = cli("--list-codecs");
    // The runs of blanks are part of the expected text: they line up the columns of the list.
    EXPECT_NE(list.out.find("-t mp4   -c av1"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("-t webm  -c vp9   VP9 (libvpx) (default)"), std::string::npos)
        << list.out;
}

// Like cp, an output that is there is replaced; the summary says so, and only then.
TEST_F(CliTest, ReplacingAnOutputSaysSo) {
    const std::string inputs =
        shellQuote(fixture("quad.bmp")) + " " + shellQuote(fixture("small.png"));
    struct Case {
        const char* args;
        const char* first;   // the summary of the first run
        const char* second;  // and of the run that replaces it
    };
    // The line break at the end is part of each text. It makes the first summary stop right after
    // the name, so a wrong remark about a replaced file would not go unnoticed. For a folder the
    // remark counts pictures, here the two frames of the first run.
    const Case cases[] = {
        {"-t gif -o anim ", "wrote 2 frames to anim.gif\n",
         "wrote 2 frames to anim.gif (replaced the earlier file)\n"},
        {"-t apng -o t.apng ", "wrote 2 frames to t.apng\n",
         "wrote 2 frames to t.apng (replaced the earlier file)\n"},
        {"-t bmp -o frames ", "wrote 2 frames to frames\n",
         "wrote 2 frames to frames (replaced 2 earlier pictures)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun first = cli(std::string(c.args) + inputs);
        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_NE(first.err.find(c.first), std::string::npos) << first.err;
        const CliRun second = cli(std::string(c.args) + inputs);
        EXPECT_EQ(second.status, 0) << second.err;
        EXPECT_NE(second.err.find(c.second), std::string::npos) << second.err;
    }
    // An .apng ending given by the user is kept; no second extension is put after it.
    EXPECT_TRUE(fs::exists(at("t.apng")));
    EXPECT_FALSE(fs::exists(at("t.apng.png")));
}

// --jobs changes how many threads prepare (and, for Motion JPEG, encode) the frames, never
// the bytes written.
TEST_F(CliTest, EveryJobCountWritesTheSameFile) {
    // A short video joins the still pictures and the animated GIF, so the frames come from several
    // kinds of source and need resizing. That gives several threads work that may finish out of
    // order.
    const std::string clip = at("clip.avi");
    ASSERT_EQ(runCommand("ffmpeg -v error -f lavfi -i testsrc2=s=18x10:r=10 -frames:v 12 "
                         "-c:v mpeg4 " +
                         shellQuote(clip))
                  .status,
              0);
    std::string inputs;
    // One piece at a time: GCC 12 warns falsely about " " + std::string here.
    for (const char* name : {"quad.bmp", "anim.gif", "small.png", "photo.jpg"}) {
        inputs += ' ';
        inputs += shellQuote(fixture(name));
    }
    inputs += ' ';
    inputs += shellQuote(clip);
    // The GIF is written three ways so that the default colours can be compared with the named
    // ones at the end; a.gif and s.gif share their size for that.
    const struct {
        const char* options;
        const char* file;
    } outputs[] = {
        {"-t avi -c mjpeg -W 33 -H 17", "m.avi"},
        {"-t gif -W 20 -H 12", "a.gif"},
        {"-t avi -c huffyuv -W 16 -H 10", "h.avi"},
        {"-t gif --colors best -W 20 -H 12", "b.gif"},
        {"-t gif --colors standard -W 20 -H 12", "s.gif"},
    };
    for (const auto& o : outputs) {
        SCOPED_TRACE(o.options);
        // Empty until the first run has filled it, so the file made with --jobs 1 becomes the one
        // the others are held to. The third entry gives no job count and leaves the choice to the
        // program. All three runs write to the same name, hence the bytes are read before the next
        // run starts.
        std::vector<uint8_t> first;
        for (const char* jobs : {"--jobs 1", "-j 3", ""}) {
            SCOPED_TRACE(jobs);
            const CliRun r =
                cli(std::string("-q ") + jobs + " " + o.options + " -o " + o.file + inputs);
            ASSERT_EQ(r.status, 0) << r.err;
            const std::vector<uint8_t> bytes = readFile(at(o.file));
            ASSERT_FALSE(bytes.empty());
            if (first.empty()) {
                first = bytes;
            } else {
                // EXPECT_TRUE with == instead of EXPECT_EQ, which would print the contents of both
                // vectors on a mismatch.
                EXPECT_TRUE(bytes == first) << "differs from --jobs 1";
            }
        }
    }
    // The standard colours are the default.
    EXPECT_TRUE(readFile(at("s.gif")) == readFile(at("a.gif")));
}

TEST_F(CliTest, GifAtAFractionalRate) {
    // The rate is typed with a blank before it and a unit behind it, and the number in between is
    // accepted. Compare the refused `abc`, which has no number at all.
    const CliRun r =
        cli("-q -t gif -W 8 -H 4 -r ' 29.97fps' -o anim " + shellQuote(fixture("anim.gif")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "--quiet prints nothing on success";
    const std::vector<Frame> frames = decodeWithPil(at("anim.gif"), m_scratch.path());
    // The input is an animated GIF given as one file: three frames come out, and the second one is
    // green, so the animation was unfolded in order.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1].at(0, 0), kGreen);
}

TEST_F(CliTest, WriteFailuresExitWithOne) {
    const std::string in = shellQuote(fixture("small.png"));
    // The reason leads; the desktop's retry headline has no place here.
    CliRun r = cli("-o no/such/folder/movie.avi " + in);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "tessaline-convert: cannot create no/such/folder/movie.avi: No such file or "
              "directory\n");

    // A plain file holds the name of the output folder, so the folder cannot be created.
    std::ofstream(at("blocked")) << "a file where the folder should go";
    r = cli("-t bmp -o blocked " + in);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot create the output folder blocked: "), std::string::npos) << r.err;
}

TEST_F(CliTest, UnreadablePicturesBecomeBlackFramesWithAWarning) {
    std::ofstream(at("broken.png")) << "this is not a PNG at all";
    const CliRun r = cli("-t bmp -o seq " + shellQuote(fixture("small.png")) + " broken.png");
    // A picture that cannot be read does not fail the run as long as the frame size is known. Here
    // small.png comes first and gives it; with broken.png first the run would end with status 2.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: broken.png"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 of 2 pictures could not be read"), std::string::npos) << r.err;
    const std::vector<uint8_t> bytes = readFile(m_scratch.path() / "seq" / "render001.bmp");
    // After the 54 header bytes come two rows of 8 bytes. A BMP row is padded to a multiple of
    // four, so two pixels of three bytes each take 8 instead of 6. Zeros throughout mean black
    // pixels and empty padding.
    ASSERT_EQ(bytes.size(), 54u + 2 * 8);
    for (size_t i = 54; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST_F(CliTest, OpenHandsTheOutputToTheDesktop) {
    const fs::path bin = m_scratch.path() / "bin";
    const std::string record = at("opened.txt");
    // Puts a program into `bin` that writes down how it was called, so no real viewer opens during
    // the test.
    testsupport::writeRecordingOpener(bin, record);
    // `bin` goes in front of the search path, so the recording program is found before the
    // desktop's own. The rest of the path stays in double quotes for the shell to fill in, as
    // other commands are still looked up there.
    const CliRun r = cli("-q --open -o 'my movie' " + shellQuote(fixture("small.png")),
                         "PATH=" + shellQuote(bin.string()) + ":\"$PATH\"");
    EXPECT_EQ(r.status, 0) << r.err;
    // Waits for the record, as the opener may still be writing it when the program has already
    // ended.
    const testsupport::OpenerCall call = testsupport::waitForOpenerCall(record);
    // One argument, although the name has a blank in it: the name was not split on the way. It
    // arrives as a full path with the extension added, while -o was given a relative name without
    // one.
    EXPECT_EQ(call.count, "1");
    EXPECT_EQ(call.argument, at("my movie.avi"));
}

// --chroma for each type and codec that takes it: 420 by default, 444 as asked (H.264 High
// 4:4:4, VP9 profile 1, AV1 High), and auto choosing 444 for screen-like frames (flat areas,
// hard colour edges) and 420 for a photograph's, saying which; 4:4:4 keeps a hard colour edge
// that 4:2:0 smears. The other types refuse it.
TEST_F(CliTest, ChromaIsAskedForOrChosenByTheFrames) {
    // Draws three frames of each kind, shifted a little by `k` so that they differ. The screens
    // are flat rectangles with hard edges. The photographs are smooth ramps: `tri` folds a growing
    // number into 0 to 255 and back, so that tri(0) is 255, tri(255) is 0 and tri(509) is 254,
    // with no jump where it repeats.
    static const char* kScript = R"PY(
import sys
from PIL import Image, ImageDraw
d = sys.argv[1]
for k in range(3):
    im = Image.new("RGB", (96, 64), (240, 240, 240))
    g = ImageDraw.Draw(im)
    g.rectangle([8 + k, 8, 40, 30], fill=(200, 30, 30))
    g.rectangle([50, 20 + k, 90, 50], fill=(20, 40, 210))
    im.save("%s/screen%d.png" % (d, k))
    tri = lambda v: abs(v % 510 - 255)
    ph = Image.new("RGB", (96, 64))
    ph.putdata([(tri(x * 3 + 40 * k), tri(y * 5 + 20 * k), tri(128 + x + y - 30 * k))
                for y in range(64) for x in range(96)])
    ph.save("%s/photo%d.png" % (d, k))
)PY";
    ASSERT_EQ(runPython(m_scratch.path(), kScript, shellQuote(m_scratch.path())).status, 0);
    struct Case {
        const char* type;  // with its codec
        // The profile name ffprobe gives for a 4:4:4 stream of this codec; it is not compared for
        // 4:2:0.
        const char* profile444;
    };
    const Case types[] = {{"-t mp4", "High 4:4:4 Predictive"},
                          {"-t mp4 -c av1", "High"},
                          {"-t webm", "Profile 1"},
                          {"-t webm -c av1", "High"},
                          {"-t avif", "High"}};
    struct Mode {
        const char* option;
        const char* input;
        bool wide;         // 4:4:4
        const char* said;  // in the summary
    };
    // The fixed values are tried on the kind of picture for which auto would choose the opposite,
    // 420 on the screen and 444 on the photograph. A program that always went by the frames would
    // fail those rows.
    const Mode modes[] = {
        {"", "screen", false, ""},
        {"--chroma 420", "screen", false, ""},
        {"--chroma 444", "photo", true, ""},
        {"--chroma auto", "screen", true, "; chroma 4:4:4, as the frames look like a screen"},
        {"--chroma auto", "photo", false, "; chroma 4:2:0, as the frames look like a photograph"},
    };
    // Counts through all 25 runs, types outside and modes inside. The first type, H.264 in MP4,
    // gets out0 to out4, and the comparison at the end relies on it: out1 is the screen at 4:2:0
    // and out3 the screen at 4:4:4. Reordering the rows of either table changes what those names
    // hold.
    int n = 0;
    for (const Case& t : types) {
        for (const Mode& m : modes) {
            SCOPED_TRACE(std::string(t.type) + " " + m.option + " " + m.input);
            const std::string out = "out" + std::to_string(n++);
            std::string inputs;
            for (int k = 0; k < 3; ++k) {
                inputs.append(" ").append(m.input).append(std::to_string(k)).append(".png");
            }
            const CliRun r = cli(std::string(t.type) + " " + m.option + " -o " + out + inputs);
            ASSERT_EQ(r.status, 0) << r.err;
            // The line break ties the reason to the end of the summary line. For the modes that
            // say nothing it asks for no more than a finished line.
            EXPECT_NE(r.err.find(m.said + std::string("\n")), std::string::npos) << r.err;
            const std::string type(t.type);
            const std::string file = at(out + (type.find("mp4") != std::string::npos    ? ".mp4"
                                               : type.find("webm") != std::string::npos ? ".webm"
                                                                                        : ".avif"));
            const CommandResult probe = runCommand(
                "ffprobe -v error -select_streams v:0 -show_entries stream=pix_fmt,profile -of "
                "csv=p=0 " +
                shellQuote(file));
            const std::string want =
                m.wide ? std::string(t.profile444) + ",yuv444p\n" : std::string("yuv420p\n");
            // For 4:4:4 the profile and the pixel format must both match exactly. For 4:2:0 the
            // output also carries a profile name that differs by codec, so the pixel format alone
            // is searched for.
            if (m.wide) {
                EXPECT_EQ(probe.output, want);
            } else {
                EXPECT_NE(probe.output.find("yuv420p"), std::string::npos) << probe.output;
            }
        }
    }
    // Refused with an existing picture as input, so the type is the one thing wrong. The full text
    // is compared, including the pointer to --help that a usage error ends with.
    EXPECT_EQ(cli("-t gif --chroma 444 -o x screen0.png").err,
              "tessaline-convert: --chroma is for mp4, webm and avif\n"
              "Try 'tessaline-convert --help' for more information.\n");
    EXPECT_NE(
        cli("-t mp4 --chroma 422 -o x screen0.png").err.find("--chroma takes 420, 444 or auto"),
        std::string::npos);
    // The screen's colour edges in the H.264 movies: 4:4:4 holds them, 4:2:0 mixes colours.
    const auto psnr = [&](const std::string& movie) {
        // Decodes the movie's first frame to a PNG and gives its peak signal-to-noise ratio
        // against the original, in decibels: 10 * log10(255² / mean squared error). A higher value
        // means a closer match. The max(1, ...) keeps two identical pictures from dividing by
        // zero.
        static const char* kPsnr = R"PY(
import sys, math, subprocess
from PIL import Image
subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", sys.argv[1], "-frames:v", "1", sys.argv[2]],
               check=True)
a = Image.open(sys.argv[2]).convert("RGB").tobytes()
b = Image.open(sys.argv[3]).convert("RGB").tobytes()
print(10 * math.log10(255 * 255 * len(a) / max(1, sum((x - y) ** 2 for x, y in zip(a, b)))))
)PY";
        const CommandResult r =
            runPython(m_scratch.path(), kPsnr,
                      shellQuote(at(movie)) + " " + shellQuote(at(movie + ".png")) + " " +
                          shellQuote(at("screen0.png")));
        return std::atof(r.output.c_str());
    };
    // Three decibels more means about half the mean squared error, as 10 * log10(2) is 3.01. The
    // margin keeps a small difference between two encodings from deciding the test.
    EXPECT_GT(psnr("out3.mp4"), psnr("out1.mp4") + 3.0);
}

}  // namespace
