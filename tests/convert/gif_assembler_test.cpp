// SPDX-License-Identifier: GPL-2.0-or-later
// The GIF assembler over frame files written by PIL; its output read back with giflib's
// DGifSlurp and with ffprobe.
#include "convert/gif_assembler.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <numeric>
#include <thread>

#include "convert/media_tools.h"
#include "platform/worker_threads.h"
#include "support/gif_reading.h"

namespace {

using namespace media_tools;

using testsupport::SlurpedGif;
using testsupport::slurpGif;

// Gives the frame's delay and transparent index to the checks below. A frame with no graphic
// control extension makes giflib return GIF_ERROR; EXPECT records that failure but lets the
// function go on, so the caller still gets a block to compare.
GraphicsControlBlock controlBlock(GifFileType* gif, int image) {
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    EXPECT_EQ(GIF_OK, DGifSavedExtensionToGCB(gif, image, &gcb));
    return gcb;
}

// The delays are in hundredths of a second, in frame order, as the GIF control block stores them.
std::vector<int> delaysOf(GifFileType* gif) {
    std::vector<int> delays;
    for (int i = 0; i < gif->ImageCount; ++i) delays.push_back(controlBlock(gif, i).DelayTime);
    return delays;
}

// The NETSCAPE2.0 application extension's loop count, or -1 without one.
int loopCount(GifFileType* gif) {
    // giflib keeps the extensions read ahead of a picture with that picture, so without a picture
    // there is no SavedImages[0] to look in.
    if (gif->ImageCount == 0) return -1;
    const SavedImage& first = gif->SavedImages[0];
    // The extension arrives as two neighbouring blocks, the application name and then its data.
    // Stopping at i + 1 keeps the second lookup inside the array, also when there are no blocks.
    for (int i = 0; i + 1 < first.ExtensionBlockCount; ++i) {
        const ExtensionBlock& app = first.ExtensionBlocks[i];
        const ExtensionBlock& data = first.ExtensionBlocks[i + 1];
        // ByteCount is tested before the bytes are touched, so neither memcmp nor the index reads
        // past a shorter block. The count is stored low byte first: data 1, 5, 1 gives 5 | (1 <<
        // 8) = 261, and 1, 0, 0 gives 0, which means repeat forever.
        if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
            std::memcmp(app.Bytes, "NETSCAPE2.0", 11) == 0 && data.ByteCount == 3 &&
            data.Bytes[0] == 1)
            return data.Bytes[1] | (data.Bytes[2] << 8);
    }
    return -1;
}

// A colour table as "r,g,b r,g,b ...", so that a mismatch shows.
std::string colors(const ColorMapObject* map) {
    std::string text;
    // A null map yields an empty string, so comparing a missing table with a present one fails as
    // a text difference and does not crash.
    for (int i = 0; map && i < map->ColorCount; ++i)
        text += std::to_string(map->Colors[i].Red) + "," + std::to_string(map->Colors[i].Green) +
                "," + std::to_string(map->Colors[i].Blue) + " ";
    return text;
}

// argv as the finishing step builds it.
int assemble(const fs::path& out, const std::string& tenths, const std::vector<std::string>& frames,
             const fs::path& baseDir, std::string* error = nullptr, bool loop = true) {
    // Element 0 stands for the program name, as in a real argv. With the defaults the line reads:
    // whirlgif -o OUT -l -time TENTHS frame...
    std::vector<std::string> args{"whirlgif", "-o", out.string()};
    if (loop) args.push_back("-l");
    args.insert(args.end(), {"-time", tenths});
    args.insert(args.end(), frames.begin(), frames.end());
    std::vector<const char*> argv;
    // The pointers refer to the strings in args, so args has to be complete before this loop and
    // must outlive the call. Growing it afterwards could move the strings and leave argv dangling.
    for (const std::string& a : args) argv.push_back(a.c_str());
    return AssembleGif(static_cast<int>(argv.size()), argv.data(), baseDir, error);
}

// Names run from temp000.gif upwards, the same pattern the Python scripts below write. They carry
// no folder, so they are looked up through the base folder handed to the assembler.
std::vector<std::string> frameNames(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "temp%03d.gif", i);
        names.push_back(name);
    }
    return names;
}

