// SPDX-License-Identifier: GPL-2.0-or-later
// Video files in the picture list: one entry per frame, frame 0's thumbnail at once, the
// others when they are first shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "list/picture_list.h"
#include "video/video_decoder.h"
#include "video/video_source.h"
#include "video_fixtures.h"

namespace {

using videotest::ScopedCache;
using videotest::TempDir;

bool samePixels(const CxImage& a, const CxImage& b) {
    return a.IsValid() && b.IsValid() && a.GetWidth() == b.GetWidth() &&
           a.GetHeight() == b.GetHeight() && a.GetBpp() == b.GetBpp() &&
           std::equal(a.GetDib().begin(), a.GetDib().end(), b.GetDib().begin(), b.GetDib().end());
}

class VideoEntriesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_clip = m_dir.file("pal.mpg");
        // A PAL-sized clip of five frames.
        ASSERT_TRUE(
            videotest::makeClip(m_clip, "720x576", 0.2, 25, "-c:v mpeg2video -bf 2 -q:v 4"));
    }
    TempDir m_dir;
    std::string m_clip;
    ScopedCache m_cache;
};

TEST_F(VideoEntriesTest, OneEntryPerFrameAndOnlyTheFirstThumbnail) {
    CPictureList list;
    ASSERT_EQ(list.AddVideoFile(m_clip.c_str()), 5);
    ASSERT_EQ(list.GetEntryCount(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const PictureEntry* e = list.GetEntry(i);
        EXPECT_EQ(e->nKind, EntryKind::VideoFrame);
        EXPECT_EQ(e->nWidth, 720);
        EXPECT_EQ(e->nHeight, 576);
        EXPECT_EQ(e->nBpp, 24);
        EXPECT_EQ(e->nFrame, i);
        EXPECT_EQ(e->nNumFrames, 5);
        EXPECT_EQ(e->szPath, m_clip);
        EXPECT_EQ(e->pThumbnail != nullptr, i == 0);
        EXPECT_EQ(e->pSecondImage, nullptr);
    }
    const CxImage& first = *list.GetEntry(0)->pThumbnail;
    EXPECT_EQ(first.GetWidth(), 160);
    EXPECT_EQ(first.GetHeight(), 128);
    EXPECT_EQ(first.GetBpp(), 24u);
    // Adding the file decoded frame 0 and nothing else.
    const VideoDecoder* decoder = m_cache.get().FindRecord(m_clip.c_str())->pDetector.get();
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->stats().framesDecoded, 1);
}

TEST_F(VideoEntriesTest, ThumbnailsAreMadeOnceWhenAskedFor) {
    CPictureList list;
    ASSERT_EQ(list.AddVideoFile(m_clip.c_str()), 5);
    EXPECT_EQ(list.MakeVideoThumbnail(3), 1);
    PictureEntry* e = list.GetEntry(3);
    ASSERT_NE(e->pThumbnail, nullptr);
    EXPECT_EQ(e->pThumbnail->GetWidth(), 160);
    EXPECT_EQ(e->pThumbnail->GetHeight(), 128);
    // Frame 3's picture, not frame 0's.
    EXPECT_FALSE(samePixels(*e->pThumbnail, *list.GetEntry(0)->pThumbnail));
    // A second call keeps what is there.
    const CxImage* made = e->pThumbnail.get();
    EXPECT_EQ(list.MakeVideoThumbnail(3), 1);
    EXPECT_EQ(e->pThumbnail.get(), made);
    EXPECT_EQ(list.GetEntry(2)->pThumbnail, nullptr);
    EXPECT_EQ(list.GetEntry(4)->pThumbnail, nullptr);
    // The same frame through a second list gives the same thumbnail.
    CPictureList other;
    ASSERT_EQ(other.AddVideoFile(m_clip.c_str()), 5);
    EXPECT_EQ(m_cache.get().GetRecordCount(), 1);
    EXPECT_EQ(other.MakeVideoThumbnail(3), 1);
    EXPECT_TRUE(samePixels(*other.GetEntry(3)->pThumbnail, *made));
}

TEST_F(VideoEntriesTest, LaterThumbnailsFollowTheStoredSize) {
    CPictureList list;
    ASSERT_EQ(list.AddVideoFile(m_clip.c_str()), 5);
    // The stored size is frame 0's; a frame is thumbnailed by it, whatever its own size.
    PictureEntry* e = list.GetEntry(2);
    e->nWidth = 360;
    e->nHeight = 576;
    EXPECT_EQ(list.MakeVideoThumbnail(2), 1);
    ASSERT_NE(e->pThumbnail, nullptr);
    EXPECT_EQ(e->pThumbnail->GetWidth(), 100);  // 360 * 160 / 576
    EXPECT_EQ(e->pThumbnail->GetHeight(), 160);
}

