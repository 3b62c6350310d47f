// SPDX-License-Identifier: GPL-2.0-or-later
// The video frame source against ffmpeg's own decoding of clips made for each test.
#include "video/video_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "video/video_decoder.h"
#include "video_fixtures.h"

namespace {

using videotest::ScopedCache;
using videotest::TempDir;

// The frame size appears twice because ffmpeg takes it as text in `size`, while the tests compare
// and cut up rows with `width` and `height`. The two must agree, since the reference decoding is
// split into frames by the numbers.
struct ClipCase {
    const char* name;
    const char* file;
    const char* size;
    int width;
    int height;
    int frames;  // what the test pattern makes: 2 s at 25 fps, unless retimed
    const char* codecArgs;
    bool lossless;  // RGB all the way, so pixels compare exactly
};

// A variable-rate clip: every fifth frame is held twice as long, so frame i is not the
// picture at i / rate seconds.
constexpr const char* kVariableRate =
    "-vf setpts='(N+floor(N/5))/(25*TB)' -fps_mode passthrough -c:v png -pix_fmt rgb24";

// RawOddWidthMov is the row with padded DIB lines: 35 pixels take 105 bytes, rounded up to 108,
// whereas 64 pixels take 192 and need no padding. In VariableRatePngMov frame 4 is followed by
// frame 5 at tick 5 + 1 = 6, that is 0.24 s and not 0.20 s, so finding a frame by time x rate
// would go wrong from there on. The B-frame rows store pictures in another order than they are
// shown.
const ClipCase kClips[] = {
    {"Ffv1Avi", "clip.avi", "64x48", 64, 48, 50, "-c:v ffv1 -pix_fmt bgr0", true},
    {"PngMov", "clip.mov", "64x48", 64, 48, 50, "-c:v png -pix_fmt rgb24", true},
    {"RawOddWidthMov", "clip.mov", "35x21", 35, 21, 50, "-c:v rawvideo -pix_fmt bgr24", true},
    {"VariableRatePngMov", "clip.mov", "64x48", 64, 48, 50, kVariableRate, true},
    {"Mpeg2BFramesMpg", "clip.mpg", "64x48", 64, 48, 50, "-c:v mpeg2video -bf 2 -g 12 -q:v 2",
     false},
    {"Mpeg1BFramesMpg", "clip.mpg", "64x48", 64, 48, 50, "-c:v mpeg1video -bf 2 -g 12 -q:v 2",
     false},
    {"Mpeg4BFramesAvi", "clip.avi", "64x48", 64, 48, 50, "-c:v mpeg4 -bf 2 -g 12 -q:v 2", false},
    {"H264BFramesMov", "clip.mov", "64x48", 64, 48, 50,
     "-c:v libx264 -bf 3 -g 12 -crf 12 -pix_fmt yuv420p", false},
};

// GoogleTest finds this overload by the argument's type and shows the case's name in failure
// messages; without it the struct would be printed as raw bytes.
void PrintTo(const ClipCase& c, std::ostream* os) {
    *os << c.name;
}

// Runs each test once per row of kClips, with a newly made clip and ffmpeg's decoding of it as the
// reference. The fixture installs no cache: a test has to hold a ScopedCache of its own before it
// opens a source.
class VideoClipTest : public ::testing::TestWithParam<ClipCase> {
  protected:
    // The clip must exist before ffmpeg can decode it for reference. The last check ties the
    // reference to the table, so that an index below `frames` is also a valid index into
    // m_ref.frames. A failed ASSERT here makes GoogleTest skip the test body.
    void SetUp() override {
        const ClipCase& c = GetParam();
        m_clip = m_dir.file(c.file);
        ASSERT_TRUE(videotest::makeClip(m_clip, c.size, 2, 25, c.codecArgs)) << "ffmpeg failed";
        m_ref = videotest::decodeWithFfmpeg(m_clip, c.width, c.height, m_dir.file("ref.raw"));
        ASSERT_EQ(static_cast<int>(m_ref.frames.size()), c.frames);
    }