class GifAssembler : public testing::Test {
  protected:
    // gtest builds a new fixture object for each test, so frame names such as temp000.gif can be
    // used again without meeting another test's files.
    TempDir dir;
};

TEST_F(GifAssembler, FramesBecomeOneLoopingAnimation) {
    ASSERT_TRUE(makeFrames(dir.path(), "gif", 4, 40, 30));
    const std::vector<std::string> names = frameNames(4);
    std::vector<std::vector<uint8_t>> before;
    // The bytes are taken before the assembler runs, to be compared with the files after it.
    for (const std::string& n : names) before.push_back(readFile(dir / n));

    const fs::path out = dir / "anim.gif";
    std::string error;
    ASSERT_EQ(0, assemble(out, "6", names, dir.path(), &error)) << error;

    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(before[i], readFile(dir / names[i])) << "frame files are only read";

    SlurpedGif gif = slurpGif(out);
    ASSERT_TRUE(gif);
    EXPECT_EQ(40, gif->SWidth);
    EXPECT_EQ(30, gif->SHeight);
    ASSERT_EQ(4, gif->ImageCount);
    // A count of 0 means loop forever; a missing extension would show as -1.
    EXPECT_EQ(0, loopCount(gif.get()));
    EXPECT_EQ(std::vector<int>(4, 15), delaysOf(gif.get()));  // 60 hundredths over 4 frames

    // Every frame pixel for pixel as its frame file holds it; the shared palette is global.
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        SlurpedGif frame = slurpGif(dir / names[k]);
        ASSERT_TRUE(frame);
        const SavedImage& got = gif->SavedImages[k];
        const SavedImage& want = frame->SavedImages[0];
        EXPECT_EQ(nullptr, got.ImageDesc.ColorMap) << "no local table for the shared palette";
        // A local table takes precedence over the global one in a GIF, and the frame file may hold
        // its colours in either place, so the expected table is picked by that rule.
        const ColorMapObject* wantMap =
            want.ImageDesc.ColorMap ? want.ImageDesc.ColorMap : frame->SColorMap;
        EXPECT_EQ(colors(wantMap), colors(gif->SColorMap));
        // The sizes are asserted, not just expected: the memcmp below takes its length from the
        // frame file and would run past the output's raster if that picture were smaller.
        ASSERT_EQ(want.ImageDesc.Width, got.ImageDesc.Width);
        ASSERT_EQ(want.ImageDesc.Height, got.ImageDesc.Height);
        // After DGifSlurp the raster holds one byte per pixel, a palette index. Equal indexes
        // together with the equal tables checked above mean equal colours.
        EXPECT_EQ(0,
                  std::memcmp(want.RasterBits, got.RasterBits,
                              static_cast<size_t>(want.ImageDesc.Width) * want.ImageDesc.Height));
        EXPECT_EQ(NO_TRANSPARENT_COLOR, controlBlock(gif.get(), k).TransparentColor);
    }

    // ffprobe reports its values as text, so the numbers are compared as strings.
    auto probe = probeVideo(out);
    EXPECT_EQ("gif", probe["codec_name"]);
    EXPECT_EQ("40", probe["width"]);
    EXPECT_EQ("30", probe["height"]);
    EXPECT_EQ("4", probe["nb_read_frames"]);
    // PIL, a third reader, sees the same frames and delays (milliseconds).
    const CommandResult pil = runCommand(
        python() +
        " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "d = []\nfor i in range(im.n_frames):\n im.seek(i); d.append(im.info['duration'])\n"
        "print(im.n_frames, im.info.get('loop'), d)\" " +
        shellQuote(out));
    // PIL reports milliseconds, so the 15 hundredths found above appear as 150, and the loop value
    // 0 is again forever.
    EXPECT_EQ("4 0 [150, 150, 150, 150]\n", pil.output);
}

