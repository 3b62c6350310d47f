// SPDX-License-Identifier: GPL-2.0-or-later
// The render engine end to end: every output type from a small mixed list, checked with
// decoders that are not ours (ffprobe/ffmpeg, giflib, PIL) and against the file layouts.
#include "convert/render_engine.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "convert/animation_assembly.h"
#include "convert/media_tools.h"
#include "convert/render_fixtures.h"
#include "list/picture_list.h"
#include "support/avi_choice.h"
#include "support/gif_reading.h"
#include "support/recording_opener.h"
#include "video/video_source.h"

namespace {

namespace fs = std::filesystem;
using namespace render_fixtures;

using testsupport::GifFacts;
using testsupport::kUncompressed;
using testsupport::OpenerCall;
using testsupport::readGifFacts;
using testsupport::waitForOpenerCall;
using testsupport::writeRecordingOpener;

// What one pass of renderList saw, kept so a test can check it after the engine is gone. The
// counters stay zero and finish keeps its default value when Begin fails, so callers assert on
// begin before reading the rest.
struct RenderRun {
    RenderBeginResult begin;
    // One value for each rendered step, in list order. The vector below has the same length and
    // order, so index 6 in both is the seventh entry.
    std::vector<int> progress;
    std::vector<bool> unreadable;
    RenderFinishResult finish;
    // Copied from the engine after Finish. An unreadable entry still yields a frame, so it counts
    // here and not as a failed save: the seven-entry fixture list gives 1 unreadable and 0 failed.
    int unreadableCount = 0;
    int failedSaves = 0;
};

// Runs the engine through its required order: SetSettings, Begin, Step until complete, Finish,
// then the counters. The checks inside use EXPECT because gtest's ASSERT macros return nothing and
// cannot be used in a function that returns a value. The default chooser gives AVI runs the
// uncompressed choice.
RenderRun renderList(CPictureList& list, OutputType type, const std::string& out, int width,
                     int height, float rate, const AviCompressorChooser& chooser = kUncompressed) {
    RenderRun run;
    RenderEngine engine;
    engine.SetSettings(out, width, height, list, rate, type);
    run.begin = engine.Begin(chooser);
    // After a failed Begin there is nothing to step or finish, so the caller gets the reason in
    // run.begin and empty vectors.
    if (!run.begin.ok()) return run;
    while (!engine.IsComplete()) {
        const RenderStepResult step = engine.Step();
        // Leaving the loop when a step renders nothing keeps an engine that never reports
        // completion from hanging the test. Finish is still called, and the short progress vector
        // then shows where the run stopped.
        if (!step.rendered) break;
        run.progress.push_back(step.progress);
        run.unreadable.push_back(step.unreadable);
        EXPECT_NE(step.frame, nullptr);
        // The check above does not stop the function, so a null frame has to be skipped here
        // before its size is read.
        if (step.frame) {
            EXPECT_EQ(step.frame->GetWidth(), width);
            EXPECT_EQ(step.frame->GetHeight(), height);
            EXPECT_EQ(step.frame->GetBpp(), OutputTypeBitDepth(type));
        }
    }
    run.finish = engine.Finish();
    run.unreadableCount = engine.GetUnreadableCount();
    run.failedSaves = engine.GetFailedSaveCount();
    return run;
}

// Every frame of a movie as ffmpeg decodes it, top row first.
std::vector<Frame> decodeMovie(const fs::path& file, int width, int height) {
    // The output is raw rgb24 with no header or row padding, so width and height must be the
    // movie's real size or the frames are cut at the wrong bytes. At 8 by 4 a frame is 96 bytes,
    // and seven frames are 672. The exit status is not looked at: a failed decode shows as missing
    // frames, which is why callers compare the frame count first.
    const CommandResult r = runCommand("ffmpeg -v error -i " + shellQuote(file.string()) +
                                       " -f rawvideo -pix_fmt rgb24 -");
    std::vector<Frame> frames;
    const size_t frameBytes = static_cast<size_t>(width) * height * 3;
    // A tail shorter than one frame is dropped: 200 bytes at 96 per frame give two frames, and the
    // last 8 bytes are ignored.
    for (size_t at = 0; at + frameBytes <= r.output.size(); at += frameBytes) {
        Frame f{width, height, {}};
        for (size_t i = 0; i < frameBytes; i += 3) {
            f.pixels.push_back({static_cast<uint8_t>(r.output[at + i]),
                                static_cast<uint8_t>(r.output[at + i + 1]),
                                static_cast<uint8_t>(r.output[at + i + 2])});
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

// Reads a little-endian 16-bit value, low byte first, so the bytes 2C 01 give 0x012C, or 300.
// There is no bounds check: callers make sure of the size beforehand.
uint32_t le16(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}
// Joins two 16-bit halves, low half first. Because le16 returns an unsigned 32-bit value, the
// shift by 16 stays unsigned even when the top byte is 0x80 or more.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return le16(b, at) | (le16(b, at + 2) << 16);
}

// The rectangle is in twips, twenty to a pixel, so an 8 by 4 movie reads 160 by 80. The valid flag
// is set last, after every field has been read, so false means the other fields must not be used.
struct SwfHeader {
    bool valid = false;
    int widthTwips = 0;
    int heightTwips = 0;
    double frameRate = 0;
    int frameCount = 0;
};

// The SWF header: signature, version, length, then (inflated for "CWS") the frame rectangle,
// the 8.8 frame rate and the frame count.
SwfHeader parseSwfHeader(const fs::path& file) {
    SwfHeader header;
    std::vector<uint8_t> bytes = readFile(file);
    if (bytes.size() < 8 || bytes[1] != 'W' || bytes[2] != 'S') return header;
    std::vector<uint8_t> body(bytes.begin() + 8, bytes.end());
    if (bytes[0] == 'C') {
        // The stored length covers the whole uncompressed file, including these first 8 bytes,
        // which are never compressed themselves. Taking them off leaves the size the body inflates
        // to.
        uLongf length = le32(bytes, 4) - 8;
        std::vector<uint8_t> inflated(length);
        if (uncompress(inflated.data(), &length, body.data(), body.size()) != Z_OK) return header;
        // uncompress rewrites length with the number of bytes it really produced, so the buffer is
        // trimmed to that before the size checks below rely on it.
        inflated.resize(length);
        body = std::move(inflated);
    } else if (bytes[0] != 'F') {
        return header;
    }
    if (body.empty()) return header;
    // The top 5 bits of the first byte give the width in bits of each of the four rectangle
    // values, which follow at once without byte alignment. That is why reading starts at bit 5.
    const int nbits = body[0] >> 3;
    size_t bit = 5;
    // Takes the next n bits, highest first, and moves the shared bit position along, so the order
    // of calls is the order of the fields. With n equal to 0 it returns 0 and moves nothing.
    auto read = [&](int n) {
        int value = 0;
        for (int i = 0; i < n; ++i, ++bit) {
            value = (value << 1) | ((body[bit / 8] >> (7 - bit % 8)) & 1);
        }
        // If the first bit read is set, the value is negative in two's complement. For n = 4, the
        // bits 1110 read as 14, and 14 - 16 gives -2.
        if (n > 0 && (value & (1 << (n - 1)))) value -= 1 << n;  // signed
        return value;
    };
    // Makes sure the rectangle, rounded up to whole bytes, and the 4 bytes of rate and count are
    // all there before any bit is read. With 9-bit values that is 5 + 36 = 41 bits, so 6 bytes,
    // and at least 10 bytes in all.
    if ((5 + 4 * nbits + 7) / 8 + 4 > static_cast<int>(body.size())) return header;
    // These are separate declarators in one declaration, so they are evaluated left to right.
    // Passing the four reads as arguments of one call would leave their order open.
    const int xMin = read(nbits), xMax = read(nbits), yMin = read(nbits), yMax = read(nbits);
    // The fields after the rectangle start on the next whole byte: after 41 bits, that is byte 6.
    const size_t at = (bit + 7) / 8;
    header.widthTwips = xMax - xMin;
    header.heightTwips = yMax - yMin;
    // The fraction byte comes first and the whole part second. The bytes F8 1D give 29 + 248 / 256
    // = 29.96875.
    header.frameRate = body[at + 1] + body[at] / 256.0;
    header.frameCount = static_cast<int>(le16(body, at + 2));
    header.valid = true;
    return header;
}

// Gives the bare names of the entries directly in the folder, without going into subfolders. The
// error code keeps a missing folder from throwing, so an empty set means either an empty folder or
// none at all.
std::set<std::string> listFolder(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec)) {
        names.insert(item.path().filename().string());
    }
    return names;
}

// Renders happen with TMPDIR pointing at a folder of the test's own, so leftovers show.
class RenderEngineTest : public ::testing::Test {
  protected:
    // The fixtures and the video cache are made once and shared by the tests of this suite. The
    // cache must be set application-wide before an engine needs a video frame. If the fixtures
    // fail, s_cache stays null, and the tear-down can still delete it.
    static void SetUpTestSuite() {
        s_fixtures = new ScratchDir;
        ASSERT_TRUE(makeFixtures(s_fixtures->path())) << "PIL could not make the fixtures";
        s_cache = new VideoSourceCache;
        SetAppVideoSourceCache(s_cache);
    }
    static void TearDownTestSuite() {
        // The application-wide pointer is cleared before the cache is deleted, so it never points
        // at a destroyed object.
        SetAppVideoSourceCache(nullptr);
        delete s_cache;
        delete s_fixtures;
    }

