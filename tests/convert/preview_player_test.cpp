// SPDX-License-Identifier: GPL-2.0-or-later
// The list played before it is written: frames in play order round the loop, decoded on the
// workers only, video frames fetched in play order, the frames in flight bounded, and the
// timing the render would give the entries.
#include "convert/preview_player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "list/list_fixtures.h"
#include "list/picture_list.h"
#include "platform/worker_threads.h"
#include "support/patience.h"
#include "video/video_source.h"

namespace {

using listtest::TempDir;

// Pictures next to each other differ in all three channels, so a frame shown in the wrong place
// fails the colour checks. Picture 3 is (110, 150, 200). Red and green fit in a byte for i from 0
// to 7; at 8 red would wrap from 260 to 4.
RGBQUAD colourOf(int i) {
    return MakeRgb(static_cast<uint8_t>(20 + 30 * i), static_cast<uint8_t>(240 - 30 * i),
                   static_cast<uint8_t>(i % 2 ? 200 : 40));
}

// Picture i: a 40 x 30 BMP of one colour.
std::string writeStill(const TempDir& dir, int i) {
    std::string name = "still";  // built in steps: GCC 12 warns falsely on one concatenation
    name += std::to_string(i);
    name += ".bmp";
    const std::string path = dir.file(name);
    // The same i gives the same name and the same pixels, so tests that share a folder can write a
    // picture again without upsetting one another.
    listtest::writeFile(path, listtest::bmp24(40, 30, [i](int, int) { return colourOf(i); }));
    return path;
}

// Records every decode: the thread it ran on, and the video frames in the order fetched.
struct DecodeLog {
    // Guards threads and videoFrames, which several workers write; the counters below are atomic
    // and need no lock.
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<int> videoFrames;
    std::atomic<int> calls{0};
    // Raised by takeFrames on the test's thread, while calls is raised on the thread that decodes.
    std::atomic<int> taken{0};
    std::atomic<int> mostAhead{0};  // calls started minus frames taken, at most