// Frames are read and compressed ahead of the writer, several at once: each must still come
// out compressed for its own table (code sizes 2 to 8 bits, a table of 2 colours taking the
// smallest) and cut to the screen when it is larger, and in its place in the order.
TEST_F(GifAssembler, FramesCompressedAheadKeepTheirTablesSizesAndOrder) {
    // The plan of six is repeated three times, making 18 frames. Adding k to the palette and to
    // the pixels makes frames of equal size differ, so a swapped pair would show. Frames 4, 10 and
    // 16 are 40 x 30 and exceed the 24 x 16 screen; odd frames are saved with interlacing
    // requested.
    static const char* kScript = R"PY(
import sys
from PIL import Image
folder = sys.argv[1]
# colours in the table, and the frame's size; the first frame sets the screen (24 x 16)
plan = [(256, 24, 16), (2, 24, 16), (4, 17, 9), (32, 24, 16), (256, 40, 30), (2, 1, 1)] * 3
for k, (colors, w, h) in enumerate(plan):
    im = Image.new("P", (w, h))
    im.putpalette([(i * 37 + k) % 256 for i in range(3 * colors)])
    im.putdata([(x * 7 + y * 3 + k) % colors for y in range(h) for x in range(w)])
    im.save(f"{folder}/temp{k:03d}.gif", interlace=(k % 2 == 1))
)PY";
    ASSERT_EQ(testsupport::runPython(dir.path(), kScript, shellQuote(dir.path().string())).status,
              0);
    const std::vector<std::string> names = frameNames(18);
    const fs::path out = dir / "ahead.gif";
    std::string error;
    ASSERT_EQ(0, assemble(out, "9", names, dir.path(), &error)) << error;

    SlurpedGif gif = slurpGif(out);
    ASSERT_TRUE(gif);
    ASSERT_EQ(18, gif->ImageCount);
    for (int k = 0; k < 18; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        // DGifSlurp puts interlaced rows back in top-to-bottom order, so source and output can be
        // compared row by row however each was stored.
        SlurpedGif frame = slurpGif(dir / names[k]);
        ASSERT_TRUE(frame);
        const SavedImage& want = frame->SavedImages[0];
        const SavedImage& got = gif->SavedImages[k];
        // The expected size is the part that fits the screen: a 40 x 30 frame becomes 24 x 16,
        // while a 17 x 9 frame keeps its size.
        const int width = std::min(want.ImageDesc.Width, 24);
        const int height = std::min(want.ImageDesc.Height, 16);
        ASSERT_EQ(width, got.ImageDesc.Width);
        ASSERT_EQ(height, got.ImageDesc.Height);
        for (int y = 0; y < height; ++y) {
            // Each raster is stepped by its own width, since a cut frame has shorter rows. For a
            // 40 wide source cut to 24, row 2 starts at byte 80 in the source and at byte 48 in
            // the output.
            ASSERT_EQ(0,
                      std::memcmp(want.RasterBits + static_cast<size_t>(y) * want.ImageDesc.Width,
                                  got.RasterBits + static_cast<size_t>(y) * width,
                                  static_cast<size_t>(width)))
                << "row " << y;
        }
        const ColorMapObject* wantMap =
            want.ImageDesc.ColorMap ? want.ImageDesc.ColorMap : frame->SColorMap;
        // A frame whose colours match the global table may come without a local one, so the
        // output's table is looked up by the same rule as the source's.
        const ColorMapObject* gotMap =
            got.ImageDesc.ColorMap ? got.ImageDesc.ColorMap : gif->SColorMap;
        EXPECT_EQ(colors(wantMap), colors(gotMap));
    }
}

