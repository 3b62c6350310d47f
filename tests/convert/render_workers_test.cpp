// SPDX-License-Identifier: GPL-2.0-or-later
// Frames prepared ahead by several workers: the outputs and counts must be exactly those of the
// render that prepares every frame inside Step, and ending a render early must leave no
// worker behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "convert/frame_pipeline.h"
#include "convert/render_engine.h"
#include "convert/render_fixtures.h"
#include "list/picture_list.h"
#include "platform/worker_threads.h"
#include "support/avi_choice.h"
#include "support/patience.h"
#include "video/video_source.h"

namespace {

using namespace render_fixtures;

using testsupport::kUncompressed;

int threadCount() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* item = readdir(dir)) {
            if (item->d_name[0] != '.') ++n;
        }
        closedir(dir);
    }
    return n;
}

// The thread count once it is `expected`: a joined thread may still be listed for a moment
// while the kernel reaps it, so the count is read again until it matches or patience ends.
int threadCountSettledAt(int expected) {
    int n = threadCount();
    for (int waited = 0; n != expected && waited < testsupport::kPatienceMs; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        n = threadCount();
    }
    return n;
}

// Every file under `root` (a folder or a single file) with its bytes, by relative name.
std::map<std::string, std::vector<uint8_t>> snapshot(const fs::path& root) {
    std::map<std::string, std::vector<uint8_t>> files;
    if (fs::is_regular_file(root)) {
        files["(the file)"] = readFile(root);
        return files;
    }
    std::error_code ec;
    for (const auto& item : fs::recursive_directory_iterator(root, ec)) {
        if (item.is_regular_file())
            files[fs::relative(item.path(), root).string()] = readFile(item.path());
    }
    return files;
}

struct Outcome {
    bool begun = false;
    int steps = 0;
    int unreadable = 0;
    int failedSaves = 0;
    bool finished = false;
    std::vector<int> progress;
    std::vector<std::string> reasons;
};

class RenderWorkersTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_fixtures = new ScratchDir;
        const fs::path d = s_fixtures->path();
        ASSERT_TRUE(makeFixtures(d)) << "PIL could not make the fixtures";
        // Pictures of awkward sizes and a photograph-like one, so that resampling and error
        // diffusion have real work to do.
        static const char* kScript = R"PY(
import sys, random
from PIL import Image
d = sys.argv[1]
random.seed(7)
noise = Image.new("RGB", (37, 23))
noise.putdata([(random.randrange(256), random.randrange(256), random.randrange(256))
               for _ in range(37 * 23)])