    // The returned function keeps a pointer to this log, so the log must outlive the player that
    // calls it. The tests declare the log before the player for that reason: locals are destroyed
    // in reverse order.
    PreviewDecode wrap() {
        return [this](const PreviewEntry& entry, int width, int height,
                      const imaging::FrameShape& shape, PlayedFrame& out) {
            // Counts this call as well: the fifth call to start while one frame has been taken
            // gives 4.
            const int ahead = ++calls - taken.load();
            int most = mostAhead.load();
            // Keeps the maximum without a lock. A failed exchange reloads most, so the loop goes
            // on only while this call's count is still larger. With 5 here and 4 stored it writes
            // 5; if another worker stores 6 first, it stops and leaves the 6.
            while (ahead > most && !mostAhead.compare_exchange_weak(most, ahead)) {
            }
            // A fetch that takes a moment: one let in out of turn would be logged first.
            if (entry.job.kind == EntryKind::VideoFrame)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            {
                // Held for the logging only. Holding it through the decode below would make the
                // workers take turns and hide faults of order.
                std::lock_guard<std::mutex> lock(mutex);
                threads.insert(std::this_thread::get_id());
                if (entry.job.kind == EntryKind::VideoFrame) videoFrames.push_back(entry.job.frame);
            }
            // The real decode comes after the logging, so videoFrames holds the order in which
            // fetches began, not the order in which they finished.
            DecodePreviewFrame(entry, width, height, shape, out);
        };
    }
};

// Wakes the consumer when a worker says a frame is ready.
struct Doorbell {
    std::mutex mutex;
    std::condition_variable rung;
    // A count rather than a flag: a waiter compares it with the value it saw earlier, so nothing
    // has to be reset between waits or between players.
    int rings = 0;
    std::function<void()> bell() {
        return [this] {
            {
                // Changing the count under the mutex keeps a ring from slipping in between the
                // waiter's test of its condition and its going to sleep, where it would be lost.
                std::lock_guard<std::mutex> lock(mutex);
                ++rings;
            }
            rung.notify_all();
        };
    }
};

// The next `count` frames, each waited for through the doorbell (not through the clock).
std::vector<PlayedFrame> takeFrames(PreviewPlayer& player, Doorbell& door, DecodeLog& log,
                                    int count) {
    std::vector<PlayedFrame> frames;
    while (static_cast<int>(frames.size()) < count) {
        std::unique_lock<std::mutex> lock(door.mutex);
        // Read before TryNext, not after it. If TryNext finds nothing at count 3 and a worker then
        // rings, the count is 4 when the wait begins and the wait ends at once. Read afterwards,
        // that ring would already be in seen and the wait could run to its time limit.
        const int seen = door.rings;
        lock.unlock();
        PlayedFrame frame;
        if (player.TryNext(frame)) {
            // Raised only after TryNext has returned, so a decode that starts in between still
            // sees the old count and mostAhead can come out one too high.
            ++log.taken;
            frames.push_back(std::move(frame));
            continue;
        }
        lock.lock();
        // The time limit matters only when no ring comes. A ring does not promise that the next
        // frame in play order is there, so the loop goes back to TryNext after it.
        if (!door.rung.wait_for(lock, std::chrono::milliseconds(testsupport::kPatienceMs),
                                [&] { return door.rings != seen; })) {
            // The caller gets fewer frames than it asked for, which is why the tests assert the
            // size before they index the result.
            ADD_FAILURE() << "no frame came in after " << frames.size();
            break;
        }
    }
    return frames;
}

// The folder, the clip and the video cache are made once and shared by the suite's tests, so a
// test must leave the clip as it found it.
class PreviewPlayerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        s_clip = s_dir->file("clip.avi");
        // 30 frames at 10 a second, each one different (the pattern moves).
        ASSERT_EQ(listtest::runQuietly("ffmpeg -nostdin -v error -y -f lavfi -i "
                                       "testsrc=size=64x48:rate=10 -frames:v 30 -c:v mpeg4 -g 5 " +
                                       listtest::shellQuote(s_clip)),
                  0);
        s_cache = new VideoSourceCache;
        SetAppVideoSourceCache(s_cache);
    }
    static void TearDownTestSuite() {
        // The app's pointer is cleared before the cache is deleted, so it does not point at a dead
        // object.
        SetAppVideoSourceCache(nullptr);
        delete s_cache;
        delete s_dir;
    }
    static inline TempDir* s_dir = nullptr;
    static inline std::string s_clip;
    static inline VideoSourceCache* s_cache = nullptr;
};