TEST_F(GifAssembler, DelaysSpreadTheWholeLengthOverTheFrames) {
    // One small picture is enough, because the cases differ just in how often it is listed and in
    // the time given.
    ASSERT_TRUE(makeFrames(dir.path(), "gif", 1, 8, 8));
    struct Case {
        const char* what;
        int frames;
        // The whole length in tenths of a second, passed on as text just as a command line would
        // carry it.
        const char* tenths;
        // Expected delays in hundredths, one for each frame.
        std::vector<int> delays;
    };
    // Each delay is the difference between running totals rounded down. For 3 frames over 100
    // hundredths the totals are 33, 66 and 100, giving 33, 33, 34; for 7 frames over 20 they are
    // 2, 5, 8, 11, 14, 17, 20. Values under 2 are raised: 60 frames over 100 would get 1 or 2 and
    // get 2, so that animation lasts 120. At the top, 999990 hundredths is held to 65535, the
    // largest value of the 16-bit field.
    const Case cases[] = {
        {"10 frames at 15/s", 10, "6", std::vector<int>(10, 6)},
        {"one frame at 15/s", 1, "0", {2}},
        {"3 frames, 1 s: remainders carried", 3, "10", {33, 33, 34}},
        {"7 frames at 29.97/s", 7, "2", {2, 3, 3, 3, 3, 3, 3}},
        {"4 frames at 0.5/s", 4, "80", {200, 200, 200, 200}},
        {"60 frames at 60/s: never below 2", 60, "10", std::vector<int>(60, 2)},
        {"5 frames at 55/s", 5, "0", std::vector<int>(5, 2)},
        {"longest delay a frame can hold", 1, "99999", {65535}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same frame file listed again and again is a valid command line.
        const std::vector<std::string> names(static_cast<size_t>(c.frames), "temp000.gif");
        // The cases share one output name, so from the second on the assembler also has to replace
        // an existing animation.
        const fs::path out = dir / "delays.gif";
        std::string error;
        ASSERT_EQ(0, assemble(out, c.tenths, names, dir.path(), &error)) << error;
        SlurpedGif gif = slurpGif(out);
        ASSERT_TRUE(gif);
        EXPECT_EQ(c.delays, delaysOf(gif.get()));
    }
}

TEST_F(GifAssembler, OwnPalettesAndTransparencyKept) {
    ASSERT_TRUE(makeFrames(dir.path(), "gif-palette", 3, 20, 20));
    const std::vector<std::string> names = frameNames(3);
    const fs::path out = dir / "palettes.gif";
    std::string error;
    // The last argument leaves out -l, which the loop count check below relies on.
    ASSERT_EQ(0, assemble(out, "3", names, dir.path(), &error, false)) << error;
    SlurpedGif gif = slurpGif(out);
    ASSERT_TRUE(gif);
    ASSERT_EQ(3, gif->ImageCount);
    EXPECT_EQ(-1, loopCount(gif.get())) << "no loop extension without -l";

    SlurpedGif second = slurpGif(dir / names[1]);
    ASSERT_TRUE(second);
    // The frame file may store its palette locally or globally; in the animation it has to arrive
    // as a local table, because the global one belongs to the other frames.
    const ColorMapObject* ownMap = second->SavedImages[0].ImageDesc.ColorMap
                                       ? second->SavedImages[0].ImageDesc.ColorMap
                                       : second->SColorMap;
    // Frames 0 and 2 use the global table and so have no local one; frame 1 in between has to
    // bring its own.
    EXPECT_EQ(nullptr, gif->SavedImages[0].ImageDesc.ColorMap);
    ASSERT_NE(nullptr, gif->SavedImages[1].ImageDesc.ColorMap);
    EXPECT_EQ(colors(ownMap), colors(gif->SavedImages[1].ImageDesc.ColorMap));
    EXPECT_EQ(nullptr, gif->SavedImages[2].ImageDesc.ColorMap);
    // Index 5 is the transparent colour of frame 2 alone. Checking frame 1 as well shows that the
    // setting does not spread to a neighbour.
    EXPECT_EQ(5, controlBlock(gif.get(), 2).TransparentColor);
    EXPECT_EQ(NO_TRANSPARENT_COLOR, controlBlock(gif.get(), 1).TransparentColor);

    // ffmpeg decodes frame 1 in its own colours: the same pixels as the frame file alone.
    const std::string all = decodeFrames(out, "rgb24");
    const std::string alone = decodeFrames(dir / names[1], "rgb24");
    // rgb24 takes 3 bytes a pixel, so one 20 x 20 frame is 1200 bytes and the animation 3600.
    ASSERT_EQ(20u * 20 * 3, alone.size());
    ASSERT_EQ(3 * alone.size(), all.size());
    // Frame 1 occupies bytes 1200 to 2399 of the decoded stream. Comparing inside EXPECT_TRUE
    // keeps the raw bytes out of a failure message.
    EXPECT_TRUE(all.substr(alone.size(), alone.size()) == alone);
}

TEST_F(GifAssembler, BadCommandLinesAndFrameFilesFailWithAReason) {
    ASSERT_TRUE(makeFrames(dir.path(), "gif", 2, 16, 16));
    // Kept for two uses: its first half becomes the truncated file, and the whole is compared at
    // the end to show that the failed runs left the input alone.
    const std::vector<uint8_t> good = readFile(dir / "temp000.gif");
    writeFile(dir / "garbage.gif", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    // Half of a good file still starts with the GIF signature but ends too early, so it gets
    // further into reading than garbage.gif does.
    writeFile(dir / "truncated.gif",
              std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2));
    writeFile(dir / "empty.gif", {});
    // A valid header and an image descriptor claiming 65535 x 65535 in a few dozen bytes.
    std::vector<uint8_t> huge = {
        'G',  'I',  'F',  '8', '9', 'a',  0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0,    0,    0, 0,
        0xFF, 0xFF, 0xFF,  // 2-colour global table
        0x2C, 0,    0,    0,   0,   0xFF, 0xFF, 0xFF, 0xFF, 0,    2,    2, 0x4C, 0x01, 0, 0x3B};
    // These 35 bytes claim 65535 * 65535 = 4,294,836,225 pixels, more than a signed 32-bit integer
    // can hold.
    writeFile(dir / "huge.gif", huge);
    // A file with a screen but no picture.
    writeFile(dir / "nopicture.gif", {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0, 0x3B});

    struct Case {
        const char* what;
        std::vector<std::string> args;  // after the program name
        // Text that has to occur somewhere in the error: the option at fault or the name of the
        // file.
        const char* reasonMentions;
    };
    // The cases with -o share this path, except the one whose folder is missing, so a file left by
    // one failure would also show in the cases after it.
    const fs::path out = dir / "out.gif";
    const std::string o = out.string();
    // Several cases list temp000.gif ahead of the bad file, so the failure comes after a usable
    // frame. In the missing-file case a good frame follows too, which would hide the gap if absent
    // files were skipped.
    const Case cases[] = {
        {"no output", {"-l", "-time", "5", "temp000.gif"}, "-o"},
        {"no frames", {"-o", o, "-l", "-time", "5"}, "frame"},
        {"unknown option", {"-o", o, "-x", "temp000.gif"}, "-x"},
        {"time not a number", {"-o", o, "-time", "soon", "temp000.gif"}, "-time"},
        {"time missing", {"-o", o, "temp000.gif", "-time"}, "-time"},
        {"negative time", {"-o", o, "-time", "-5", "temp000.gif"}, "-time"},
        {"missing frame file",
         {"-o", o, "temp000.gif", "temp007.gif", "temp001.gif"},
         "temp007.gif"},
        {"not a GIF", {"-o", o, "temp000.gif", "garbage.gif"}, "garbage.gif"},
        {"truncated frame", {"-o", o, "temp000.gif", "truncated.gif"}, "truncated.gif"},
        {"empty frame file", {"-o", o, "empty.gif"}, "empty.gif"},
        {"absurd picture size", {"-o", o, "temp000.gif", "huge.gif"}, "huge.gif"},
        {"no picture in the file", {"-o", o, "nopicture.gif"}, "nopicture.gif"},
        {"output folder missing", {"-o", (dir / "none" / "x.gif").string(), "temp000.gif"}, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<const char*> argv{"whirlgif"};
        for (const std::string& a : c.args) argv.push_back(a.c_str());
        std::string error;
        // The exact exit value is left open here; the test of failure codes further down pins it
        // to 1.
        EXPECT_NE(0, AssembleGif(static_cast<int>(argv.size()), argv.data(), dir.path(), &error));
        EXPECT_NE(std::string::npos, error.find(c.reasonMentions)) << error;
        EXPECT_FALSE(fs::exists(out)) << "no half-written animation left behind";
    }
    EXPECT_EQ(good, readFile(dir / "temp000.gif"));
    // With no arguments at all there is not even a program name. The error pointer is left out as
    // well, so a failure has to cope without a place for its message.
    EXPECT_NE(0, AssembleGif(0, nullptr, dir.path()));
}

TEST_F(GifAssembler, AbsoluteFrameNamesIgnoreTheBaseFolder) {
    ASSERT_TRUE(makeFrames(dir.path(), "gif", 2, 12, 10));
    // Serves as the base folder yet holds no frames, so the run succeeds only if absolute names
    // are used as they stand.
    TempDir elsewhere;
    const fs::path out = elsewhere / "abs.gif";
    std::string error;
    ASSERT_EQ(0,
              assemble(out, "2", {(dir / "temp000.gif").string(), (dir / "temp001.gif").string()},
                       elsewhere.path(), &error))
        << error;
    SlurpedGif gif = slurpGif(out);
    ASSERT_TRUE(gif);
    EXPECT_EQ(2, gif->ImageCount);
}

}  // namespace

namespace {

// An output is made to be shared: the user's umask decides who may read it, as for any file
// the user saves.
TEST_F(GifAssembler, OutputTakesTheUsersUmask) {
    ASSERT_TRUE(makeFrames(dir.path(), "gif", 1, 8, 8));
    const fs::path out = dir / "shared.gif";
    // The umask belongs to the whole process and depends on who runs the tests, so a known value
    // is set for the call.
    const mode_t old = umask(022);
    std::string error;
    const int result = assemble(out, "1", frameNames(1), dir.path(), &error);
    // Restored before the first ASSERT, because a failing ASSERT returns from the test at once and
    // would leave 022 in force for the tests after it.
    umask(old);
    ASSERT_EQ(0, result) << error;
    // 0666 with 022 masked out is 0644. An output made through mkstemp, which creates files as
    // 0600, would fail here unless its mode were widened.
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read,
              fs::status(out).permissions() & fs::perms::all);
}

}  // namespace