    // Frame `index` read through a fresh source, as the render driver does it.
    std::vector<uint8_t> readFrame(int index) {
        // The source dies at the end of the call, so whatever carries over from one frame to the
        // next lives in the cache. The checks are EXPECTs because an ASSERT cannot be used in a
        // function that returns a value.
        CVideoFrameSource source;
        EXPECT_EQ(source.Open(m_clip.c_str()), kVideoOk);
        std::vector<uint8_t> dib;
        EXPECT_GT(source.GetFrameDib(index, dib), 0) << "frame " << index;
        return dib;
    }

    // The DIB must be ffmpeg's frame `index`: byte for byte for lossless clips, and for the
    // others closer to it than to any other frame of the clip.
    void expectFrame(int index, const std::vector<uint8_t>& dib) {
        // `index` is used on the reference frames without a bounds check, so it must lie within
        // the clip. An ASSERT that fails in here leaves only this helper; the calling test goes on
        // to its next frame.
        const ClipCase& c = GetParam();
        SCOPED_TRACE("frame " + std::to_string(index));
        const std::vector<uint8_t> rows = videotest::topDownRows(dib, c.width, c.height);
        ASSERT_FALSE(rows.empty());
        if (c.lossless) {
            EXPECT_TRUE(rows == m_ref.frames[index]);
            return;
        }
        // A small difference alone would not prove the right frame, as neighbours in the test
        // pattern look much alike. The frame must therefore also be strictly closer to its own
        // reference than to each of the others, which catches numbering that is off by one.
        const double own = videotest::meanDifference(rows, m_ref.frames[index]);
        EXPECT_LT(own, 0.05);
        for (size_t other = 0; other < m_ref.frames.size(); ++other) {
            if (static_cast<int>(other) == index) continue;
            const double d = videotest::meanDifference(rows, m_ref.frames[other]);
            EXPECT_LT(own, d) << "looks more like frame " << other;
        }
    }

    // Looks up the decoder without opening anything, so it gives null until a source has opened
    // m_clip through this cache. The record keeps ownership, and the pointer must not outlive the
    // cache.
    VideoDecoder* decoder(VideoSourceCache& cache) {
        VideoSourceRecord* record = cache.FindRecord(m_clip.c_str());
        return record ? record->pDetector.get() : nullptr;
    }