    static std::string fixture(const std::string& name) { return *s_fixtures / name; }
    std::string out(const std::string& name) const { return m_scratch / name; }

    // quad.bmp, small.png, photo.jpg, anim.gif (3 frames), then a file deleted after adding.
    void addFixtureList(CPictureList& list) {
        // The animation adds one entry for each of its 3 frames, so AddFile is only required to
        // return more than zero. The first three files fill indexes 0 to 2, and the animation
        // fills 3 to 5.
        for (const char* name : {"quad.bmp", "small.png", "photo.jpg", "anim.gif"}) {
            ASSERT_GT(list.AddFile(fixture(name).c_str()), 0) << name;
        }
        // The picture has to exist while it is added, or it would not become an entry. Removing
        // the copy afterwards leaves index 6 in the list with nothing to read at render time. A
        // copy is used so that the shared fixture survives for the other tests.
        const std::string gone = out("missing.png");
        fs::copy_file(fixture("missing.png"), gone);
        ASSERT_EQ(list.AddFile(gone.c_str()), 1);
        fs::remove(gone);
        ASSERT_EQ(list.GetEntryCount(), 7);
    }

    // Call this after the engine has finished, been aborted or been destroyed. While a GIF or SWF
    // run is under way, its frame files are expected to be in this folder.
    void expectNoFrameFilesLeft() {
        EXPECT_TRUE(listFolder(m_privateTmp.path()).empty())
            << "frame files left in the temp folder";
    }

