// SPDX-License-Identifier: GPL-2.0-or-later
// The application's video cache shared by every kind of caller at once, as the desktop does:
// a render reading one clip in order, the strip's thumbnails jumping about the same clip, and
// readers adding another clip (twice at the same time) and the first one again. Each must get
// what it gets alone. Run under ThreadSanitizer by scripts/tsan.sh.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "convert/render_engine.h"
#include "list/picture_list.h"
#include "video/video_decoder.h"
#include "video_fixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 50;  // 2 s at 25 frames a second

// The bytes of every file in `folder`, by name.
std::vector<std::pair<std::string, std::vector<uint8_t>>> folderBytes(const fs::path& folder) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (const auto& item : fs::directory_iterator(folder))
        files.emplace_back(item.path().filename().string(),
                           videotest::readFile(item.path().string()));
    std::sort(files.begin(), files.end());
    return files;
}

// Renders every entry of `list` as BMP pictures into `folder` on three workers.
void renderPictures(CPictureList& list, const std::string& folder) {
    RenderEngine engine;
    engine.SetSettings(folder, 40, 30, list, 25.0f, OutputType::BmpSequence);
    engine.SetWorkerCount(3);
    ASSERT_TRUE(engine.Begin(AviCompressorChooser{}).ok());
    while (!engine.IsComplete()) {
        const RenderStepResult step = engine.Step();
        ASSERT_TRUE(step.rendered);
        EXPECT_FALSE(step.unreadable) << "entry " << step.entry << ": " << step.reason();
    }
    ASSERT_TRUE(engine.Finish().ok());
}

// Thumbnails of the clip's frames from the last to the first: each request far from the last.
std::vector<std::vector<uint8_t>> thumbnailsBackwards(const std::string& clip) {
    std::vector<std::vector<uint8_t>> thumbs;
    for (int i = kFrames - 1; i >= 0; i -= 3) {
        const CxImage thumb = MakeVideoFrameThumbnail(clip, i, 64, 48);
        thumbs.emplace_back(thumb.GetDib().begin(), thumb.GetDib().end());
    }
    return thumbs;
}

class VideoCacheSharing : public testing::Test {
  protected:
    void SetUp() override {
        m_rendered = m_dir.file("clip.avi");
        m_added = m_dir.file("added.mov");
        ASSERT_TRUE(videotest::makeClip(m_rendered, "64x48", 2, 25, "-c:v ffv1 -pix_fmt bgr0"));
        ASSERT_TRUE(videotest::makeClip(m_added, "48x32", 2, 25,
                                        "-c:v libx264 -bf 2 -g 10 -pix_fmt yuv420p"));
    }

    videotest::TempDir m_dir;
    std::string m_rendered;
    std::string m_added;
};

}  // namespace

TEST_F(VideoCacheSharing, TheRenderTheThumbnailsAndTheReadersGetWhatTheyGetAlone) {
    // Alone, one after another, each with a cache of its own.
    std::vector<std::vector<uint8_t>> thumbsAlone;
    {
        videotest::ScopedCache cache;
        CPictureList list;
        ASSERT_EQ(list.AddFile(m_rendered.c_str()), kFrames);
        const VideoDecoder* decoder = cache.get().FindRecord(m_rendered.c_str())->pDetector.get();
        const video::DecoderStats before = decoder->stats();
        renderPictures(list, m_dir.file("alone"));
        // The render read the clip in one pass from its start, its frames fetched in order.
        EXPECT_EQ(decoder->stats().seeks, before.seeks);
        EXPECT_LE(decoder->stats().rewinds, before.rewinds + 1);
        EXPECT_LE(decoder->stats().framesDecoded - before.framesDecoded, kFrames);
        thumbsAlone = thumbnailsBackwards(m_rendered);
    }
    const auto alone = folderBytes(m_dir.file("alone"));
    ASSERT_EQ(alone.size(), static_cast<size_t>(kFrames));

    // All at once over one cache.
    videotest::ScopedCache cache;
    CPictureList list;
    ASSERT_EQ(list.AddFile(m_rendered.c_str()), kFrames);
    std::vector<std::vector<uint8_t>> thumbsShared;
    int addedCounts[3] = {0, 0, 0};
    {
        std::vector<std::jthread> callers;
        callers.emplace_back([&] { renderPictures(list, m_dir.file("shared")); });
        callers.emplace_back([&] {
            for (int round = 0; round < 3; ++round) thumbsShared = thumbnailsBackwards(m_rendered);
        });
        // Two readers open the same new clip at once; a third adds the clip being rendered.
        for (int reader = 0; reader < 3; ++reader) {
            callers.emplace_back([&, reader] {
                CPictureList entries;
                const std::string& path = reader < 2 ? m_added : m_rendered;
                addedCounts[reader] = entries.AddFile(path.c_str());
            });
        }
    }
    EXPECT_TRUE(folderBytes(m_dir.file("shared")) == alone);
    EXPECT_TRUE(thumbsShared == thumbsAlone);
    EXPECT_EQ(addedCounts[0], kFrames);
    EXPECT_EQ(addedCounts[1], kFrames);
    EXPECT_EQ(addedCounts[2], kFrames);
    // One decoder per path, the one opened by two readers at once included.
    EXPECT_EQ(cache.get().GetRecordCount(), 2);
}

// A reader that gives up opening a clip leaves nothing in the cache, and the next caller of
// the same path opens it.
TEST_F(VideoCacheSharing, AnOpeningGivenUpIsMadeAgainByTheNextCaller) {
    videotest::ScopedCache cache;
    std::stop_source stop;
    stop.request_stop();
    const tessaline::WorkControl stopped{stop.get_token(), {}};
    CVideoFrameSource first;
    EXPECT_EQ(first.Attach(m_added.c_str(), &cache.get(), &stopped).code(),
              tessaline::ErrorCode::kCancelled);
    EXPECT_EQ(first.GetFrameCount(), 0);
    EXPECT_EQ(cache.get().GetRecordCount(), 0);
    EXPECT_EQ(cache.get().FindRecord(m_added.c_str()), nullptr);

    CVideoFrameSource second;
    ASSERT_TRUE(second.Attach(m_added.c_str(), &cache.get()).ok());
    EXPECT_EQ(second.GetFrameCount(), kFrames);
    EXPECT_EQ(cache.get().GetRecordCount(), 1);
    std::vector<uint8_t> dib;
    EXPECT_GT(second.GetFrameDib(kFrames - 1, dib), 0);
}
