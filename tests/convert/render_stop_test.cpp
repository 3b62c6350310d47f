// SPDX-License-Identifier: GPL-2.0-or-later
// The render's one stop, asked from another thread while the output is set up, while frames are
// written and when it is to be completed: every type ends by its rule (a movie keeps the frames
// so far as a playable file, an animation keeps nothing and leaves an earlier file as it was, a
// folder keeps the pictures so far), no temporary file is left, and nothing of the stop is left
// behind for the next render.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "convert/media_tools.h"
#include "convert/render_engine.h"
#include "list/picture_list.h"
#include "platform/atomic_file.h"
#include "support/avi_choice.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using media_tools::probeVideo;
using tessaline::ErrorCode;

constexpr int kEntries = 12;
constexpr int kStopAfter = 4;

// A 24-bit BMP of 16 x 12 whose colour follows from `seed`.
std::vector<uint8_t> solidBmp(int seed) {
    const int width = 16, height = 12, stride = 48;
    std::vector<uint8_t> out(54 + static_cast<size_t>(stride * height), 0);
    auto put32 = [&out](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = uint8_t(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, static_cast<uint32_t>(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    out[26] = 1;
    out[28] = 24;
    for (size_t i = 54; i < out.size(); i += 3) {
        const size_t pixel = (i - 54) / 3;
        out[i] = uint8_t(seed * 20);
        out[i + 1] = uint8_t(255 - seed * 20);
        out[i + 2] = uint8_t((pixel * 5 + static_cast<size_t>(seed) * 31) & 0xff);
    }
    return out;
}

struct Type {
    const char* name;
    OutputType type;
    const char* output;  // in the scratch folder; a folder for the sequences
    GifColors colors = GifColors::Standard;
};

const Type kTypes[] = {
    {"avi", OutputType::Avi, "out.avi"},
    {"mp4", OutputType::Mp4, "out.mp4"},
    {"webm", OutputType::WebM, "out.webm"},
    {"gif", OutputType::Gif, "out.gif"},
    {"gif_best", OutputType::Gif, "out.gif", GifColors::Best},
    {"swf", OutputType::Swf, "out.swf"},
    {"webp", OutputType::WebP, "out.webp"},
    {"apng", OutputType::Apng, "out.png"},
    {"jpg", OutputType::JpgSequence, "seq"},
    {"png", OutputType::PngSequence, "seq"},
};

void PrintTo(const Type& t, std::ostream* os) {
    *os << t.name;
}

class RenderStop : public ::testing::TestWithParam<Type> {
  protected:
    void SetUp() override {
        for (int i = 0; i < kEntries; ++i) {
            const fs::path file = m_inputs.path() / ("p" + std::to_string(100 + i) + ".bmp");
            testsupport::writeFile(file, solidBmp(i));
            ASSERT_GT(m_list.AddFile(file.c_str()), 0);
        }
        if (IsAnimationType(GetParam().type)) std::ofstream(out()) << "earlier";
    }

    fs::path out() const { return m_outputs.path() / GetParam().output; }

    void setUp(RenderEngine& engine) {
        engine.SetSettings(out().string(), 16, 12, m_list, 15.0f, GetParam().type);
        engine.SetGifColors(GetParam().colors);
        engine.SetWorkerCount(3);
    }

    // Asks `engine` to stop from a thread of its own, and waits until it has.
    static void stopFromAnotherThread(RenderEngine& engine) {
        std::thread asker([&engine] { engine.RequestStop(); });
        asker.join();
    }

    // What is in the output folder besides the earlier file: no temporary file may stay.
    std::set<std::string> leftovers() const {
        std::set<std::string> names;
        for (const auto& item : fs::directory_iterator(m_outputs.path())) {
            const std::string name = item.path().filename().string();
            if (name != GetParam().output) names.insert(name);
        }
        return names;
    }

    int picturesIn(const fs::path& folder) const {
        if (!fs::is_directory(folder)) return 0;
        int count = 0;
        for (const auto& item : fs::directory_iterator(folder)) {
            const std::string name = item.path().filename().string();
            EXPECT_EQ(name.rfind("render", 0), 0u) << "a temporary file stayed: " << name;
            ++count;
        }
        return count;
    }

    // The output as the type's rule leaves it after `frames` frames were written and the render
    // was ended early by that rule.
    void expectEndedByRule(int frames) const {
        const Type& t = GetParam();
        EXPECT_TRUE(leftovers().empty()) << *leftovers().begin();
        switch (OutputTypeCancelEnd(t.type)) {
            case CancelEnd::KeepPlayable: {
                ASSERT_TRUE(fs::exists(out()));
                EXPECT_EQ(probeVideo(out())["nb_read_frames"], std::to_string(frames));
                break;
            }
            case CancelEnd::KeepNothing:
                EXPECT_EQ(testsupport::readText(out()), "earlier");
                break;
            case CancelEnd::KeepPicturesSoFar:
                EXPECT_EQ(picturesIn(out()), frames);
                break;
        }
    }

    testsupport::TempDir m_inputs;
    testsupport::TempDir m_outputs;
    CPictureList m_list;
};

TEST_P(RenderStop, WhileTheOutputIsSetUp) {
    RenderEngine engine;
    setUp(engine);
    // The AVI is asked for its compression while it opens: the stop comes then. The other
    // types are stopped just before, which their opening sees.
    const AviCompressorChooser chooser = [&engine](std::string& name) {
        stopFromAnotherThread(engine);
        name = "uncompressed";
        return true;
    };
    if (GetParam().type != OutputType::Avi) stopFromAnotherThread(engine);
    const RenderBeginResult begun = engine.Begin(chooser);
    EXPECT_EQ(begun.status.code(), ErrorCode::kCancelled) << begun.status.message();
    EXPECT_FALSE(engine.Step().rendered);
    engine.Discard();
    EXPECT_TRUE(leftovers().empty()) << *leftovers().begin();
    if (IsAnimationType(GetParam().type)) {
        EXPECT_EQ(testsupport::readText(out()), "earlier");
    } else {
        EXPECT_EQ(picturesIn(out()), 0);
    }
}

TEST_P(RenderStop, WhileFramesAreWritten) {
    RenderEngine engine;
    setUp(engine);
    ASSERT_TRUE(engine.Begin(testsupport::kUncompressed).ok());
    int written = 0;
    while (!engine.IsComplete()) {
        if (written == kStopAfter) stopFromAnotherThread(engine);
        const RenderStepResult step = engine.Step();
        if (!step.rendered) {
            EXPECT_EQ(step.status.code(), ErrorCode::kCancelled);
            break;
        }
        ++written;
    }
    EXPECT_EQ(written, kStopAfter);
    EXPECT_TRUE(engine.IsComplete());
    engine.Abort();
    expectEndedByRule(kStopAfter);
}

TEST_P(RenderStop, WhenTheOutputIsToBeCompleted) {
    RenderEngine engine;
    setUp(engine);
    ASSERT_TRUE(engine.Begin(testsupport::kUncompressed).ok());
    while (!engine.IsComplete()) ASSERT_TRUE(engine.Step().rendered);
    stopFromAnotherThread(engine);
    const RenderFinishResult finished = engine.Finish();
    EXPECT_TRUE(leftovers().empty()) << *leftovers().begin();
    if (IsAnimationType(GetParam().type)) {
        // No one-file output is put in place once a stop was asked: the earlier file stays.
        EXPECT_EQ(finished.status.code(), ErrorCode::kCancelled) << finished.message();
        EXPECT_EQ(testsupport::readText(out()), "earlier");
    } else {
        EXPECT_TRUE(finished.ok()) << finished.message();
        EXPECT_EQ(picturesIn(out()), kEntries);
    }
}

// The first render of the process is stopped, the second is whole: the stop was the first
// render's alone, and whole-file writes go on as before.
TEST_P(RenderStop, TheNextRenderIsWhole) {
    {
        RenderEngine first;
        setUp(first);
        ASSERT_TRUE(first.Begin(testsupport::kUncompressed).ok());
        ASSERT_TRUE(first.Step().rendered);
        stopFromAnotherThread(first);
        EXPECT_FALSE(first.Step().rendered);
        first.Abort();
    }
    RenderEngine second;
    setUp(second);
    ASSERT_TRUE(second.Begin(testsupport::kUncompressed).ok());
    int written = 0;
    while (!second.IsComplete() && second.Step().rendered) ++written;
    EXPECT_EQ(written, kEntries);
    const RenderFinishResult finished = second.Finish();
    ASSERT_TRUE(finished.ok()) << finished.message();
    EXPECT_TRUE(leftovers().empty()) << *leftovers().begin();
    switch (OutputTypeKind(GetParam().type)) {
        case OutputKind::Movie:
            EXPECT_EQ(probeVideo(out())["nb_read_frames"], std::to_string(kEntries));
            break;
        case OutputKind::Animation:
            EXPECT_NE(testsupport::readText(out()), "earlier");
            break;
        case OutputKind::PictureFolder:
            EXPECT_EQ(picturesIn(out()), kEntries);
            break;
    }
    const fs::path scratch = m_outputs.path() / "after.bin";
    EXPECT_TRUE(tessaline::WriteWholeFile(scratch, {1, 2, 3}).ok());
    fs::remove(scratch);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, RenderStop, ::testing::ValuesIn(kTypes),
                         [](const ::testing::TestParamInfo<Type>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
