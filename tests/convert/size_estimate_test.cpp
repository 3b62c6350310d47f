// SPDX-License-Identifier: GPL-2.0-or-later
// The size before it is written: the estimate from runs of trial-coded frames against the file
// the render then writes, over lists of different kinds (photographs, screen captures, a video
// clip, flat colours) and every kind of output that has one file.
#include "convert/size_estimate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "convert/render_engine.h"
#include "convert/render_fixtures.h"
#include "list/picture_list.h"
#include "support/temp_dir.h"
#include "video/video_source.h"

namespace {

namespace fs = std::filesystem;
using testsupport::runPython;
using testsupport::runQuietly;
using testsupport::shellQuote;

// Measures how close EstimateOutputSize comes to the size of the file a real render writes. The
// suite setup makes the source pictures and a video clip once, in a directory the tests share;
// each test loads a picture list from them, builds settings, has them checked and plans the
// render. The estimate is taken from that plan before anything is rendered, and two tests then
// render the same settings and list and compare the byte counts. The others cover a cancelled
// estimate and the reading and showing of sizes as text.
constexpr int kFrames = 150;  // longer than the runs an estimate codes together
// Keep both sides even: the clip is coded as yuv420p, which halves the colour planes in each
// direction, and libx264 refuses odd sizes for it.
constexpr int kWidth = 128;
constexpr int kHeight = 96;

// Photographs (noise over a gradient, blurred shapes, each a new view), screen captures (a
// window whose text grows by a line every third frame, a pointer moving), flat colours (each
// held for five frames).
const char* kListsScript = R"PY(
import sys, os, random
from PIL import Image, ImageDraw, ImageFilter
root, w, h, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
random.seed(7)
for kind in ("photos", "screen", "flat"):
    os.makedirs(os.path.join(root, kind), exist_ok=True)
for k in range(n):
    im = Image.blend(Image.linear_gradient("L").resize((w, h)).convert("RGB"),
                     Image.effect_noise((w, h), 40 + k % 20).convert("RGB"), 0.35)
    d = ImageDraw.Draw(im)
    for _ in range(12):
        x, y, r = random.randrange(w), random.randrange(h), random.randrange(4, w // 3)
        d.ellipse([x - r, y - r, x + r, y + r],
                  fill=(random.randrange(256), random.randrange(256), random.randrange(256)))
    im.filter(ImageFilter.GaussianBlur(1.2)).save("%s/photos/p%03d.jpg" % (root, k), quality=90)

    im = Image.new("RGB", (w, h), (235, 235, 235))
    d = ImageDraw.Draw(im)
    d.rectangle([0, 0, w, 14], fill=(40, 70, 140))
    d.rectangle([6, 20, w - 6, h - 6], fill=(255, 255, 255), outline=(120, 120, 120))
    for line in range(min(k // 3 + 1, (h - 30) // 10)):
        d.text((10, 22 + line * 10), "line %d of the text" % line, fill=(0, 0, 0))
    cx, cy = (k * 7) % w, (k * 5) % h
    d.polygon([(cx, cy), (cx + 8, cy + 8), (cx, cy + 11)], fill=(0, 0, 0))
    im.save("%s/screen/s%03d.png" % (root, k))

    c = [(200, 30, 30), (30, 200, 30), (30, 30, 200), (240, 240, 60)][(k // 5) % 4]
    im = Image.new("RGB", (w, h), c)
    ImageDraw.Draw(im).rectangle([w // 4, h // 4, w // 2, h // 2], fill=(255, 255, 255))
    im.save("%s/flat/f%03d.png" % (root, k))
)PY";

// One kind of output to try. The name labels failures and, in the short-list test, also becomes
// part of the file name.
struct Output {
    const char* name;
    OutputType type;
    GifColors colors = GifColors::Standard;
    // Codec name for avi, empty for the other types. It has to reach both the plan and the render,
    // or the two sizes belong to different codecs.
    const char* avi = "";
};

// The order matters: the cancellation test picks mp4 by its index, 4.
const Output kOutputs[] = {
    {"gif", OutputType::Gif},
    {"gif-best", OutputType::Gif, GifColors::Best},
    {"webp", OutputType::WebP},
    {"apng", OutputType::Apng},
    {"mp4", OutputType::Mp4},
    {"webm", OutputType::WebM},
    {"avi-mjpeg", OutputType::Avi, GifColors::Standard, "mjpeg"},
};

// These names are also the folders the script creates, except "clip", which stands for the single
// file clip.mp4.
const char* const kLists[] = {"photos", "screen", "clip", "flat"};

class SizeEstimateTest : public ::testing::Test {
  protected:
    // Runs once for the suite, as making the sources is slow. A failure is only recorded in
    // s_ready, so each test that needs the sources asserts it first and stops there instead of
    // failing later on an empty list.
    static void SetUpTestSuite() {
        s_cache = new VideoSourceCache;
        SetAppVideoSourceCache(s_cache);
        s_root = new testsupport::TempDir;
        // ffmpeg runs only when the script has succeeded, and s_ready needs both to return 0.
        s_ready =
            runPython(s_root->path(), kListsScript,
                      shellQuote(s_root->path()) + " " + std::to_string(kWidth) + " " +
                          std::to_string(kHeight) + " " + std::to_string(kFrames))
                    .status == 0 &&
            // x264's threads fixed: its file, and so the clip's frames, differ with their number.
            runQuietly(
                "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kWidth) +
                "x" + std::to_string(kHeight) + ":rate=15 -frames:v " + std::to_string(kFrames) +
                " -c:v libx264 -threads 3 -pix_fmt yuv420p " +
                shellQuote(s_root->path() / "clip.mp4")) == 0;
    }
    static void TearDownTestSuite() {
        delete s_root;
        s_root = nullptr;
        // The application's pointer is cleared before the cache is deleted, so it never points at
        // freed memory.
        SetAppVideoSourceCache(nullptr);
        delete s_cache;
        s_cache = nullptr;
    }

    // The list's entries, in name order, up to `count`.
    static void fill(CPictureList& list, const std::string& kind, int count = kFrames) {
        // One video file adds an entry per frame, so the list is cut down to `count` from the end.
        if (kind == "clip") {
            list.AddFile((s_root->path() / "clip.mp4").c_str());
            if (list.GetEntryCount() > count)
                list.RemoveEntries(count, list.GetEntryCount() - count);
            return;
        }
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(s_root->path() / kind))
            files.push_back(entry.path());
        // A directory is iterated in no particular order. The zero-padded numbers in the names
        // make name order the same as frame order, which matters for codecs that store differences
        // between frames.
        std::sort(files.begin(), files.end());
        // With fewer files than `count` the list just ends up shorter, so a caller that depends on
        // the length has to check it.
        for (int i = 0; i < count && i < static_cast<int>(files.size()); ++i)
            list.AddFile(files[static_cast<size_t>(i)].c_str());
    }

    // The path comes without an extension. Run CheckAndCorrectSettings on the result before
    // planning or rendering: it turns "short-gif" into "short-gif.gif", and outputPath is where
    // the size is read afterwards. The frame rate keeps its default.
    static ConversionSettings settingsFor(const Output& output, const fs::path& path) {
        ConversionSettings settings;
        settings.type = output.type;
        settings.outputPath = path.string();
        settings.width = kWidth;
        settings.height = kHeight;
        settings.gifColors = output.colors;
        return settings;
    }

    // Renders the list as the front ends do; the bytes written, -1 when it failed.
    static int64_t render(const ConversionSettings& settings, CPictureList& list, const char* avi) {
        RenderEngine engine;
        // The callback keeps its own copy of the codec name and returns true to accept the choice,
        // in place of a user picking one.
        const std::string codec = avi;
        if (!engine
                 .Begin(settings, list,
                        [codec](AviCompression& choice) {
                            choice.name = codec;
                            return true;
                        })
                 .ok())
            return -1;
        while (!engine.IsComplete()) {
            // A step that renders nothing ends the loop, which might otherwise never complete.
            // Finish is still called, and its status decides between the size and -1.
            if (!engine.Step().rendered) break;
        }
        if (!engine.Finish().ok()) return -1;
        return BytesAt(settings.outputPath);
    }

    // Shared by the tests of the suite and held as pointers, so setup and teardown decide when
    // they are created and destroyed, not the order of static destruction.
    static VideoSourceCache* s_cache;
    static testsupport::TempDir* s_root;
    static bool s_ready;
};

VideoSourceCache* SizeEstimateTest::s_cache = nullptr;
testsupport::TempDir* SizeEstimateTest::s_root = nullptr;
bool SizeEstimateTest::s_ready = false;

// Covers each pairing of list and output, because the error depends on both: a codec that stores
// differences gains much on still content and little on photographs.
TEST_F(SizeEstimateTest, EveryListAndTypeIsEstimatedWithinAQuarterOfTheWrittenSize) {
    ASSERT_TRUE(s_ready);
    testsupport::TempDir out;
    for (const char* kind : kLists) {
        CPictureList list;
        fill(list, kind);
        ASSERT_EQ(list.GetEntryCount(), kFrames) << kind;
        for (const Output& output : kOutputs) {
            SCOPED_TRACE(std::string(kind) + " as " + output.name);
            ConversionSettings settings = settingsFor(output, out / (std::string(kind) + "-out"));
            ASSERT_TRUE(CheckAndCorrectSettings(settings).ok);
            // Plan only after the check, so that the plan is made from the corrected settings.
            RenderPlan plan = PlanRender(settings, list);
            // The estimate has no callback to ask for a codec, so the name goes straight into the
            // plan. The render below gets the same one through its callback.
            plan.avi.name = output.avi;
            const SizeEstimate estimate = EstimateOutputSize(plan);
            ASSERT_TRUE(estimate.ok()) << estimate.status.message();
            // 150 frames are too many to be coded whole, so the figure must be an extrapolation
            // from samples. Otherwise this test would not exercise the sampling.
            EXPECT_FALSE(estimate.whole);
            // 150 frames at the default 15 per second make 10 seconds.
            EXPECT_NEAR(estimate.seconds, kFrames / 15.0, 0.01);
            const int64_t written = render(settings, list, output.avi);
            ASSERT_GT(written, 0);
            const double ratio = static_cast<double>(estimate.bytes) / static_cast<double>(written);
            // Printed for passing cases too, so a drift shows before it reaches the limit: a ratio
            // of 1.08 appears as +8.0 %.
            std::printf("estimate %-7s %-10s %9lld written %9lld  %+5.1f %%\n", kind, output.name,
                        static_cast<long long>(estimate.bytes), static_cast<long long>(written),
                        (ratio - 1.0) * 100.0);
            // For a written file of 400000 bytes the estimate may lie between 300000 and 500000.
            EXPECT_GE(ratio, 0.75);
            EXPECT_LE(ratio, 1.25);
        }
    }
}

TEST_F(SizeEstimateTest, AShortListIsCodedWholeAndNothingIsLeftBehind) {
    ASSERT_TRUE(s_ready);
    testsupport::TempDir out;
    // The emptiness check below says something only if the estimate's temporary files land here.
    // `out` is declared first and so destroyed last, after this object has gone.
    const testsupport::ScopedTmpDir scratch(out / "tmp");
    for (const Output& output : kOutputs) {
        SCOPED_TRACE(output.name);
        CPictureList list;
        fill(list, "screen", 12);
        // The output's name keeps gif and gif-best on separate paths. With a shared one, the file
        // rendered for the first would fail the check that the second estimate leaves no output.
        ConversionSettings settings =
            settingsFor(output, out / (std::string("short-") + output.name));
        ASSERT_TRUE(CheckAndCorrectSettings(settings).ok);
        RenderPlan plan = PlanRender(settings, list);
        plan.avi.name = output.avi;
        const SizeEstimate estimate = EstimateOutputSize(plan);
        ASSERT_TRUE(estimate.ok()) << estimate.status.message();
        // Twelve frames fit in what the estimate codes, so it measures instead of extrapolating,
        // and the tolerance can be 2 % rather than 25 %.
        EXPECT_TRUE(estimate.whole);
        // Both checks must come before the render, which creates the output file itself.
        EXPECT_TRUE(fs::is_empty(scratch.path()));
        EXPECT_FALSE(fs::exists(settings.outputPath));
        const int64_t written = render(settings, list, output.avi);
        // x264 and VP9 on several threads may code a frame a few bytes apart.
        EXPECT_NEAR(static_cast<double>(estimate.bytes), static_cast<double>(written),
                    0.02 * static_cast<double>(written));
    }
}

TEST_F(SizeEstimateTest, AStoppedEstimateGivesUpAndLeavesNothing) {
    ASSERT_TRUE(s_ready);
    testsupport::TempDir out;
    const testsupport::ScopedTmpDir scratch(out / "tmp");
    CPictureList list;
    fill(list, "photos");
    ConversionSettings settings = settingsFor(kOutputs[4], out / "stopped");
    ASSERT_TRUE(CheckAndCorrectSettings(settings).ok);
    std::stop_source stop;
    // The stop is requested before the call, so the result does not depend on timing. The estimate
    // has to notice it and report kCancelled, not a size.
    stop.request_stop();
    const SizeEstimate estimate = EstimateOutputSize(PlanRender(settings, list), stop.get_token());
    EXPECT_EQ(estimate.status.code(), tessaline::ErrorCode::kCancelled);
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// Units are decimal: "8M" is 8000000, not 8388608. The suffix may be left out, and "MB" means the
// same as "M".
TEST(SizeTextTest, SizesReadAndShowInDecimalUnits) {
    EXPECT_EQ(ParseByteSize("8M"), 8000000);
    EXPECT_EQ(ParseByteSize("500k"), 500000);
    EXPECT_EQ(ParseByteSize("1.5MB"), 1500000);
    EXPECT_EQ(ParseByteSize("12345"), 12345);
    // Stricter than a plain number parser: blanks, signs, exponents and unknown suffixes are
    // refused, and so is 0. Each of these gives no value rather than a partly read one.
    for (const char* bad : {"", "M", "-5M", "8X", "0", "8 M", " 8M", "1e3", "nan", "inf"})
        EXPECT_FALSE(ParseByteSize(bad)) << bad;
    // Megabytes show one decimal and kilobytes none, so 512300 becomes 512 kB. Small sizes such as
    // 800 are written out in bytes.
    EXPECT_EQ(EstimateText(6400000, 12.0), "About 6.4 MB, 12.0 s");
    EXPECT_EQ(EstimateText(512300, 0.5), "About 512 kB, 0.5 s");
    EXPECT_EQ(SizeText(800), "800 bytes");
}

}  // namespace