noise.save(d + "/noise.png")
noise.save(d + "/noise.jpg", quality=80)
Image.new("RGB", (1, 1), (200, 100, 50)).save(d + "/dot.bmp")
Image.effect_mandelbrot((61, 33), (-2, -1.2, 1, 1.2), 40).convert("RGB").save(d + "/mandel.tif")
)PY";
        ASSERT_EQ(runPython(d, kScript, shellQuote(d.string())).status, 0);
        // Two clips whose frames differ from one another, so that an out-of-order fetch shows.
        for (const char* source : {"testsrc=s=24x16:r=10", "testsrc2=s=18x10:r=10"}) {
            const std::string name =
                std::string(source).substr(0, std::string(source).find('=')) + ".avi";
            ASSERT_EQ(runCommand("ffmpeg -v error -y -f lavfi -i " + std::string(source) +
                                 " -t 1.2 -c:v mjpeg -q:v 3 " + shellQuote((d / name).string()))
                          .status,
                      0);
        }
        s_cache = new VideoSourceCache;
        SetAppVideoSourceCache(s_cache);
    }
    static void TearDownTestSuite() {
        SetAppVideoSourceCache(nullptr);
        delete s_cache;
        delete s_fixtures;
    }

    static std::string fixture(const std::string& name) { return *s_fixtures / name; }
    std::string out(const std::string& name) const { return m_scratch / name; }

    // Stills, multi-frame files, two videos interleaved with stills, and a file gone missing.
    void addMixedList(CPictureList& list) {
        for (const char* name :
             {"quad.bmp", "testsrc.avi", "noise.png", "anim.gif", "small.png", "testsrc2.avi",
              "photo.jpg", "dot.bmp", "noise.jpg", "mandel.tif", "one.png", "testsrc.avi"}) {
            ASSERT_GT(list.AddFile(fixture(name).c_str()), 0) << name;
        }
        const std::string gone = out("missing.png");
        fs::copy_file(fixture("missing.png"), gone);
        ASSERT_EQ(list.AddFile(gone.c_str()), 1);
        fs::remove(gone);
        // Going back to an earlier video after another one.
        ASSERT_GT(list.AddFile(fixture("testsrc2.avi").c_str()), 0);
    }

    static Outcome render(CPictureList& list, OutputType type, const std::string& target, int width,
                          int height, int workers, const char* codec = nullptr,
                          GifColors colors = GifColors::Standard) {
        Outcome o;
        RenderEngine engine;
        engine.SetWorkerCount(workers);
        engine.SetGifColors(colors);
        engine.SetSettings(target, width, height, list, 12.5f, type);
        const AviCompressorChooser chooser = [codec](std::string& name) {
            name = codec != nullptr ? codec : "uncompressed";
            return true;
        };
        o.begun = engine.Begin(chooser).ok();
        if (!o.begun) return o;
        while (!engine.IsComplete()) {
            const RenderStepResult r = engine.Step();
            if (!r.rendered) break;
            ++o.steps;
            o.progress.push_back(r.progress);
            o.reasons.push_back(r.reason());
        }
        o.unreadable = engine.GetUnreadableCount();
        o.failedSaves = engine.GetFailedSaveCount();
        o.finished = engine.Finish().ok();
        return o;
    }

    static ScratchDir* s_fixtures;
    static VideoSourceCache* s_cache;
    ScratchDir m_scratch;
};
ScratchDir* RenderWorkersTest::s_fixtures = nullptr;
VideoSourceCache* RenderWorkersTest::s_cache = nullptr;