    TempDir m_dir;
    std::string m_clip;
    videotest::ReferenceFrames m_ref;
};

// The count is checked twice on purpose: against the table, which knows what was generated, and
// against ffprobe, which reads what the container really holds.
TEST_P(VideoClipTest, OpenReportsSizeRateAndEveryFrame) {
    const ClipCase& c = GetParam();
    ScopedCache cache;
    CVideoFrameSource source;
    ASSERT_EQ(source.Open(m_clip.c_str()), kVideoOk);
    EXPECT_EQ(source.GetWidth(), c.width);
    EXPECT_EQ(source.GetHeight(), c.height);
    EXPECT_GT(source.GetFrameRate(), 0.0);
    EXPECT_EQ(source.GetFrameCount(), c.frames);
    EXPECT_EQ(source.GetFrameCount(), videotest::ffprobeFrameCount(m_clip));
}

TEST_P(VideoClipTest, FramesInOrderAreFfmpegsFramesInOnePass) {
    const ClipCase& c = GetParam();
    ScopedCache cache;
    // Bytes per DIB row at 24 bits per pixel, padding included; the expected buffer size,
    // biSizeImage and the start of each row below are derived from it.
    const size_t stride = imaging::rowStride(static_cast<uint64_t>(c.width), 24);
    for (int i = 0; i < c.frames; ++i) {
        std::vector<uint8_t> dib = readFrame(i);
        ASSERT_EQ(dib.size(), sizeof(BITMAPINFOHEADER) + stride * c.height);
        BITMAPINFOHEADER head;
        std::memcpy(&head, dib.data(), sizeof head);
        EXPECT_EQ(head.biSize, 40u);
        EXPECT_EQ(head.biWidth, c.width);
        EXPECT_EQ(head.biHeight, c.height);
        EXPECT_EQ(head.biPlanes, 1);
        EXPECT_EQ(head.biBitCount, 24);
        EXPECT_EQ(head.biCompression, 0u);
        EXPECT_EQ(head.biSizeImage, stride * c.height);
        EXPECT_EQ(head.biXPelsPerMeter, 0);
        EXPECT_EQ(head.biYPelsPerMeter, 0);
        EXPECT_EQ(head.biClrUsed, 0u);
        EXPECT_EQ(head.biClrImportant, 0u);
        for (int y = 0; y < c.height; ++y) {
            const uint8_t* row = dib.data() + sizeof head + stride * y;
            // Padding bytes must be zero, so that equal pictures give equal buffers. For the clip
            // 35 pixels wide this looks at bytes 105 to 107 of each row; at 64 pixels wide the
            // loop has nothing to do.
            for (size_t pad = c.width * 3u; pad < stride; ++pad) ASSERT_EQ(row[pad], 0);
        }
        expectFrame(i, dib);
    }
    // Fresh sources over one cached decoder: each packet decoded once, no jumping about.
    const video::DecoderStats& stats = decoder(cache.get())->stats();
    // Reading through many short-lived sources must cost no more than one pass. For 50 frames at
    // most 51 packets may be sent, whereas decoding from the start for each frame would take 1 + 2
    // + ... + 50 = 1275.
    EXPECT_EQ(stats.seeks, 0);
    EXPECT_LE(stats.rewinds, 1);
    EXPECT_LE(stats.packetsSent, c.frames + 1);
}

TEST_P(VideoClipTest, RandomOrderGivesTheSameFrames) {
    const ClipCase& c = GetParam();
    ScopedCache cache;
    // The order mixes a step back by one (30 to 29, 12 to 11), the last two frames backwards, a
    // return to the start from near the end, a jump ahead and the same frame twice running. Every
    // index must stay below 50, the length of each clip in the table.
    const int order[] = {30, 29, 5, c.frames - 1, c.frames - 2, 0, 12, 11, 40, 13, 13, 1};
    for (int index : order) expectFrame(index, readFrame(index));
}

// The generator uses the row's name as the test's suffix, so names within the table must be unique
// and made of letters, digits or underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Clips, VideoClipTest, ::testing::ValuesIn(kClips),
                         [](const auto& info) { return std::string(info.param.name); });

// Counting stops at the real last frame, not at the last whole second.
struct CountCase {
    const char* name;
    const char* file;
    double seconds;
    const char* codecArgs;
    // Both bounds are inclusive.
    int low, high;
};

// 10.5 s at 25 fps is 262.5 frames, so either neighbour is accepted; 0.8 s is exactly 20. Stopping
// at the last whole second would give 250 and 0, well outside the bounds.
const CountCase kCounts[] = {
    {"TenAndAHalfSecondsMpg", "c.mpg", 10.5, "-c:v mpeg2video -bf 2 -g 12", 262, 263},
    {"TenAndAHalfSecondsAvi", "c.avi", 10.5, "-c:v ffv1", 262, 263},
    {"TenAndAHalfSecondsMov", "c.mov", 10.5, "-c:v libx264 -bf 2 -g 25 -pix_fmt yuv420p", 262, 263},
    {"EightTenthsMpg", "c.mpg", 0.8, "-c:v mpeg1video -bf 2", 20, 20},
    {"EightTenthsAvi", "c.avi", 0.8, "-c:v mpeg4 -bf 2", 20, 20},
    {"EightTenthsMov", "c.mov", 0.8, "-c:v png", 20, 20},
};

void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.name;
}

class FrameCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(FrameCountTest, CountsTheFramesAfterTheLastWholeSecond) {
    const CountCase& c = GetParam();
    TempDir dir;
    const std::string clip = dir.file(c.file);
    ASSERT_TRUE(videotest::makeClip(clip, "32x24", c.seconds, 25, c.codecArgs));
    ScopedCache cache;
    CVideoFrameSource source;
    ASSERT_EQ(source.Open(clip.c_str()), kVideoOk);
    const int count = source.GetFrameCount();
    EXPECT_GE(count, c.low);
    EXPECT_LE(count, c.high);
    // The bounds above only show that the count is plausible; ffprobe's count settles which of 262
    // and 263 is right for this file.
    EXPECT_EQ(count, videotest::ffprobeFrameCount(clip));
    // The last frame is there; one more is not.
    std::vector<uint8_t> dib;
    EXPECT_GT(source.GetFrameDib(count - 1, dib), 0);
    // The buffer still holds the last frame from the call before, so finding it empty afterwards
    // shows that a refused request clears it and leaves no stale picture behind.
    EXPECT_EQ(source.GetFrameDib(count, dib), 0);
    EXPECT_TRUE(dib.empty());
}

INSTANTIATE_TEST_SUITE_P(Clips, FrameCountTest, ::testing::ValuesIn(kCounts),
                         [](const auto& info) { return std::string(info.param.name); });

// Far jumps seek to the key frame before the target instead of decoding everything between.
TEST(VideoSeekTest, FarJumpsDecodeFromTheNearestKeyFrame) {
    struct Case {
        const char* file;
        const char* args;
    } cases[] = {
        {"h264.mov", "-c:v libx264 -bf 3 -g 25 -pix_fmt yuv420p -crf 12"},
        {"mpeg2.mpg", "-c:v mpeg2video -bf 2 -g 25 -q:v 2"},
        {"mpeg4.avi", "-c:v mpeg4 -bf 2 -g 25 -q:v 2"},
    };
    // Each clip gets its own folder and cache, so the decoder statistics start from nothing for
    // every codec.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        const std::string clip = dir.file(c.file);
        ASSERT_TRUE(videotest::makeClip(clip, "64x48", 10.5, 25, c.args));
        const videotest::ReferenceFrames ref =
            videotest::decodeWithFfmpeg(clip, 64, 48, dir.file("ref.raw"));
        ScopedCache cache;
        CVideoFrameSource source;
        ASSERT_EQ(source.Open(clip.c_str()), kVideoOk);
        // Has to be an ASSERT: the indices below, up to 250, are used on ref.frames unchecked.
        ASSERT_EQ(source.GetFrameCount(), static_cast<int>(ref.frames.size()));
        // Open has just succeeded, so the record exists. The cached decoder is watched directly
        // because the source itself is not asked how it reached a frame.
        const VideoDecoder* decoder = cache.get().FindRecord(clip.c_str())->pDetector.get();

        std::vector<uint8_t> dib;
        // Far ahead, then back, then a little ahead again.
        for (int index : {0, 250, 120, 126, 3, 200, 201}) {
            SCOPED_TRACE("frame " + std::to_string(index));
            // The counter runs on over the decoder's whole life, so only the difference across one
            // request tells its cost. Going from 0 to 250 without a seek would decode about 250
            // pictures, against the 28 allowed below.
            const int64_t before = decoder->stats().framesDecoded;
            ASSERT_GT(source.GetFrameDib(index, dib), 0);
            const std::vector<uint8_t> rows = videotest::topDownRows(dib, 64, 48);
            EXPECT_LT(videotest::meanDifference(rows, ref.frames[index]), 0.05);
            // The pictures that came out of the decoder on the way: never more than a group of
            // pictures and the few shown before its key frame. (Counted in pictures, not in
            // packets: the packets a decoder takes before its first picture grow with its
            // threads, that is with the machine.)
            EXPECT_LE(decoder->stats().framesDecoded - before, 25 + 3);
        }
        // Four of the moves are far: 0 to 250, 250 to 120, 126 to 3 and 3 to 200. At least three
        // of them must have been seeks; 120 to 126 and 200 to 201 are short steps forward.
        EXPECT_GE(decoder->stats().seeks, 3);
    }
}

// ---- the cache ----

class VideoCacheTest : public ::testing::Test {
  protected:
    // One second at 25 fps gives 25 frames, so the valid indices are 0 to 24; the tests below rely
    // on that and on the size of 48 x 32.
    void SetUp() override {
        m_clip = m_dir.file("clip.avi");
        ASSERT_TRUE(videotest::makeClip(m_clip, "48x32", 1, 25, "-c:v ffv1"));
    }
    TempDir m_dir;
    std::string m_clip;
};