    static ScratchDir* s_fixtures;
    static VideoSourceCache* s_cache;
    // Must stay declared before m_privateTmp, which builds its path from this folder. Members are
    // destroyed in reverse order, so TMPDIR is given up before the folder that holds it.
    ScratchDir m_scratch;
    // The GIF and SWF frame files go to a folder under TMPDIR: a private one shows whether
    // any is left behind.
    testsupport::ScopedTmpDir m_privateTmp{m_scratch.path() / "tmp"};
};
ScratchDir* RenderEngineTest::s_fixtures = nullptr;
VideoSourceCache* RenderEngineTest::s_cache = nullptr;

TEST_F(RenderEngineTest, AviHoldsEveryEntryUprightAtTheChosenSizeAndRate) {
    CPictureList list;
    addFixtureList(list);
    const RenderRun run = renderList(list, OutputType::Avi, out("movie.avi"), 8, 4, 15.0f);
    ASSERT_TRUE(run.begin.ok()) << run.begin.message << " " << run.begin.detail();
    EXPECT_TRUE(run.finish.ok()) << run.finish.message();
    // Each value is taken before its frame counts as done: index * 100 / 7 in whole numbers, so
    // index 4 gives 57 and the last frame gives 85, not 100.
    EXPECT_EQ(run.progress, (std::vector<int>{0, 14, 28, 42, 57, 71, 85}));
    // Only the deleted file at index 6 is marked. It still gets its frame, which is why the movie
    // below holds 7 frames.
    EXPECT_EQ(run.unreadable, (std::vector<bool>{false, false, false, false, false, false, true}));
    EXPECT_EQ(run.unreadableCount, 1);
    EXPECT_EQ(run.failedSaves, 0);

    auto facts = media_tools::probeVideo(out("movie.avi"));
    EXPECT_EQ(facts["error"], "");
    EXPECT_EQ(facts["nb_read_frames"], "7");
    EXPECT_EQ(facts["width"], "8");
    EXPECT_EQ(facts["height"], "4");
    EXPECT_EQ(facts["r_frame_rate"], "15/1");

    const std::vector<Frame> frames = decodeMovie(out("movie.avi"), 8, 4);
    const std::vector<Frame> expected = expectedFixtureFrames();
    ASSERT_EQ(frames.size(), expected.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        // Index 2 comes from photo.jpg, whose own compression has already shifted the colours, so
        // it gets some tolerance even though the AVI is uncompressed. The other frames must match
        // exactly.
        expectFrame(frames[i], expected[i], i == 2 ? 8 : 0, "AVI frame " + std::to_string(i));
    }
}

TEST_F(RenderEngineTest, GifAnimationLoopsWithEveryFrameInThePalette) {
    CPictureList list;
    addFixtureList(list);
    const RenderRun run = renderList(list, OutputType::Gif, out("anim.gif"), 8, 4, 15.0f);
    ASSERT_TRUE(run.begin.ok()) << run.begin.message << " " << run.begin.detail();
    EXPECT_TRUE(run.finish.ok()) << run.finish.message();
    // Animations scale the steps to 90 rather than 100, leaving the last tenth for after the
    // frames: index 6 gives 6 * 90 / 7 = 77.
    EXPECT_EQ(run.progress, (std::vector<int>{0, 12, 25, 38, 51, 64, 77}));
    EXPECT_EQ(run.unreadableCount, 1);

    const GifFacts gif = readGifFacts(out("anim.gif"));
    ASSERT_TRUE(gif.opened);
    EXPECT_EQ(gif.width, 8);
    EXPECT_EQ(gif.height, 4);
    ASSERT_EQ(gif.frames.size(), 7u);
    EXPECT_TRUE(gif.loops);
    // Delays are in hundredths of a second. The expected sum is 700 / 15, about 46.7, and a length
    // rounded to a tenth can be off by up to 10, so 40 or 50 would both pass.
    int total = 0;
    for (int d : gif.delays()) {
        EXPECT_GT(d, 0);
        total += d;
    }
    // 7 frames at 15 per second last 0.47 s; the length is passed in whole tenths.
    EXPECT_NEAR(total, 700.0 / 15.0, 10.0);

    // The pure colours are entries of the fixed palette, so they come back exactly.
    const std::vector<Frame> frames = decodeWithPil(out("anim.gif"), m_scratch.path());
    const std::vector<Frame> expected = expectedFixtureFrames();
    ASSERT_EQ(frames.size(), expected.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        expectFrame(frames[i], expected[i], i == 2 ? 12 : 0, "GIF frame " + std::to_string(i));
    }
    expectNoFrameFilesLeft();
}

TEST_F(RenderEngineTest, SwfHasOneFramePerEntryAtTheChosenSizeAndRate) {
    CPictureList list;
    addFixtureList(list);
    const RenderRun run = renderList(list, OutputType::Swf, out("anim.swf"), 8, 4, 15.0f);
    ASSERT_TRUE(run.begin.ok()) << run.begin.message << " " << run.begin.detail();
    EXPECT_TRUE(run.finish.ok()) << run.finish.message();
    EXPECT_EQ(run.progress, (std::vector<int>{0, 12, 25, 38, 51, 64, 77}));

    const SwfHeader header = parseSwfHeader(out("anim.swf"));
    ASSERT_TRUE(header.valid);
    // Twenty twips make a pixel, so the expected rectangle is 160 by 80.
    EXPECT_EQ(header.widthTwips, 8 * 20);
    EXPECT_EQ(header.heightTwips, 4 * 20);
    EXPECT_DOUBLE_EQ(header.frameRate, 15.0);
    EXPECT_EQ(header.frameCount, 7);
    auto facts = media_tools::probeVideo(out("anim.swf"));
    // The header only states a frame count, so a separate decoder also counts the frames that can
    // actually be read.
    EXPECT_EQ(facts["nb_read_frames"], "7") << facts["error"];
    expectNoFrameFilesLeft();
}

TEST_F(RenderEngineTest, SequencesWriteNumberedPicturesOfTheirFormat) {
    struct Case {
        OutputType type;
        int tolerance;  // JPEG is lossy: only its solid frames are compared
    };
    for (const Case& c : {Case{OutputType::BmpSequence, 0}, Case{OutputType::TgaSequence, 0},
                          Case{OutputType::IcoSequence, 0}, Case{OutputType::JpgSequence, 10}}) {
        const std::string ext = OutputTypeExtension(c.type);
        SCOPED_TRACE(ext);
        CPictureList list;
        addFixtureList(list);
        // The extension starts with a dot, which substr drops: ".bmp" gives the folder
        // "framesbmp". Each format has its own folder, so the exact listing below sees no other
        // format's files.
        const std::string folder = out("frames" + ext.substr(1));
        const RenderRun run = renderList(list, c.type, folder, 8, 4, 15.0f);
        ASSERT_TRUE(run.begin.ok()) << run.begin.message << " " << run.begin.detail();
        EXPECT_TRUE(run.finish.ok());
        EXPECT_EQ(run.failedSaves, 0);
        EXPECT_EQ(run.progress, (std::vector<int>{0, 14, 28, 42, 57, 71, 85}));

        std::set<std::string> want;
        // Two fixed zeros and one digit make the three-digit number, which holds only for indexes
        // below 10. Comparing whole sets catches extra files as well as missing ones.
        for (int i = 0; i < 7; ++i) want.insert("render00" + std::to_string(i) + ext);
        EXPECT_EQ(listFolder(folder), want);

        const std::vector<Frame> expected = expectedFixtureFrames();
        for (int i = 0; i < 7; ++i) {
            const fs::path picture = fs::path(folder) / ("render00" + std::to_string(i) + ext);
            const std::vector<uint8_t> bytes = readFile(picture);
            if (c.type == OutputType::BmpSequence) {
                // The two headers take 14 + 40 = 54 bytes. A row of 8 pixels is 24 bytes, already
                // a multiple of 4 and so without padding, and 4 rows bring the file to 150 bytes.
                ASSERT_EQ(bytes.size(), 54u + 4 * 24);
                EXPECT_EQ(bytes[0], 'B');
                EXPECT_EQ(bytes[1], 'M');
                EXPECT_EQ(le32(bytes, 2), bytes.size());
                EXPECT_EQ(le32(bytes, 10), 54u);
                EXPECT_EQ(le32(bytes, 14), 40u);
                EXPECT_EQ(le32(bytes, 18), 8u);
                // A positive height means the rows are stored bottom first. A top-down bitmap
                // would carry a negative one.
                EXPECT_EQ(le32(bytes, 22), 4u);
                EXPECT_EQ(le16(bytes, 28), 24u);
                EXPECT_EQ(le32(bytes, 30), 0u);
            } else if (c.type == OutputType::TgaSequence) {
                // The size is a minimum because a TGA file may carry more data after its pixels.
                // The header is 18 bytes, so the first pixel starts at byte 18.
                ASSERT_GE(bytes.size(), 18u + 8 * 4 * 3);
                EXPECT_EQ(bytes[0], 0);  // no identifier
                EXPECT_EQ(bytes[1], 0);  // no colour map
                EXPECT_EQ(bytes[2], 2);  // uncompressed true colour
                EXPECT_EQ(le16(bytes, 12), 8u);
                EXPECT_EQ(le16(bytes, 14), 4u);
                EXPECT_EQ(bytes[16], 24);
                EXPECT_EQ(bytes[17], 0);  // origin lower left
                // First stored row is the bottom one, blue-green-red.
                const Rgb bottomLeft = expected[i].at(0, 3);
                const int tolerance = i == 2 ? 12 : 0;  // the JPEG source
                EXPECT_NEAR(bytes[18], bottomLeft.b, tolerance);
                EXPECT_NEAR(bytes[19], bottomLeft.g, tolerance);
                EXPECT_NEAR(bytes[20], bottomLeft.r, tolerance);
            } else if (c.type == OutputType::IcoSequence) {
                // The parts are 6 + 16 bytes of directory, a 40-byte bitmap header, 256 palette
                // entries of 4 bytes, 8 bytes of pixels for each of 4 rows, and a mask. A mask row
                // needs 8 bits but is padded to 4 bytes, so it adds 16, for 1134 in all.
                ASSERT_EQ(bytes.size(), 22u + 40 + 1024 + 8 * 4 + 4 * 4);
                EXPECT_EQ(le16(bytes, 0), 0u);
                EXPECT_EQ(le16(bytes, 2), 1u);
                EXPECT_EQ(le16(bytes, 4), 1u);
                EXPECT_EQ(bytes[6], 8);          // width
                EXPECT_EQ(bytes[7], 4);          // height
                EXPECT_EQ(bytes[8], 0);          // colour count
                EXPECT_EQ(bytes[9], 0);          // reserved
                EXPECT_EQ(le16(bytes, 10), 0u);  // planes
                EXPECT_EQ(le16(bytes, 12), 8u);  // bit count
                EXPECT_EQ(le32(bytes, 14), bytes.size() - 22);
                EXPECT_EQ(le32(bytes, 18), 22u);
                // An icon's bitmap header counts the colour rows and the mask rows together, so a
                // picture 4 high is stored as 8.
                EXPECT_EQ(le32(bytes, 22 + 8), 8u);  // doubled height
                EXPECT_EQ(le16(bytes, 22 + 14), 8u);
            }
            const std::vector<Frame> decoded = decodeWithPil(picture, m_scratch.path());
            ASSERT_EQ(decoded.size(), 1u) << picture;
            // The first three pictures are not flat colour, and a second lossy pass blurs their
            // edges, so for JPEG only the size is compared. The later frames still get a colour
            // check within 10.
            if (c.type == OutputType::JpgSequence && i < 3) {
                EXPECT_EQ(decoded[0].width, 8);
                EXPECT_EQ(decoded[0].height, 4);
            } else {
                expectFrame(decoded[0], expected[i], i == 2 ? 12 : c.tolerance,
                            picture.filename().string());
            }
        }
    }
}

TEST_F(RenderEngineTest, ProgressStopsShortOfTheEnd) {
    for (OutputType type :
         {OutputType::Avi, OutputType::Gif, OutputType::Swf, OutputType::BmpSequence}) {
        SCOPED_TRACE(OutputTypeName(type));
        CPictureList list;
        for (int i = 0; i < 3; ++i) ASSERT_EQ(list.AddFile(fixture("one.png").c_str()), 1);
        // A sequence is given a folder name without an extension, while the other types are given
        // the name of the file itself.
        const std::string target =
            out(std::string("three") + (IsSequenceType(type) ? "" : OutputTypeExtension(type)));
        const RenderRun run = renderList(list, type, target, 2, 2, 15.0f);
        ASSERT_TRUE(run.begin.ok()) << run.begin.detail();
        const bool animation = type == OutputType::Gif || type == OutputType::Swf;
        const std::vector<int> expected =
            animation ? std::vector<int>{0, 30, 60} : std::vector<int>{0, 33, 66};
        EXPECT_EQ(run.progress, expected);
    }
    // Calling the formula directly shows the edges: a single frame starts at 0, and the last of
    // 1000 rounds down to 99, or to 999 * 90 / 1000 = 89 for an animation.
    EXPECT_EQ(RenderProgress(OutputType::Avi, 0, 1), 0);
    EXPECT_EQ(RenderProgress(OutputType::IcoSequence, 999, 1000), 99);
    EXPECT_EQ(RenderProgress(OutputType::Gif, 999, 1000), 89);
}

// Three digits are the least width, not a limit. Index 1000 takes four digits, and the count of
// 1001 names shows that it did not overwrite an earlier picture.
TEST_F(RenderEngineTest, ThousandAndOneEntriesNumberPastNineHundredNinetyNine) {
    CPictureList list;
    for (int i = 0; i < 1001; ++i) ASSERT_EQ(list.AddFile(fixture("one.png").c_str()), 1);
    const std::string folder = out("many");
    const RenderRun run = renderList(list, OutputType::BmpSequence, folder, 1, 1, 15.0f);
    ASSERT_TRUE(run.begin.ok());
    EXPECT_EQ(run.failedSaves, 0);
    const std::set<std::string> names = listFolder(folder);
    EXPECT_EQ(names.size(), 1001u);
    EXPECT_TRUE(names.count("render000.bmp"));
    EXPECT_TRUE(names.count("render999.bmp"));
    EXPECT_TRUE(names.count("render1000.bmp"));
    const std::vector<Frame> last =
        decodeWithPil(fs::path(folder) / "render1000.bmp", m_scratch.path());
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].at(0, 0), (Rgb{10, 20, 30}));
}