TEST_F(PreviewPlayerTest, StillsPlayInOrderRoundTheLoopOnWorkersOnly) {
    CPictureList list;
    for (int i = 0; i < 6; ++i) ASSERT_EQ(list.AddFile(writeStill(*s_dir, i).c_str()), 1);
    ConversionSettings settings;
    settings.frameRateText = "10";
    DecodeLog log;
    Doorbell door;
    PreviewOptions options;
    options.first = 4;
    options.workers = 3;
    options.ahead = 4;
    options.boxWidth = 20;  // 40 x 30 pictures are shown at 20 x 15
    options.boxHeight = 20;
    options.decode = log.wrap();
    options.onReady = door.bell();
    PreviewPlayer player(PreviewEntriesOf(list, settings), options);
    ASSERT_TRUE(player.StartStatus().ok()) << player.StartStatus().message();
    EXPECT_EQ(player.Length(), (FrameDuration{6, 10}));

    // Fifteen frames from entry 4 go past the end of the six-entry list three times: 4, 5, then 0
    // to 5 twice, then 0.
    const std::vector<PlayedFrame> frames = takeFrames(player, door, log, 15);
    ASSERT_EQ(frames.size(), 15u);
    for (size_t k = 0; k < frames.size(); ++k) {
        const PlayedFrame& f = frames[k];
        const int entry = static_cast<int>((4 + k) % 6);
        // The sequence number keeps counting across the loop while the entry starts again at 0.
        EXPECT_EQ(f.sequence, k);
        EXPECT_EQ(f.entry, entry) << k;
        EXPECT_EQ(f.duration, (FrameDuration{1, 10}));
        // Positions are measured from the start of the list, not from the first frame played: the
        // first frame here is entry 4, at 4/10 s.
        EXPECT_EQ(f.position, (FrameDuration{entry, 10})) << k;
        ASSERT_EQ(f.image.GetWidth(), 20) << k;
        ASSERT_EQ(f.image.GetHeight(), 15) << k;
        const RGBQUAD got = f.image.GetPixelColor(10, 7);
        const RGBQUAD want = colourOf(entry);
        EXPECT_EQ(got.rgbRed, want.rgbRed) << k;
        EXPECT_EQ(got.rgbGreen, want.rgbGreen) << k;
        EXPECT_EQ(got.rgbBlue, want.rgbBlue) << k;
    }
    player.Stop();
    // Never more frames decoding or waiting than the window (one more while a slot is freed).
    EXPECT_LE(log.mostAhead.load(), static_cast<int>(player.Window()) + 1);
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.threads.count(std::this_thread::get_id()), 0u);
    // Without this, an empty set would let the check above pass with nothing decoded.
    EXPECT_FALSE(log.threads.empty());
}