TEST_F(VideoCacheTest, SecondOpenIsALookupOnTheSameDecoder) {
    ScopedCache cache;
    CVideoFrameSource first;
    ASSERT_EQ(first.Open(m_clip.c_str()), kVideoOk);
    ASSERT_EQ(cache.get().GetRecordCount(), 1);
    const VideoDecoder* decoder = cache.get().FindRecord(m_clip.c_str())->pDetector.get();
    // Keeps the later comparison meaningful: two null pointers would also compare equal.
    ASSERT_NE(decoder, nullptr);

    // The second open does not touch the file: it may even be gone by now.
    std::filesystem::rename(m_clip, m_dir.file("moved.avi"));
    CVideoFrameSource second;
    EXPECT_EQ(second.Open(m_clip.c_str()), kVideoOk);
    EXPECT_EQ(cache.get().GetRecordCount(), 1);
    // The same address shows that the second source shares the first one's decoder and did not put
    // a new one in the record.
    EXPECT_EQ(cache.get().FindRecord(m_clip.c_str())->pDetector.get(), decoder);
    EXPECT_EQ(second.GetWidth(), 48);
    EXPECT_EQ(second.GetHeight(), 32);
    EXPECT_DOUBLE_EQ(second.GetFrameRate(), first.GetFrameRate());
    EXPECT_EQ(second.GetFrameCount(), 25);
    std::vector<uint8_t> dib;
    // The old path no longer leads to a file, so this frame can only come through what the cached
    // decoder already holds.
    EXPECT_GT(second.GetFrameDib(24, dib), 0);
}

TEST_F(VideoCacheTest, TwoSpellingsOfAPathAreTwoRecords) {
    ScopedCache cache;
    // Joining "." into the path gives a different string for the same file, and string() does not
    // normalise it away. The cache compares paths as text, so this spelling gets a record and a
    // decoder of its own.
    const std::string other = (m_dir.path() / "." / "clip.avi").string();
    CVideoFrameSource a, b;
    ASSERT_EQ(a.Open(m_clip.c_str()), kVideoOk);
    ASSERT_EQ(b.Open(other.c_str()), kVideoOk);
    EXPECT_EQ(cache.get().GetRecordCount(), 2);
    const VideoSourceRecord* ra = cache.get().FindRecord(m_clip.c_str());
    const VideoSourceRecord* rb = cache.get().FindRecord(other.c_str());
    ASSERT_TRUE(ra && rb);
    EXPECT_NE(ra->pDetector.get(), rb->pDetector.get());
    EXPECT_EQ(ra->nFrameCount, rb->nFrameCount);
    // Exact comparison: a different letter case is another path (and here no file at all).
    std::string upper = m_clip;
    // Turns the ending "avi" into "AVI". FindRecord only looks up and opens nothing, so the file
    // need not exist under that name.
    upper.replace(upper.size() - 3, 3, "AVI");
    EXPECT_EQ(cache.get().FindRecord(upper.c_str()), nullptr);
}

TEST_F(VideoCacheTest, NothingOpensWithoutAnApplicationCache) {
    // The cache pointer is shared by the whole process, so the old value is put back at the end.
    // The checks in between are EXPECTs, which do not return early and so cannot skip the
    // restoring.
    VideoSourceCache* previous = GetAppVideoSourceCache();
    SetAppVideoSourceCache(nullptr);
    CVideoFrameSource source;
    EXPECT_EQ(source.Open(m_clip.c_str()), kVideoCannotOpen);
    EXPECT_EQ(source.GetFrameCount(), 0);
    // Filled beforehand, so that an empty buffer afterwards proves GetFrameDib cleared it.
    std::vector<uint8_t> dib(10, 1);
    EXPECT_EQ(source.GetFrameDib(0, dib), 0);
    EXPECT_TRUE(dib.empty());
    SetAppVideoSourceCache(previous);
}