namespace {

// The code of a failure tells its kind; the message is the one the entry point hands out.
TEST_F(GifAssembler, FailuresCarryACodeOfTheirKind) {
    ASSERT_TRUE(makeFrames(dir.path(), "gif", 1, 16, 16));
    const std::vector<uint8_t> good = readFile(dir / "temp000.gif");
    writeFile(dir / "garbage.gif", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    writeFile(dir / "truncated.gif",
              std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2));
    writeFile(dir / "huge.gif",
              {'G',  'I',  'F',  '8',  '9',  'a',  0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0,
               0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0x2C, 0,    0,    0,    0,
               0xFF, 0xFF, 0xFF, 0xFF, 0,    2,    2,    0x4C, 0x01, 0,    0x3B});
    using tessaline::ErrorCode;
    const fs::path out = dir / "coded.gif";
    const std::string o = out.string();
    // The damaged inputs differ in how far reading gets: garbage.gif lacks the signature and is
    // not this format, whereas truncated.gif has it and counts as damaged. A missing frame and a
    // missing output folder share kIo.
    struct Case {
        std::vector<std::string> args;  // after the program name
        ErrorCode code;
    } cases[] = {
        {{"-o", o, "temp007.gif"}, ErrorCode::kIo},
        {{"-o", o, "garbage.gif"}, ErrorCode::kNotThisFormat},
        {{"-o", o, "temp000.gif", "truncated.gif"}, ErrorCode::kDamaged},
        {{"-o", o, "huge.gif"}, ErrorCode::kTooLarge},
        {{"-o", o, "-x", "temp000.gif"}, ErrorCode::kUnsupported},
        {{"-o", (dir / "none" / "x.gif").string(), "temp000.gif"}, ErrorCode::kIo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<const char*> argv{"whirlgif"};
        for (const std::string& a : c.args) argv.push_back(a.c_str());
        const int argc = static_cast<int>(argv.size());
        const tessaline::Status status = AssembleAnimatedGif(argc, argv.data(), dir.path());
        EXPECT_EQ(c.code, status.code()) << status.message();
        // rfind with position 0 can match only at the start of the text, so this checks that the
        // message begins with the prefix.
        EXPECT_EQ(0u, status.message().rfind("gif: ", 0)) << status.message();
        std::string error;
        // Runs the same arguments through the int entry point: a failure becomes exit value 1, and
        // its error text has to equal the Status message.
        EXPECT_EQ(1, AssembleGif(argc, argv.data(), dir.path(), &error));
        EXPECT_EQ(status.message(), error);
        EXPECT_FALSE(fs::exists(out));
    }
    // The same output path now succeeds, so its absence in the loop came from the failures.
    // Neither -time nor -l is given, so both are optional.
    const char* argv[] = {"whirlgif", "-o", o.c_str(), "temp000.gif"};
    const tessaline::Status made = AssembleAnimatedGif(4, argv, dir.path());
    EXPECT_TRUE(made.ok()) << made.message();
    EXPECT_TRUE(fs::exists(out));
}

}  // namespace

namespace {

// The frames are compressed ahead on as many threads as the run was given, and a thread the
// system refuses leaves fewer (or none): the bytes are those of one thread throughout.
TEST_F(GifAssembler, WorkersFollowTheRunsCountAndRefusedThreadsChangeNoByte) {
    // Nine frames 7 high and 13 to 21 wide, with tables of 2, 4, 8 up to 256 colours; k = 8 wraps
    // round to 2 again. The frames take different amounts of work, which gives parallel workers a
    // chance to finish out of order.
    static const char* kScript = R"PY(
import sys
from PIL import Image
folder = sys.argv[1]
for k in range(9):
    im = Image.new("P", (13 + k, 7))
    im.putpalette([(i * 11 + k * 5) % 256 for i in range(3 * (2 << (k % 8)))])
    im.putdata([(x * 5 + y + k) % (2 << (k % 8)) for y in range(7) for x in range(13 + k)])
    im.save(f"{folder}/temp{k:03d}.gif")
)PY";
    ASSERT_EQ(testsupport::runPython(dir.path(), kScript, shellQuote(dir.path().string())).status,
              0);
    const std::vector<std::string> names = frameNames(9);
    // Element 2 is a placeholder for the output path, filled in by assembleWith before each run.
    std::vector<std::string> args{"whirlgif", "-o", "", "-l", "-time", "7"};
    args.insert(args.end(), names.begin(), names.end());
    const auto assembleWith = [&](const fs::path& out, int workers) {
        // The path is set before argv is built, since assigning a string can move its characters
        // and would invalidate a pointer taken earlier.
        args[2] = out.string();
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        return AssembleAnimatedGif(static_cast<int>(argv.size()), argv.data(), dir.path(), workers);
    };
    const fs::path serial = dir / "serial.gif";
    // The run with one worker is the reference for the byte comparisons below.
    ASSERT_TRUE(assembleWith(serial, 1).ok());
    const std::vector<uint8_t> expected = readFile(serial);