TEST_F(PreviewPlayerTest, VideoFramesAreFetchedInPlayOrderAcrossTheLoop) {
    CPictureList list;
    ASSERT_EQ(list.AddFile(s_clip.c_str()), 30);
    ASSERT_EQ(list.AddFile(writeStill(*s_dir, 1).c_str()), 1);
    ASSERT_EQ(list.AddFile(writeStill(*s_dir, 2).c_str()), 1);
    ConversionSettings settings;
    settings.frameRateText = "25";
    settings.sourceTiming = true;  // the clip's frames last 1/10 s, the stills 1/25 s
    DecodeLog log;
    Doorbell door;
    PreviewOptions options;
    options.first = 27;
    options.workers = 4;
    options.decode = log.wrap();
    options.onReady = door.bell();
    {
        // The inner scope destroys the player before the log is compared.
        PreviewPlayer player(PreviewEntriesOf(list, settings), options);
        EXPECT_EQ(player.Length(), (FrameDuration{77, 25}));  // 3 s + 2 / 25 s
        const std::vector<PlayedFrame> frames = takeFrames(player, door, log, 40);
        ASSERT_EQ(frames.size(), 40u);
        for (size_t k = 0; k < frames.size(); ++k) {
            // The 32 entries are 30 clip frames and 2 stills, so play runs 27, 28, 29, then the
            // stills 30 and 31, then 0 again at k = 5.
            const int entry = static_cast<int>((27 + k) % 32);
            EXPECT_EQ(frames[k].entry, entry) << k;
            EXPECT_EQ(frames[k].duration,
                      entry < 30 ? (FrameDuration{1, 10}) : (FrameDuration{1, 25}));
            // Each at its own size: the clip 64 x 48, the stills 40 x 30.
            EXPECT_EQ(frames[k].image.GetWidth(), entry < 30 ? 64 : 40) << k;
            EXPECT_FALSE(frames[k].unreadable) << k;
        }
        // The position goes back to 0 with the loop. The first still follows the 3 s clip, and the
        // second starts 1/25 s later, at 76/25 s.
        EXPECT_EQ(frames[5].position, (FrameDuration{0, 1}));
        EXPECT_EQ(frames[3].position, (FrameDuration{3, 1}));
        EXPECT_EQ(frames[4].position, (FrameDuration{76, 25}));
        // The player stops with workers waiting for their video turn.
    }
    std::lock_guard<std::mutex> lock(log.mutex);
    ASSERT_GE(log.videoFrames.size(), 35u);
    std::vector<int> inPlayOrder;
    // Wraps at 30, not 32, because the stills are not logged: 27, 28, 29, 0, 1 and so on. The list
    // is built to the log's length, since how far the workers decoded beyond the 40 frames taken
    // can vary.
    for (int k = 0; inPlayOrder.size() < log.videoFrames.size(); ++k)
        inPlayOrder.push_back((27 + k) % 30);
    EXPECT_EQ(log.videoFrames, inPlayOrder);
    EXPECT_EQ(log.threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(PreviewPlayerTest, AsTheOutputTakesItsSizeAndFitWithinTheBox) {
    CPictureList list;
    ASSERT_EQ(list.AddFile(writeStill(*s_dir, 3).c_str()), 1);
    Doorbell door;
    DecodeLog log;
    struct Case {
        int width, height, boxWidth, boxHeight;
        imaging::Fit fit;
        long wantWidth, wantHeight;
        bool barAtLeft;  // the column at x = 0 is the black bar of a contained picture
    };
    // The 200 x 50 output is halved to fit the box. Contained in 100 x 25, the 4:3 picture is
    // about 33 wide and leaves bars at the sides. A box of 0 sets no limit, and 16 x 8 is not
    // enlarged to fill its box.
    for (const Case& c : {Case{200, 50, 100, 100, imaging::Fit::Contain, 100, 25, true},
                          Case{200, 50, 100, 100, imaging::Fit::Stretch, 100, 25, false},
                          Case{30, 60, 0, 0, imaging::Fit::Cover, 30, 60, false},
                          Case{16, 8, 100, 100, imaging::Fit::Contain, 16, 8, true}}) {
        PreviewOptions options;
        options.asOutput = true;
        options.width = c.width;
        options.height = c.height;
        options.shape.fit = c.fit;
        options.boxWidth = c.boxWidth;
        options.boxHeight = c.boxHeight;
        options.workers = 1;
        options.decode = log.wrap();
        options.onReady = door.bell();
        PreviewPlayer player(PreviewEntriesOf(list, ConversionSettings{}), options);
        const std::vector<PlayedFrame> frames = takeFrames(player, door, log, 1);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].image.GetWidth(), c.wantWidth) << c.width;
        EXPECT_EQ(frames[0].image.GetHeight(), c.wantHeight) << c.width;
        const RGBQUAD left = frames[0].image.GetPixelColor(0, c.wantHeight / 2);
        const RGBQUAD centre = frames[0].image.GetPixelColor(c.wantWidth / 2, c.wantHeight / 2);
        // Picture 3 has red 110 and green 150, so the picture itself cannot pass for the black
        // bar. The comparison works both ways: a bar where none belongs fails too.
        EXPECT_EQ(left.rgbGreen == 0 && left.rgbRed == 0, c.barAtLeft) << c.width;
        EXPECT_EQ(centre.rgbGreen, colourOf(3).rgbGreen) << c.width;
    }
}