TEST_F(VideoCacheTest, RequestsOutsideTheClipGiveNothing) {
    ScopedCache cache;
    CVideoFrameSource source;
    ASSERT_EQ(source.Open(m_clip.c_str()), kVideoOk);
    ASSERT_EQ(source.GetFrameCount(), 25);
    // 25 is the first index past the end; INT_MAX and INT_MIN would expose arithmetic on the index
    // that is done before the range check.
    for (int index : {25, 26, 1000, INT_MAX, -1, INT_MIN}) {
        SCOPED_TRACE(index);
        std::vector<uint8_t> dib(10, 1);
        EXPECT_EQ(source.GetFrameDib(index, dib), 0);
        EXPECT_TRUE(dib.empty());
    }
    // The decoder is still fine afterwards.
    std::vector<uint8_t> dib;
    // The last frame and then the first, so that the decoder has to work in both directions after
    // the refusals.
    EXPECT_GT(source.GetFrameDib(24, dib), 0);
    EXPECT_GT(source.GetFrameDib(0, dib), 0);
}

TEST_F(VideoCacheTest, UnopenedSourceGivesNothing) {
    // No cache is set up here because Open is never called: the getters and GetFrameDib must cope
    // with a source that has no record behind it.
    CVideoFrameSource source;
    EXPECT_EQ(source.GetFrameCount(), 0);
    EXPECT_EQ(source.GetFrameRate(), 0.0);
    std::vector<uint8_t> dib;
    EXPECT_EQ(source.GetFrameDib(0, dib), 0);
}

// ---- streams other than a lone video ----

TEST(VideoStreamsTest, VideoAfterAudioIsFound) {
    // The order of the -map options makes audio stream 0 and video stream 1, so code that simply
    // took the first stream would fail here. The MPEG file gets codecs of its own, since that
    // container is not meant for ffv1 or PCM of this kind.
    for (const char* file : {"af.avi", "af.mov", "af.mpg"}) {
        SCOPED_TRACE(file);
        TempDir dir;
        const std::string clip = dir.file(file);
        const bool mpg = std::string(file).ends_with(".mpg");
        const std::string codecs = mpg ? "-c:v mpeg1video -c:a mp2" : "-c:v ffv1 -c:a pcm_s16le";
        ASSERT_EQ(
            videotest::runQuietly(
                "ffmpeg -nostdin -v error -y -f lavfi -i anullsrc=r=44100:cl=mono -f lavfi -i "
                "testsrc=size=48x32:rate=25:duration=0.4 -map 0:a -map 1:v " +
                codecs + " -t 0.4 '" + clip + "'"),
            0);
        ScopedCache cache;
        CVideoFrameSource source;
        ASSERT_EQ(source.Open(clip.c_str()), kVideoOk);
        EXPECT_EQ(source.GetWidth(), 48);
        EXPECT_EQ(source.GetHeight(), 32);
        EXPECT_DOUBLE_EQ(source.GetFrameRate(), 25.0);
        EXPECT_EQ(source.GetFrameCount(), videotest::ffprobeFrameCount(clip));
        // 0.4 s at 25 fps is 10 frames, hence 9 as the last index. The sound must not add to the
        // count.
        EXPECT_EQ(source.GetFrameCount(), 10);
        std::vector<uint8_t> dib;
        EXPECT_GT(source.GetFrameDib(9, dib), 0);
        EXPECT_GT(source.GetFrameDib(0, dib), 0);
    }
}