TEST_F(RenderEngineTest, ExistingSequenceFolderIsUsedAndAFileInTheWayIsReported) {
    CPictureList list;
    ASSERT_EQ(list.AddFile(fixture("one.png").c_str()), 1);
    const std::string folder = out("existing");
    fs::create_directories(folder);
    std::ofstream(fs::path(folder) / "render000.bmp") << "old";
    std::ofstream(fs::path(folder) / "keep.txt") << "mine";
    RenderRun run = renderList(list, OutputType::BmpSequence, folder, 3, 2, 15.0f);
    ASSERT_TRUE(run.begin.ok());
    // A row of 3 pixels is 9 bytes, padded to 12, so two rows and the headers make 78 bytes. The
    // old file held 3, so the size alone shows it was replaced.
    EXPECT_EQ(fs::file_size(fs::path(folder) / "render000.bmp"), 54u + 2 * 12);
    EXPECT_TRUE(fs::exists(fs::path(folder) / "keep.txt"));

    // A plain file where the folder should go cannot be turned into one, so Begin has to fail and
    // name the path in its message.
    const std::string blocked = out("blocked");
    std::ofstream(blocked) << "a file, not a folder";
    run = renderList(list, OutputType::BmpSequence, blocked, 3, 2, 15.0f);
    EXPECT_FALSE(run.begin.ok());
    EXPECT_NE(run.begin.message.find(blocked), std::string::npos);
}