TEST(PreviewTiming, EntriesTakeTheRendersTiming) {
    TempDir dir;
    CPictureList list;
    ASSERT_EQ(list.AddFile(writeStill(dir, 0).c_str()), 1);
    // A two-frame animation of 250 ms and 100 ms.
    const std::string gif = dir.file("anim.gif");
    ASSERT_EQ(testsupport::runPython(dir.path(),
                                     "from PIL import Image; import sys\n"
                                     "a = Image.new('RGB', (8, 8), (255, 0, 0))\n"
                                     "b = Image.new('RGB', (8, 8), (0, 0, 255))\n"
                                     "a.save(sys.argv[1], save_all=True, append_images=[b],\n"
                                     "       duration=[250, 100], loop=0)\n",
                                     listtest::shellQuote(gif))
                  .status,
              0);
    ASSERT_EQ(list.AddFile(gif.c_str()), 2);
    struct Case {
        const char* rate;
        bool source;
        std::vector<FrameDuration> want;
    };
    // A rate of nought or one that is not a number falls back to 15 frames a second. With source
    // timing the animation keeps its 1/4 s and 1/10 s, while the still has no time of its own and
    // takes the rate.
    for (const Case& c : {Case{"10", false, {{1, 10}, {1, 10}, {1, 10}}},
                          Case{"10", true, {{1, 10}, {1, 4}, {1, 10}}},
                          Case{"0", false, {{1, 15}, {1, 15}, {1, 15}}},
                          Case{"abc", true, {{1, 15}, {1, 4}, {1, 10}}}}) {
        ConversionSettings settings;
        settings.frameRateText = c.rate;
        settings.sourceTiming = c.source;
        const std::vector<PreviewEntry> entries = PreviewEntriesOf(list, settings);
        ASSERT_EQ(entries.size(), 3u);
        for (size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(entries[i].job.duration, c.want[i]) << c.rate << " " << c.source << " " << i;
    }
}

TEST(PreviewTiming, TimesAndBoxes) {
    struct Time {
        FrameDuration time;
        const char* text;
    };
    // Tenths are cut off, not rounded: 9.9999 s reads 0:09.9. Hours appear only when there are
    // some: 3723.4 s is 1:02:03.4.
    for (const Time& t : {Time{{0, 1}, "0:00.0"}, Time{{16, 5}, "0:03.2"}, Time{{10, 1}, "0:10.0"},
                          Time{{99999, 10000}, "0:09.9"}, Time{{721, 1}, "12:01.0"},
                          Time{{37234, 10}, "1:02:03.4"}}) {
        EXPECT_EQ(PlayTimeText(t.time), t.text);
    }
    struct Box {
        long w, h, bw, bh, wantW, wantH;
    };
    // The shape is kept and the shorter side rounded: 720 x 200 / 1280 = 112.5 gives 113. A side
    // does not drop below 1, even where 5000 x 1 would scale to 0.02 or the picture is 0 x 0.
    for (const Box& b : {Box{1280, 720, 200, 200, 200, 113}, Box{720, 1280, 200, 200, 113, 200},
                         Box{100, 50, 200, 200, 100, 50}, Box{1280, 720, 0, 0, 1280, 720},
                         Box{5000, 1, 100, 100, 100, 1}, Box{0, 0, 10, 10, 1, 1}}) {
        long w = 0;
        long h = 0;
        FitInBox(b.w, b.h, b.bw, b.bh, w, h);
        EXPECT_EQ(w, b.wantW) << b.w << "x" << b.h;
        EXPECT_EQ(h, b.wantH) << b.w << "x" << b.h;
    }
}

TEST(PreviewNoThread, NothingPlaysAndNothingIsDecodedHere) {
    TempDir dir;
    CPictureList list;
    ASSERT_EQ(list.AddFile(writeStill(dir, 0).c_str()), 1);
    DecodeLog log;
    PreviewOptions options;
    options.workers = 2;
    options.decode = log.wrap();
    // Set before the player is built, because the constructor starts the workers, and cleared
    // straight after it so that later tests can start threads again.
    tessaline::FailThreadStartForTesting(1, true);
    PreviewPlayer player(PreviewEntriesOf(list, ConversionSettings{}), options);
    tessaline::FailThreadStartForTesting(0);
    EXPECT_FALSE(player.StartStatus().ok());
    EXPECT_NE(player.StartStatus().message().find("could not start a worker thread"),
              std::string::npos);
    PlayedFrame frame;
    EXPECT_FALSE(player.TryNext(frame));
    EXPECT_FALSE(player.TryNext(frame));
    // A player without workers must not fall back to decoding on the caller's thread, neither
    // while it is built nor in TryNext.
    EXPECT_EQ(log.calls.load(), 0);
}

}  // namespace