TEST_F(RenderWorkersTest, SeveralWorkersWriteTheSameBytesAsOne) {
    CPictureList list;
    addMixedList(list);
    const int entries = list.GetEntryCount();
    ASSERT_GT(entries, 40);

    struct Case {
        OutputType type;
        const char* name;
        int width, height;
        const char* codec = nullptr;  // AVI compression; the encoders that take threads too
        GifColors colors = GifColors::Standard;
    };
    // Odd sizes throughout; the icons are too big to save, so failed saves are compared too.
    const Case cases[] = {
        {OutputType::Gif, "anim.gif", 33, 17},
        {OutputType::Gif, "best.gif", 33, 17, nullptr, GifColors::Best},
        {OutputType::Gif, "best-dot.gif", 1, 1, nullptr, GifColors::Best},
        {OutputType::Avi, "movie.avi", 31, 19},
        {OutputType::Avi, "mjpeg.avi", 31, 19, "mjpeg"},
        {OutputType::Avi, "mjpeg-even.avi", 64, 48, "mjpeg"},
        {OutputType::Avi, "huffyuv.avi", 33, 17, "huffyuv"},
        {OutputType::Avi, "ffv1.avi", 18, 11, "ffv1"},
        {OutputType::Avi, "mpeg4.avi", 33, 17, "mpeg4"},
        {OutputType::Avi, "mjpeg-dot.avi", 1, 1, "mjpeg"},
        {OutputType::BmpSequence, "bmp", 21, 13},
        {OutputType::JpgSequence, "jpg", 45, 29},
        {OutputType::Swf, "movie.swf", 20, 12},
        {OutputType::TgaSequence, "tga", 1, 1},
        {OutputType::IcoSequence, "ico", 13, 9},
        {OutputType::IcoSequence, "big-ico", 300, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path one = out(std::string("w1-") + c.name);
        const Outcome serial =
            render(list, c.type, one.string(), c.width, c.height, 1, c.codec, c.colors);
        ASSERT_TRUE(serial.begun);
        EXPECT_EQ(serial.steps, entries);
        const auto expected = snapshot(one);
        EXPECT_EQ(expected.empty(), serial.failedSaves == entries);
        for (int workers : {2, 5}) {
            SCOPED_TRACE(workers);
            const fs::path many = out("w" + std::to_string(workers) + "-" + c.name);
            const Outcome parallel =
                render(list, c.type, many.string(), c.width, c.height, workers, c.codec, c.colors);
            ASSERT_TRUE(parallel.begun);
            EXPECT_EQ(parallel.steps, serial.steps);
            EXPECT_EQ(parallel.unreadable, serial.unreadable);
            EXPECT_EQ(parallel.failedSaves, serial.failedSaves);
            EXPECT_EQ(parallel.finished, serial.finished);
            EXPECT_EQ(parallel.progress, serial.progress);
            // Reasons name the file written, which differs by folder: compare which steps had one.
            for (size_t i = 0; i < serial.reasons.size() && i < parallel.reasons.size(); ++i) {
                EXPECT_EQ(parallel.reasons[i].empty(), serial.reasons[i].empty()) << "step " << i;
            }
            const auto got = snapshot(many);
            ASSERT_EQ(got.size(), expected.size());
            for (const auto& [name, bytes] : expected) {
                auto it = got.find(name);
                ASSERT_NE(it, got.end()) << name;
                EXPECT_TRUE(it->second == bytes) << name << " differs";
            }
        }
        EXPECT_GE(serial.unreadable, 1);
        if (c.width == 300) {
            EXPECT_EQ(serial.failedSaves, entries);
        }
    }
}

// Threads the system refuses (a small process limit): the render goes on with the workers it
// got, or prepares every frame inside Step when it got none, and writes the same bytes. The
// k-th start and every later one fail, so the GIF's assembly after the render gets none.
// The frames in flight follow the frame size: with room for three frames, eight workers asked
// for start three, and the frames are those prepared on the calling thread.
TEST_F(RenderWorkersTest, TheBytesInFlightBoundTheFramesAheadNotTheirBytes) {
    std::vector<FrameJob> jobs;
    for (int i = 0; i < 12; ++i) {
        static const char* kNames[] = {"noise.png", "photo.jpg", "mandel.tif", "quad.bmp"};
        FrameJob job;
        job.path = fixture(kNames[i % 4]);
        job.numFrames = 1;
        jobs.push_back(job);
    }
    constexpr int kWidth = 40, kHeight = 30;
    FrameParameters parameters;
    parameters.width = kWidth;
    parameters.height = kHeight;
    const size_t frameBytes = size_t{kWidth} * kHeight * kFrameBytesPerPixel;
    struct Case {
        size_t bytesInFlight;
        int workers;
        size_t window;
    };
    for (const Case& c : {Case{3 * frameBytes + 1, 3, 3}, Case{kRenderBytesInFlight, 8, 16}}) {
        SCOPED_TRACE(c.bytesInFlight);
        parameters.bytesInFlight = c.bytesInFlight;
        FramePipeline pipeline(jobs, parameters, 8);
        EXPECT_EQ(c.workers, pipeline.GetWorkerCount());
        EXPECT_EQ(c.window, pipeline.GetWindow());
        for (int i = 0; i < static_cast<int>(jobs.size()); ++i) {
            PreparedFrame ahead;
            ASSERT_TRUE(pipeline.Take(i, ahead));
            PreparedFrame here;
            PrepareFrame(jobs[static_cast<size_t>(i)], i, kWidth, kHeight, nullptr, here);
            ASSERT_FALSE(here.unreadable) << here.read.message();
            const std::vector<uint8_t> expected = here.image.MakeDib24();
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(expected, ahead.image.MakeDib24()) << i;
        }
    }
}

TEST_F(RenderWorkersTest, RefusedThreadsLeaveFewerWorkersAndTheSameBytes) {
    CPictureList list;
    for (const char* name :
         {"noise.png", "testsrc.avi", "dot.bmp", "anim.gif", "testsrc2.avi", "mandel.tif"}) {
        ASSERT_GT(list.AddFile(fixture(name).c_str()), 0) << name;
    }
    struct Case {
        OutputType type;
        const char* name;
        const char* codec;
    };
    const Case cases[] = {{OutputType::Gif, "anim.gif", nullptr},
                          {OutputType::Avi, "mjpeg.avi", "mjpeg"},
                          {OutputType::JpgSequence, "jpg", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path one = out(std::string("serial-") + c.name);
        ASSERT_TRUE(render(list, c.type, one.string(), 27, 15, 1, c.codec).finished);
        const auto expected = snapshot(one);
        ASSERT_FALSE(expected.empty());
        for (int refused : {1, 2, 4}) {
            SCOPED_TRACE("refused from start " + std::to_string(refused));
            const fs::path many = out("refused" + std::to_string(refused) + "-" + c.name);
            tessaline::FailThreadStartForTesting(refused, true);
            const Outcome o = render(list, c.type, many.string(), 27, 15, 4, c.codec);
            tessaline::FailThreadStartForTesting(0);
            EXPECT_TRUE(o.finished);
            EXPECT_EQ(o.steps, list.GetEntryCount());
            EXPECT_TRUE(snapshot(many) == expected);
        }
    }
}

// Abort, Discard and dropping the engine after a few steps: what stays is what a one-worker
// render leaves, and every worker has ended by the time the call returns.
TEST_F(RenderWorkersTest, EndingEarlyStopsTheWorkersAndKeepsOnlyTheStepsTaken) {
    CPictureList list;
    for (int i = 0; i < 30; ++i) {
        ASSERT_GT(list.AddFile(fixture(i % 2 ? "noise.png" : "testsrc.avi").c_str()), 0);
    }
    const int before = threadCount();
    for (const char* how : {"abort", "discard", "drop", "finish"}) {
        SCOPED_TRACE(how);
        const fs::path folder = out(std::string("seq-") + how);
        const fs::path movie = out(std::string("movie-") + how + ".avi");
        for (OutputType type : {OutputType::BmpSequence, OutputType::Avi}) {
            const fs::path target = type == OutputType::Avi ? movie : folder;
            {
                RenderEngine engine;
                engine.SetWorkerCount(4);
                engine.SetSettings(target.string(), 16, 10, list, 10.0f, type);
                ASSERT_TRUE(engine.Begin(kUncompressed).ok());
                for (int i = 0; i < 3; ++i) ASSERT_TRUE(engine.Step().rendered);
                EXPECT_GT(threadCount(), before);
                if (std::string(how) == "abort") engine.Abort();
                if (std::string(how) == "discard") engine.Discard();
                if (std::string(how) == "finish") engine.Finish();
                if (std::string(how) != "drop") {
                    EXPECT_EQ(threadCountSettledAt(before), before);
                    EXPECT_FALSE(engine.Step().rendered);
                }
            }
            EXPECT_EQ(threadCountSettledAt(before), before);
        }
        EXPECT_EQ(snapshot(folder).size(), 3u);
        if (std::string(how) == "discard") {
            EXPECT_FALSE(fs::exists(movie));
        } else {
            const CommandResult r = runCommand(
                "ffprobe -v error -count_frames -select_streams v:0 "
                "-show_entries stream=nb_read_frames -of csv=p=0 " +
                shellQuote(movie.string()));
            EXPECT_EQ(r.output, "3\n");
        }
    }
}

// A retry of Begin, and a second Begin after a finished render, start the workers afresh.
TEST_F(RenderWorkersTest, BeginAgainRestartsFromTheFirstEntry) {
    CPictureList list;
    for (const char* name : {"noise.png", "testsrc.avi", "dot.bmp"}) {
        ASSERT_GT(list.AddFile(fixture(name).c_str()), 0);
    }
    const fs::path folder = out("again");
    RenderEngine engine;
    engine.SetWorkerCount(3);
    engine.SetSettings(folder.string(), 9, 7, list, 10.0f, OutputType::BmpSequence);
    ASSERT_TRUE(engine.Begin(kUncompressed).ok());
    engine.Step();
    engine.Step();
    ASSERT_TRUE(engine.Begin(kUncompressed).ok());
    int steps = 0;
    while (!engine.IsComplete()) {
        const RenderStepResult r = engine.Step();
        ASSERT_TRUE(r.rendered);
        EXPECT_EQ(r.entry, steps);
        ++steps;
    }
    EXPECT_EQ(steps, list.GetEntryCount());
    EXPECT_TRUE(engine.Finish().ok());
    const auto parallel = snapshot(folder);
    const fs::path serialFolder = out("again-serial");
    ASSERT_TRUE(render(list, OutputType::BmpSequence, serialFolder.string(), 9, 7, 1).finished);
    EXPECT_TRUE(snapshot(serialFolder) == parallel);
}

}  // namespace