TEST_F(RenderEngineTest, UserFramesNamedLikeOursInTheWorkingFolderStayUntouched) {
    const fs::path work = m_scratch.path() / "work";
    fs::create_directories(work);
    std::ofstream(work / "temp000.gif") << "the user's own file";
    std::ofstream(work / "temp001.jpg") << "another";
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process and must be put back below. The checks in
    // the loop use EXPECT, so a failure there does not return from the test before that happens.
    fs::current_path(work);
    for (OutputType type : {OutputType::Gif, OutputType::Swf}) {
        SCOPED_TRACE(OutputTypeName(type));
        CPictureList list;
        addFixtureList(list);
        const RenderRun run = renderList(
            list, type, out(std::string("anim") + OutputTypeExtension(type)), 8, 4, 15.0f);
        EXPECT_TRUE(run.begin.ok());
        EXPECT_TRUE(run.finish.ok());
    }
    fs::current_path(before);
    EXPECT_EQ(listFolder(work), (std::set<std::string>{"temp000.gif", "temp001.jpg"}));
    std::ifstream in(work / "temp000.gif");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "the user's own file");
    expectNoFrameFilesLeft();
}

TEST_F(RenderEngineTest, EndingEarlyRemovesFrameFilesAndClosesTheAvi) {
    for (OutputType type : {OutputType::Gif, OutputType::Swf}) {
        SCOPED_TRACE(OutputTypeName(type));
        CPictureList list;
        addFixtureList(list);
        {
            RenderEngine engine;
            engine.SetSettings(out("never"), 8, 4, list, 15.0f, type);
            ASSERT_TRUE(engine.Begin(kUncompressed).ok());
            // Two steps leave two frame files. The folder name has to be read while the run is
            // open, because Abort clears it.
            engine.Step();
            engine.Step();
            ASSERT_FALSE(engine.GetFrameFolder().empty());
            EXPECT_EQ(listFolder(engine.GetFrameFolder()).size(), 2u);
            engine.Abort();
            EXPECT_TRUE(engine.GetFrameFolder().empty());
            expectNoFrameFilesLeft();
        }
        {
            // Dropped without Finish or Abort: the destructor cleans up.
            RenderEngine engine;
            engine.SetSettings(out("never"), 8, 4, list, 15.0f, type);
            ASSERT_TRUE(engine.Begin(kUncompressed).ok());
            engine.Step();
        }
        expectNoFrameFilesLeft();
        // The output itself is not to appear either, since neither run reached Finish.
        EXPECT_FALSE(fs::exists(out("never")));
    }

    CPictureList list;
    addFixtureList(list);
    {
        RenderEngine engine;
        engine.SetSettings(out("part.avi"), 8, 4, list, 15.0f, OutputType::Avi);
        ASSERT_TRUE(engine.Begin(kUncompressed).ok());
        engine.Step();
        engine.Step();
        engine.Abort();
    }
    // The probe runs after the engine is gone. Reading back exactly 2 frames shows that Abort
    // closed the movie properly instead of leaving a half-written one.
    auto facts = media_tools::probeVideo(out("part.avi"));
    EXPECT_EQ(facts["nb_read_frames"], "2") << facts["error"];
}