    // How many threads a run started shows in whether a refusal planned for start n was
    // reached: when it was, the next start succeeds; when not, it is still pending. One worker
    // makes the frames on the writer's thread.
    const auto startsMade = [&](int workers, int planned) {
        // Suppose the run makes s thread starts. If s is at least planned, the refusal has been
        // used up and the probe thread starts; if s is planned - 1, the probe itself is the start
        // that gets refused.
        tessaline::FailThreadStartForTesting(planned);
        const fs::path out = dir / ("jobs" + std::to_string(workers) + ".gif");
        EXPECT_TRUE(assembleWith(out, workers).ok());
        std::thread probe;
        const bool reached = tessaline::StartThread(probe, [] {}).ok();
        // A refused probe never became joinable, and joining it would throw. One that did start
        // must be joined, since destroying a joinable std::thread ends the program.
        if (probe.joinable()) probe.join();
        // Ends the planned refusal, so it cannot reach thread starts made later in the process.
        tessaline::FailThreadStartForTesting(0);
        EXPECT_EQ(expected, readFile(out));
        return reached;
    };
    // With one worker, a refusal planned for the very first start is still pending afterwards, so
    // the run started no thread.
    EXPECT_FALSE(startsMade(1, 1));
    // The two checks with 3 workers enclose the number: the third start is reached and the fourth
    // is not, so exactly three threads are started. In the first of them the third start is
    // refused, and the bytes still have to match.
    EXPECT_TRUE(startsMade(3, 3));
    EXPECT_FALSE(startsMade(3, 4));
    // Four workers are asked for, and starts from this number on are refused: 1 leaves no thread,
    // 2 leaves one and 3 leaves two.
    for (int refused : {1, 2, 3}) {
        SCOPED_TRACE("refused from start " + std::to_string(refused));
        tessaline::FailThreadStartForTesting(refused, true);
        const fs::path out = dir / ("refused" + std::to_string(refused) + ".gif");
        const tessaline::Status made = assembleWith(out, 4);
        // Switched off before the ASSERT, which would otherwise return from the test with refusals
        // still in force.
        tessaline::FailThreadStartForTesting(0);
        ASSERT_TRUE(made.ok()) << made.message();
        EXPECT_EQ(expected, readFile(out));
    }
}

}  // namespace