TEST(VideoStreamsTest, FilesWithoutVideoAreNotCached) {
    TempDir dir;
    struct Case {
        std::string path;
        long status;
    } cases[] = {
        {dir.file("audio.avi"), kVideoNoVideoStream},
        {dir.file("audio.mpg"), kVideoNoVideoStream},
        {dir.file("audio.mov"), kVideoNoVideoStream},
        {dir.file("empty.avi"), kVideoCannotOpen},
        {dir.file("missing.avi"), kVideoCannotOpen},
        {dir.file("noise.mov"), kVideoCannotOpen},
        {"", kVideoCannotOpen},
        {dir.file("cover.mov"), kVideoNoVideoStream},  // audio with a cover picture
        {dir.file("pipe.avi"), kVideoCannotOpen},      // nobody writes to it: no waiting
        {dir.path().string(), kVideoCannotOpen},
    };
    // The common start of the commands; each use adds a codec and an output file, and the cover
    // case a second input as well.
    const std::string audio =
        "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=1 ";
    // The files are made by position in the table, so a row that is moved or inserted there needs
    // the indices here changed too. Rows 4, 6 and 9 are deliberately not made: a missing file, an
    // empty path and the folder itself.
    ASSERT_EQ(videotest::runQuietly(audio + "-c:a pcm_s16le '" + cases[0].path + "'"), 0);
    ASSERT_EQ(videotest::runQuietly(audio + "-c:a mp2 '" + cases[1].path + "'"), 0);
    ASSERT_EQ(videotest::runQuietly(audio + "-c:a pcm_s16le '" + cases[2].path + "'"), 0);
    videotest::writeFile(cases[3].path, "");
    // A blocking open of a FIFO for reading waits until somebody opens it for writing. If Open did
    // that, this test would hang and not fail.
    ASSERT_EQ(mkfifo(cases[8].path.c_str(), 0600), 0);
    std::vector<uint8_t> noise(4096);
    // Scrambled bytes that are the same on every run, so a failure can be repeated. Byte 1, for
    // instance, is 2654435761 >> 13 = 324027, cut to its low eight bits: 187.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    videotest::writeFile(cases[5].path, noise);
    const std::string cover = dir.file("cover.png");
    ASSERT_EQ(videotest::runQuietly("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=32x32 "
                                    "-frames:v 1 '" +
                                    cover + "'"),
              0);
    // This file does hold a video stream, but the attached_pic disposition marks it as cover art,
    // so the answer must be the same as for pure audio. The name ends in .mov, so -f names the MP4
    // muxer outright.
    ASSERT_EQ(
        videotest::runQuietly(audio + "-i '" + cover +
                              "' -map 0 -map 1 -c:a aac -c:v png -disposition:v:0 attached_pic "
                              "-f mp4 '" +
                              cases[7].path + "'"),
        0);

    // One cache serves all the cases, so the record count at the end covers every failed Open at
    // once, the null path included.
    ScopedCache cache;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CVideoFrameSource source;
        EXPECT_EQ(source.Open(c.path.c_str()), c.status);
        EXPECT_EQ(source.GetFrameCount(), 0);
        std::vector<uint8_t> dib;
        EXPECT_EQ(source.GetFrameDib(0, dib), 0);
    }
    CVideoFrameSource nullPath;
    EXPECT_EQ(nullPath.Open(nullptr), kVideoCannotOpen);
    EXPECT_EQ(cache.get().GetRecordCount(), 0);
}

}  // namespace