// An earlier output is replaced only by a whole new one: Discard and a failed set-up leave it
// byte-identical and leave no temporary file; Abort (the desktop's Cancel) completes an AVI
// with the frames so far and then puts it in place.
TEST_F(RenderEngineTest, AnEarlierOutputIsReplacedOnlyByAWholeOne) {
    CPictureList list;
    addFixtureList(list);
    // Looks only at the top level of the scratch folder, where the outputs are written. The frame
    // files have a folder of their own and are covered by expectNoFrameFilesLeft.
    const auto noTemporaryFiles = [&] {
        for (const auto& item : fs::directory_iterator(m_scratch.path()))
            EXPECT_EQ(item.path().filename().string().find(".tessaline-"), std::string::npos)
                << item.path();
    };
    for (OutputType type : {OutputType::Avi, OutputType::Gif, OutputType::Swf}) {
        SCOPED_TRACE(OutputTypeName(type));
        const std::string target = out(std::string("earlier") + OutputTypeExtension(type));
        std::ofstream(target) << "the earlier output";
        // Read back from disk before the engine starts, so the comparison after Discard is byte
        // for byte.
        const std::vector<uint8_t> earlier = readFile(target);
        ASSERT_FALSE(earlier.empty());
        {
            RenderEngine engine;
            engine.SetSettings(target, 8, 4, list, 15.0f, type);
            ASSERT_TRUE(engine.Begin(kUncompressed).ok());
            engine.Step();
            engine.Step();
            engine.Discard();
        }
        EXPECT_EQ(readFile(target), earlier);
        noTemporaryFiles();
        expectNoFrameFilesLeft();
    }

    // Cancel keeps the AVI frames written so far, as a complete movie in place of the earlier.
    const std::string movie = out("earlier.avi");
    {
        RenderEngine engine;
        engine.SetSettings(movie, 8, 4, list, 15.0f, OutputType::Avi);
        ASSERT_TRUE(engine.Begin(kUncompressed).ok());
        engine.Step();
        engine.Step();
        engine.Abort();
    }
    auto facts = media_tools::probeVideo(movie);
    EXPECT_EQ(facts["nb_read_frames"], "2") << facts["error"];
    noTemporaryFiles();

    // The animation's place is checked before the first frame, with the path and the reason.
    for (OutputType type :
         {OutputType::Avi, OutputType::Gif, OutputType::Swf, OutputType::JpgSequence}) {
        SCOPED_TRACE(OutputTypeName(type));
        std::ofstream(out("plain-file")) << "not a folder";
        RenderEngine engine;
        // The parent of this path is a regular file, so no output can be created there for any of
        // the types, and the system's own reason is "Not a directory".
        const std::string place = out("plain-file/inside");
        engine.SetSettings(place, 8, 4, list, 15.0f, type);
        const RenderBeginResult begun = engine.Begin(kUncompressed);
        EXPECT_FALSE(begun.ok());
        EXPECT_NE(begun.detail().find(place), std::string::npos) << begun.detail();
        EXPECT_NE(begun.detail().find("Not a directory"), std::string::npos) << begun.detail();
        EXPECT_TRUE(engine.GetFrameFolder().empty());
        expectNoFrameFilesLeft();
    }
}