TEST_F(VideoEntriesTest, AddFileTakesVideoExtensionsInAnyCase) {
    const std::string upper = m_dir.file("PAL.MPG");
    std::filesystem::copy_file(m_clip, upper);
    CPictureList list;
    EXPECT_EQ(list.AddFile(upper.c_str()), 5);
    EXPECT_EQ(list.AddFile(m_dir.file("missing.avi").c_str()), -1);
    EXPECT_EQ(list.GetEntryCount(), 5);
}

TEST_F(VideoEntriesTest, OtherEntriesAndIndicesAreLeftAlone) {
    const std::string still = m_dir.file("still.bmp");
    ASSERT_EQ(videotest::runQuietly("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=40x30 "
                                    "-frames:v 1 '" +
                                    still + "'"),
              0);
    CPictureList list;
    ASSERT_EQ(list.AddFile(still.c_str()), 1);
    PictureEntry* e = list.GetEntry(0);
    e->pThumbnail.reset();
    EXPECT_EQ(list.MakeVideoThumbnail(0), 1);
    EXPECT_EQ(e->pThumbnail, nullptr);  // not a video frame: nothing to make
    EXPECT_EQ(list.MakeVideoThumbnail(1), 1);
    EXPECT_EQ(list.MakeVideoThumbnail(-1), 1);
}

TEST(VideoEntriesFailureTest, FilesWithoutFramesAddNothing) {
    TempDir dir;
    const std::string audio = dir.file("audio.avi");
    ASSERT_EQ(videotest::runQuietly("ffmpeg -nostdin -v error -y -f lavfi -i "
                                    "sine=frequency=440:duration=1 -c:a pcm_s16le '" +
                                    audio + "'"),
              0);
    const std::string empty = dir.file("empty.avi");
    videotest::writeFile(empty, "");
    ScopedCache cache;
    CPictureList list;
    EXPECT_EQ(list.AddVideoFile(audio.c_str()), 0);
    EXPECT_EQ(list.AddFile(audio.c_str()), 0);
    EXPECT_EQ(list.AddVideoFile(empty.c_str()), 0);
    EXPECT_EQ(list.AddFile(empty.c_str()), 0);
    EXPECT_EQ(list.AddVideoFile(dir.file("missing.avi").c_str()), 0);
    EXPECT_EQ(list.AddVideoFile(nullptr), 0);
    EXPECT_EQ(list.GetEntryCount(), 0);

    // Without the application cache no video opens.
    const std::string clip = dir.file("clip.avi");
    ASSERT_TRUE(videotest::makeClip(clip, "32x24", 0.2, 25, "-c:v ffv1"));
    SetAppVideoSourceCache(nullptr);
    EXPECT_EQ(list.AddVideoFile(clip.c_str()), 0);
    SetAppVideoSourceCache(&cache.get());
    EXPECT_EQ(list.AddVideoFile(clip.c_str()), 5);
}