namespace {

// Files too long to scan fall back to the container's count and to numbering frames by
// timestamp x rate; the frames handed out must still be ffmpeg's.
TEST(VideoUnscannedTest, RateNumberingGivesFfmpegsFrames) {
    struct Case {
        const char* file;
        const char* args;
        bool exactCount;  // the container states its frame count
    } cases[] = {
        {"ffv1.avi", "-c:v ffv1 -pix_fmt bgr0 -g 10", true},
        {"mpeg4.avi", "-c:v mpeg4 -bf 2 -g 12 -q:v 2", true},
        {"h264.mov", "-c:v libx264 -bf 3 -g 12 -crf 12 -pix_fmt yuv420p", true},
        {"mpeg2.mpg", "-c:v mpeg2video -bf 2 -g 12 -q:v 2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        const std::string clip = dir.file(c.file);
        ASSERT_TRUE(videotest::makeClip(clip, "64x48", 4, 25, c.args));
        const videotest::ReferenceFrames ref =
            videotest::decodeWithFfmpeg(clip, 64, 48, dir.file("ref.raw"));
        // 4 s at 25 fps. The indices below go up to 99 and are used on the reference unchecked.
        ASSERT_EQ(ref.frames.size(), 100u);

        ScopedCache cache;
        // Must come before Open, because the numbering is already settled when Open returns. The
        // check for Rate below makes sure that the limit took effect; otherwise the test would
        // pass on the scanned road and show nothing.
        cache.get().SetScanLimit(10);
        CVideoFrameSource source;
        ASSERT_EQ(source.Open(clip.c_str()), kVideoOk);
        const VideoDecoder* decoder = cache.get().FindRecord(clip.c_str())->pDetector.get();
        EXPECT_EQ(decoder->numbering(), video::FrameNumbering::Rate);
        if (c.exactCount) {
            EXPECT_EQ(source.GetFrameCount(), 100);
        } else {
            // A container that does not state its count leaves an estimate, for which 90 to 110 is
            // accepted.
            EXPECT_NEAR(source.GetFrameCount(), 100, 10);
        }
        for (int index : {0, 1, 2, 80, 79, 30, 99, 12, 13, 60}) {
            // With an estimate of 95, for example, frame 99 is skipped, as asking for it would
            // rightly give nothing.
            if (index >= source.GetFrameCount()) continue;  // an estimate may fall short
            SCOPED_TRACE("frame " + std::to_string(index));
            std::vector<uint8_t> dib;
            ASSERT_GT(source.GetFrameDib(index, dib), 0);
            const std::vector<uint8_t> rows = videotest::topDownRows(dib, 64, 48);
            EXPECT_LT(videotest::meanDifference(rows, ref.frames[index]), 0.05);
            for (size_t other = 0; other < ref.frames.size(); ++other) {
                if (static_cast<int>(other) == index) continue;
                // Stricter than being nearest: the frame must be within 0.05 of its own reference
                // and more than 0.05 from every other one, so a timestamp rounded to the
                // neighbouring frame is caught.
                ASSERT_GT(videotest::meanDifference(rows, ref.frames[other]), 0.05)
                    << "looks like frame " << other;
            }
        }
        EXPECT_GE(decoder->stats().seeks, 1);
    }
}

}  // namespace

namespace {

// Attach's code tells a file without video from one that cannot be read at all; Open's
// HRESULT-style value follows from it.
TEST(VideoStreamsTest, AttachTellsWhyAFileHasNoFrames) {
    TempDir dir;
    using tessaline::ErrorCode;
    const std::string audio = dir.file("audio.avi");
    ASSERT_EQ(videotest::runQuietly(
                  "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=1 "
                  "-c:a pcm_s16le " +
                  videotest::shellQuote(audio)),
              0);
    const std::string noise = dir.file("noise.mov");
    std::vector<uint8_t> bytes(4096);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    videotest::writeFile(noise, bytes);
    struct Case {
        // Three different codes share kVideoCannotOpen or its sibling: only kNotThisFormat becomes
        // kVideoNoVideoStream, while kDamaged and kIo both end as kVideoCannotOpen. Open alone
        // therefore cannot tell damaged content from a missing file.
        std::string path;
        ErrorCode code;
        long hresult;
    } cases[] = {
        {audio, ErrorCode::kNotThisFormat, kVideoNoVideoStream},
        {noise, ErrorCode::kDamaged, kVideoCannotOpen},
        {dir.file("missing.avi"), ErrorCode::kIo, kVideoCannotOpen},
        {dir.path().string(), ErrorCode::kIo, kVideoCannotOpen},
    };
    ScopedCache cache;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CVideoFrameSource source;
        // Attach is given the cache explicitly, while Open further down uses the application's.
        // Both run on the same source, so a failed Attach must leave it fit for another attempt.
        const tessaline::Status status = source.Attach(c.path.c_str(), GetAppVideoSourceCache());
        EXPECT_EQ(c.code, status.code()) << status.message();
        // The message has to name the path, so that the user can tell which file was refused.
        EXPECT_NE(std::string::npos, status.message().find(c.path)) << status.message();
        EXPECT_EQ(0, source.GetFrameCount());
        EXPECT_EQ(c.hresult, source.Open(c.path.c_str()));
    }
    // Neither Attach nor Open may leave a record behind for a file it refused.
    EXPECT_EQ(0, GetAppVideoSourceCache()->GetRecordCount());
}

}  // namespace
