// SPDX-License-Identifier: GPL-2.0-or-later
// Runs that fail part-way once an AVI is open: memory running out while a frame is made, an
// exception leaving the caller's run, a set-up that fails before the first frame. None of
// them may leave a movie at the output path: a new path stays empty, an earlier file stays as
// it was. Memory runs out for real here (allocation_limit.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "allocation_limit.h"
#include "convert/render_engine.h"
#include "convert/render_fixtures.h"
#include "list/picture_list.h"
#include "support/avi_choice.h"

namespace {

namespace fs = std::filesystem;
using namespace render_fixtures;

using testsupport::kUncompressed;

// 640 x 480: a frame handed to the writer is about 900 KiB, far above anything else the
// render asks of operator new.
constexpr int kWidth = 640, kHeight = 480;
constexpr size_t kLimit = 512 * 1024;

class FailedAviRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(makeFixtures(m_scratch.path()));
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(m_list.AddFile((m_scratch.path() / "photo.jpg").c_str()), 1);
    }
    void TearDown() override { memorytest::SetAllocationLimit(0); }
    bool noTemporaryFile() const {
        for (const auto& item : fs::directory_iterator(m_scratch.path()))
            if (item.path().filename().string().find(".tessaline-") != std::string::npos)
                return false;
        return true;
    }

    ScratchDir m_scratch;
    CPictureList m_list;
};

TEST_F(FailedAviRunTest, NothingNewIsLeftAndAnEarlierFileStays) {
    struct Case {
        const char* what;
        // Runs the failing render into `path`; returns the message the run ended with.
        std::function<std::string(const std::string& path)> run;
    };
    const std::vector<Case> cases = {
        {"memory runs out making the third frame",
         [&](const std::string& path) {
             RenderEngine engine;
             engine.SetWorkerCount(1);
             engine.SetSettings(path, kWidth, kHeight, m_list, 15.0f, OutputType::Avi);
             EXPECT_TRUE(engine.Begin(kUncompressed).ok());
             engine.Step();
             engine.Step();
             memorytest::SetAllocationLimit(kLimit);
             RenderStepResult step;
             EXPECT_NO_THROW(step = engine.Step());
             memorytest::SetAllocationLimit(0);
             EXPECT_TRUE(step.stopped);
             EXPECT_TRUE(engine.IsComplete());
             const RenderFinishResult finished = engine.Finish();
             EXPECT_FALSE(finished.ok());
             return finished.message();
         }},
        {"an exception ends the caller's run",
         [&](const std::string& path) {
             try {
                 RenderEngine engine;
                 engine.SetSettings(path, kWidth, kHeight, m_list, 15.0f, OutputType::Avi);
                 EXPECT_TRUE(engine.Begin(kUncompressed).ok());
                 engine.Step();
                 engine.Step();
                 throw std::runtime_error("the caller fails");
             } catch (const std::runtime_error& error) {
                 return std::string(error.what());
             }
             return std::string();
         }},
        {"the set-up fails after the file was opened",
         [&](const std::string& path) {
             CAviWriter writer(path);
             const BITMAPINFOHEADER format = imaging::dibHeader(kWidth, kHeight, 24);
             EXPECT_EQ(writer.Open(kUncompressed, format, AviRate{15, 1}), 1);
             return std::string("dropped");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path fresh = m_scratch.path() / "new.avi";
        const std::string message = c.run(fresh.string());
        if (std::string(c.what).find("memory") != std::string::npos) {
            EXPECT_NE(message.find("out of memory"), std::string::npos) << message;
        }
        EXPECT_FALSE(fs::exists(fresh));
        EXPECT_TRUE(noTemporaryFile());

        const fs::path earlier = m_scratch.path() / "earlier.avi";
        testsupport::writeFile(earlier, "the earlier movie");
        c.run(earlier.string());
        EXPECT_TRUE(testsupport::readText(earlier) == "the earlier movie")
            << "the earlier file changed";
        EXPECT_TRUE(noTemporaryFile());
    }
}

}  // namespace