TEST_F(RenderEngineTest, LongOutputPathsWork) {
    fs::path deep = m_scratch.path();
    // Each part is 100 characters, below the usual limit of 255 for one name, while the three
    // together pass 300. It is the whole path that is tested, and a fixed buffer of, say, 260
    // characters would cut it.
    for (int i = 0; i < 3; ++i) deep /= std::string(100, static_cast<char>('a' + i));
    fs::create_directories(deep);
    ASSERT_GT(deep.string().size(), 300u);
    for (OutputType type :
         {OutputType::Avi, OutputType::Gif, OutputType::Swf, OutputType::BmpSequence}) {
        SCOPED_TRACE(OutputTypeName(type));
        CPictureList list;
        ASSERT_EQ(list.AddFile(fixture("small.png").c_str()), 1);
        ASSERT_EQ(list.AddFile(fixture("quad.bmp").c_str()), 1);
        const std::string target =
            (deep / (std::string("output-") + OutputTypeName(type) +
                     (IsSequenceType(type) ? "" : OutputTypeExtension(type))))
                .string();
        const RenderRun run = renderList(list, type, target, 8, 4, 15.0f);
        ASSERT_TRUE(run.begin.ok()) << run.begin.detail();
        EXPECT_TRUE(run.finish.ok()) << run.finish.message();
        EXPECT_EQ(run.failedSaves, 0);
        if (IsSequenceType(type)) {
            EXPECT_EQ(listFolder(target).size(), 2u);
        } else if (type == OutputType::Gif) {
            EXPECT_EQ(readGifFacts(target).frames.size(), 2u);
        } else {
            EXPECT_EQ(media_tools::probeVideo(target)["nb_read_frames"], "2");
        }
    }
    expectNoFrameFilesLeft();
}

TEST_F(RenderEngineTest, FractionalRatesReachTheAviAndSwfHeaders) {
    struct Case {
        const char* typed;
        const char* aviRate;
        double swfRate;
    };
    for (const Case& c : {Case{"29.97", "2997/100", 29.96875}, Case{"0.5", "1/2", 0.5}}) {
        SCOPED_TRACE(c.typed);
        CPictureList list;
        ASSERT_EQ(list.AddFile(fixture("small.png").c_str()), 1);
        ASSERT_EQ(list.AddFile(fixture("quad.bmp").c_str()), 1);
        // The typed text goes through the same conversion to float that an engine rate needs. As a
        // float, 29.97 is slightly off, so the exact 2997/100 expected from the AVI shows that the
        // error is rounded away.
        const float rate = static_cast<float>(FrameRateOf(c.typed));
        RenderRun run = renderList(list, OutputType::Avi, out("rate.avi"), 8, 4, rate);
        ASSERT_TRUE(run.begin.ok()) << run.begin.detail();
        auto facts = media_tools::probeVideo(out("rate.avi"));
        EXPECT_EQ(facts["r_frame_rate"], c.aviRate);
        EXPECT_EQ(facts["nb_read_frames"], "2");

        run = renderList(list, OutputType::Swf, out("rate.swf"), 8, 4, rate);
        ASSERT_TRUE(run.begin.ok());
        const SwfHeader header = parseSwfHeader(out("rate.swf"));
        ASSERT_TRUE(header.valid);
        // The SWF rate has only 8 bits of fraction: 0.97 * 256 is 248.32, stored as 248, which
        // reads back as 0.96875. A rate of 0.5 is exactly 128 / 256.
        EXPECT_DOUBLE_EQ(header.frameRate, c.swfRate);
        EXPECT_EQ(header.frameCount, 2);
    }
}