// A clip none of whose pictures decodes adds nothing, as ffmpeg finds no frame in it; a
// clip whose frames can no longer be read (the file was cut short after it was added) keeps
// its entries, with black pictures, and a failed thumbnail is not tried again.
TEST(VideoEntriesFailureTest, UnreadableFramesGiveEmptyPictures) {
    TempDir dir;
    const std::string clip = dir.file("clip.avi");
    // Noise keeps the frames large, so that frame 6 lies beyond what the reader has buffered.
    ASSERT_TRUE(
        videotest::makeClip(clip, "320x240", 0.4, 25, "-vf noise=alls=80:allf=t -c:v ffv1 -g 50"));
    const std::vector<uint8_t> good = videotest::readFile(clip);
    // Blank out the first (and only key) picture's data inside the 'movi' list.
    std::vector<uint8_t> bytes = good;
    const std::string movi = "movi", chunk = "00dc";
    auto at = std::search(bytes.begin(), bytes.end(), movi.begin(), movi.end());
    ASSERT_NE(at, bytes.end());
    at = std::search(at, bytes.end(), chunk.begin(), chunk.end());
    ASSERT_GT(bytes.end() - at, 8);
    const size_t offset = static_cast<size_t>(at - bytes.begin());
    const uint32_t size = bytes[offset + 4] | bytes[offset + 5] << 8 | bytes[offset + 6] << 16 |
                          static_cast<uint32_t>(bytes[offset + 7]) << 24;
    ASSERT_LE(offset + 8 + size, bytes.size());
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset + 8), size, 0);
    const std::string blank = dir.file("blank.avi");
    videotest::writeFile(blank, bytes);

    ScopedCache cache;
    CPictureList list;
    EXPECT_EQ(videotest::ffprobeFrameCount(blank), 0);
    EXPECT_EQ(list.AddVideoFile(blank.c_str()), 0);
    EXPECT_EQ(list.GetEntryCount(), 0);

    ASSERT_EQ(list.AddVideoFile(clip.c_str()), 10);
    ASSERT_NE(list.GetEntry(0)->pThumbnail, nullptr);
    EXPECT_TRUE(list.GetEntry(0)->pThumbnail->IsValid());
    std::filesystem::resize_file(clip, good.size() / 8);
    EXPECT_EQ(list.MakeVideoThumbnail(6), 1);
    const CxImage* made = list.GetEntry(6)->pThumbnail.get();
    ASSERT_NE(made, nullptr);
    // The empty picture, brought to the stored size, is black.
    for (long y = 0; y < made->GetHeight(); ++y) {
        for (long x = 0; x < made->GetWidth(); ++x) {
            const RGBQUAD c = made->GetPixelColor(x, y);
            ASSERT_EQ(c.rgbRed | c.rgbGreen | c.rgbBlue, 0) << x << "," << y;
        }
    }
    EXPECT_EQ(list.MakeVideoThumbnail(6), 1);
    EXPECT_EQ(list.GetEntry(6)->pThumbnail.get(), made);
}

}  // namespace

// The caller's stop request ends a video's reading wherever it stands: before the file is
// opened, or in the middle of the frame scan (asked from the scan's own report, so the place
// is known). The file then adds nothing, leaves no decoder behind in the cache, and the next
// add of the same file reads it whole.
TEST(VideoEntriesStopTest, AStopEndsTheScanPromptlyAndAddsNothing) {
    TempDir dir;
    const std::string clip = dir.file("long.avi");
    // 4,000 tiny frames: a scan long enough to be stopped in the middle.
    constexpr int kFrames = 4000;
    ASSERT_TRUE(
        videotest::makeClip(clip, "16x16", kFrames / 200.0, 200, "-c:v mpeg4 -g 1000 -q:v 31"));
    ScopedCache cache;
    struct Case {
        const char* name;
        int64_t stopAt;  // frames counted when the stop is asked; 0: asked before the call
    };
    for (const Case& c : {Case{"before", 0}, Case{"mid-scan", 512}}) {
        SCOPED_TRACE(c.name);
        std::stop_source stop;
        if (c.stopAt == 0) stop.request_stop();
        std::vector<int64_t> reports;
        const tessaline::WorkControl control{stop.get_token(), [&](int64_t frames) {
                                                 reports.push_back(frames);
                                                 if (c.stopAt > 0 && frames >= c.stopAt)
                                                     stop.request_stop();
                                             }};
        CPictureList list;
        EXPECT_EQ(list.AddFile(clip.c_str(), &control), 0);
        EXPECT_EQ(list.GetEntryCount(), 0);
        EXPECT_EQ(cache.get().GetRecordCount(), 0);
        if (c.stopAt > 0) {
            // The scan ends at the first look after the request: no report beyond it.
            ASSERT_FALSE(reports.empty());
            EXPECT_EQ(reports.back(), c.stopAt);
            EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        } else {
            EXPECT_TRUE(reports.empty());
        }
        // The decoder stopped from the outside says so to a caller that asks it directly.
        std::unique_ptr<VideoDecoder> decoder;
        if (c.stopAt == 0) {
            const tessaline::Status status = VideoDecoder::open(clip, decoder, 0, &control);
            EXPECT_EQ(status.code(), tessaline::ErrorCode::kCancelled);
            EXPECT_EQ(decoder, nullptr);
        }
    }
    // Nothing half-counted was kept: the file reads whole now, its scan reported to the end.
    std::vector<int64_t> reports;
    const tessaline::WorkControl control{{}, [&](int64_t frames) { reports.push_back(frames); }};
    CPictureList list;
    EXPECT_EQ(list.AddFile(clip.c_str(), &control), kFrames);
    EXPECT_EQ(list.GetEntryCount(), kFrames);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), kFrames - kFrames % 256);
}