TEST_F(RenderEngineTest, AviSetUpFailureIsReportedAndMayBeRetried) {
    CPictureList list;
    ASSERT_EQ(list.AddFile(fixture("small.png").c_str()), 1);
    RenderEngine engine;
    engine.SetSettings(out("retry.avi"), 4, 4, list, 15.0f, OutputType::Avi);
    // A chooser that returns false stands for a user who picks no compressor. Begin fails, and
    // Step then renders nothing instead of writing to an AVI that was never set up.
    RenderBeginResult begun = engine.Begin([](std::string&) { return false; });
    EXPECT_FALSE(begun.ok());
    EXPECT_EQ(begun.message,
              "Close the output file's player\n And please select a compression method.");
    EXPECT_FALSE(engine.Step().rendered);

    // The settings survive the failed attempt, so the same engine can begin again without another
    // SetSettings.
    begun = engine.Begin(kUncompressed);
    ASSERT_TRUE(begun.ok()) << begun.detail();
    EXPECT_TRUE(engine.Step().rendered);
    EXPECT_TRUE(engine.Finish().ok());
    EXPECT_EQ(media_tools::probeVideo(out("retry.avi"))["nb_read_frames"], "1");

    RenderEngine nowhere;
    nowhere.SetSettings(out("no/such/folder/m.avi"), 4, 4, list, 15.0f, OutputType::Avi);
    begun = nowhere.Begin(kUncompressed);
    EXPECT_FALSE(begun.ok());
    // The message is the general one for AVI set-up, so the cause has to be looked for in the
    // detail.
    EXPECT_EQ(begun.message, kAviSetupMessage);
    EXPECT_FALSE(begun.detail().empty());
}

TEST_F(RenderEngineTest, OversizedIconsAreCountedAsFailedSaves) {
    // The settings check refuses these sizes; driven directly, the engine still says so.
    CPictureList list;
    ASSERT_EQ(list.AddFile(fixture("small.png").c_str()), 1);
    ASSERT_EQ(list.AddFile(fixture("quad.bmp").c_str()), 1);
    // An icon directory stores the width in one byte, where 0 means 256, so 300 cannot be written.
    // The run still begins and goes through both entries, and each one counts as a failed save.
    const RenderRun run = renderList(list, OutputType::IcoSequence, out("icons"), 300, 8, 15.0f);
    ASSERT_TRUE(run.begin.ok());
    EXPECT_EQ(run.failedSaves, 2);
}

TEST_F(RenderEngineTest, VideoFramesAreFetchedThroughTheFrameSource) {
    const std::string clip = out("clip.avi");
    ASSERT_EQ(runCommand("ffmpeg -v error -f lavfi -i color=c=red:s=16x8:r=5 -t 2 -c:v mjpeg "
                         "-q:v 2 " +
                         shellQuote(clip))
                  .status,
              0);
    CPictureList list;
    // Five frames a second for 2 seconds make 10 entries, one for each video frame, numbered 0 to
    // 9.
    ASSERT_EQ(list.AddFile(clip.c_str()), 10);
    ASSERT_EQ(list.GetEntry(3)->nKind, EntryKind::VideoFrame);
    const RenderRun run = renderList(list, OutputType::BmpSequence, out("video"), 16, 8, 15.0f);
    ASSERT_TRUE(run.begin.ok());
    EXPECT_EQ(run.unreadableCount, 0);
    EXPECT_EQ(listFolder(out("video")).size(), 10u);
    const std::vector<Frame> frame =
        decodeWithPil(fs::path(out("video")) / "render009.bmp", m_scratch.path());
    ASSERT_EQ(frame.size(), 1u);
    // 128 is 16 * 8 pixels. The clip is Motion JPEG, so red comes back only approximately, and the
    // tolerance is wider than for the still pictures.
    expectFrame(frame[0], Frame{16, 8, std::vector<Rgb>(128, kRed)}, 24, "video frame 9");
}

TEST(OpenWithDesktop, PassesThePathAsOneArgumentWithoutAShell) {
    ScratchDir scratch;
    const fs::path bin = scratch.path() / "bin";
    const fs::path record = scratch.path() / "record.txt";
    writeRecordingOpener(bin, record);
    // Copied into a string at once, because setenv may invalidate the pointer that getenv
    // returned.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The recording opener's folder goes first, so it is found before a real opener. The old path
    // stays behind it for the programs the script itself may need.
    setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);

    // A shell would split this name at the spaces, end the command at the semicolon and run the
    // part in brackets. Receiving it whole, as a single argument, shows that no shell read it.
    const std::string tricky = (scratch.path() / "my movie; touch pwned $(id).avi").string();
    const tessaline::Status started = OpenWithDesktop(tricky);
    // Put back before the assertion, which would otherwise leave the changed PATH to the tests
    // that follow.
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(started.ok()) << started.message();
    const OpenerCall call = waitForOpenerCall(record);
    EXPECT_EQ(call.count, "1");
    EXPECT_EQ(call.argument, tricky);
    EXPECT_FALSE(fs::exists(scratch.path() / "pwned"));

    // With no opener on the PATH, starting it fails with an I/O error that names the program.
    setenv("PATH", (scratch.path() / "empty").c_str(), 1);
    const tessaline::Status refused = OpenWithDesktop("/tmp");
    EXPECT_EQ(refused.code(), tessaline::ErrorCode::kIo);
    EXPECT_NE(refused.message().find("xdg-open"), std::string::npos) << refused.message();
    // The PATH still has no opener here, yet the code differs from the one above, so an empty path
    // is refused for its own sake and not because the program is missing.
    EXPECT_EQ(OpenWithDesktop("").code(), tessaline::ErrorCode::kUnsupported);
    setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
