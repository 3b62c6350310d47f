// SPDX-License-Identifier: GPL-2.0-or-later
// "As the sources" from the window, through Convert Now and the options dialog: the render
// is the command line's, so a timed list gives the same AVI and SWF, every entry laid on the
// first video's rate, and a still lasts one frame of the rate field.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <string>
#include <vector>

#include "convert/conversion_settings.h"
#include "convert/media_tools.h"
#include "list/picture_list.h"
#include "scratch_settings.h"
#include "support/command.h"
#include "support/files.h"
#include "support/gif_reading.h"
#include "support/temp_dir.h"
#include "ui/convert_flow.h"
#include "ui/recording_prompts.h"
#include "ui/video_option_dialog.h"
#include "video/video_source.h"

namespace {

using testsupport::runCommand;
using testsupport::shellQuote;

const std::string kBinary = std::string(TESSALINE_BINARY_DIR) + "/app/tessaline-convert";

class DesktopSourceTiming : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_dir = new testsupport::TempDir;
        // A 30 fps clip of 15 frames, a 10 fps one of 5 and a still, each frame its own grey.
        const std::string at = "cd " + shellQuote(s_dir->path()) + " && ffmpeg -nostdin -v error ";
        ASSERT_EQ(
            runCommand(at + "-f lavfi -i color=s=32x24:r=30,format=gray,geq=lum=N*16 -frames:v 15 "
                            "-c:v libx264 -pix_fmt yuv420p fast.mp4")
                .status,
            0);
        ASSERT_EQ(runCommand(
                      at + "-f lavfi -i color=s=32x24:r=10,format=gray,geq=lum=20+N*40 -frames:v 5 "
                           "-c:v mpeg4 -q:v 2 slow.mkv")
                      .status,
                  0);
        ASSERT_EQ(runCommand(at + "-f lavfi -i color=c=red:s=32x24 -frames:v 1 still.png").status,
                  0);
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override { SetAppVideoSourceCache(&m_cache); }
    void TearDown() override { SetAppVideoSourceCache(nullptr); }

    static std::string file(const char* name) { return (s_dir->path() / name).string(); }

    // Convert Now on `list` with the options dialog filled in and "As the sources" ticked.
    void convertFromTheWindow(CPictureList& list, OutputType type, const std::string& path,
                              const char* rate) {
        QWidget window;
        QTimer::singleShot(0, [&] {
            auto* options = qobject_cast<CVideoOptionDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(options, nullptr);
            options->TypeButton(type)->setChecked(true);
            options->PathEdit()->setText(QString::fromStdString(path));
            options->RateEdit()->setText(QString::fromLatin1(rate));
            options->WidthEdit()->setText(QStringLiteral("32"));
            options->HeightEdit()->setText(QStringLiteral("24"));
            options->SourceTimingBox()->setChecked(true);
            options->OkButton()->click();
        });
        RunConvertNow(&window, list);
    }

    static inline testsupport::TempDir* s_dir = nullptr;
    ScratchSettings m_settings;
    VideoSourceCache m_cache;
};

// 0.5 s at 30 fps, 0.5 s at 10 fps and a still of 1/15 s, on the 30 fps grid: 15 frames, each
// slow frame three times, and the still twice.
TEST_F(DesktopSourceTiming, TheWindowWritesTheCommandLinesAviAndSwf) {
    CPictureList list;
    for (const char* name : {"fast.mp4", "slow.mkv", "still.png"})
        ASSERT_GT(list.AddFile(file(name).c_str()), 0) << name;
    ASSERT_EQ(list.GetEntryCount(), 21);
    for (const OutputType type : {OutputType::Avi, OutputType::Swf}) {
        SCOPED_TRACE(OutputTypeName(type));
        RecordingPrompts prompts;
        const std::string extension = OutputTypeExtension(type);
        const std::string desk = (s_dir->path() / (std::string("desk") + extension)).string();
        const std::string cli = (s_dir->path() / (std::string("cli") + extension)).string();
        convertFromTheWindow(list, type, desk, "15");
        ASSERT_EQ(prompts.opened.size(), 1u) << prompts.messageTexts().join("|").toStdString();
        ASSERT_EQ(list.GetEntryCount(), 21);  // the list itself is left as it was
        const auto made = runCommand(
            shellQuote(kBinary) + " -q -t " + OutputTypeName(type) + " -r source -W 32 -H 24 -o " +
            shellQuote(cli) + " " + shellQuote(file("fast.mp4")) + " " +
            shellQuote(file("slow.mkv")) + " " + shellQuote(file("still.png")) + " 2>&1");
        ASSERT_EQ(made.status, 0) << made.output;
        const std::vector<uint8_t> bytes = testsupport::readFile(desk);
        ASSERT_FALSE(bytes.empty());
        EXPECT_TRUE(bytes == testsupport::readFile(cli));
        if (type != OutputType::Avi) continue;
        auto facts = media_tools::probeVideo(desk);
        EXPECT_EQ(facts["nb_read_frames"], "32") << facts["error"];
        EXPECT_EQ(facts["r_frame_rate"], "30/1");
        const std::string frames = media_tools::decodeFrames(desk);
        const size_t size = 32 * 24 * 3;
        ASSERT_EQ(frames.size(), 32 * size);
        const auto frame = [&](int k) { return frames.substr(k * size, size); };
        for (int k = 15; k < 30; ++k) {
            const int first = 15 + (k - 15) / 3 * 3;
            EXPECT_TRUE(frame(k) == frame(first)) << k;
            if (k == first) {
                EXPECT_TRUE(frame(k) != frame(k - 1)) << k;
            }
        }
        EXPECT_TRUE(frame(30) == frame(31));
        EXPECT_TRUE(frame(29) != frame(30));
    }
}

// With the sources' timing a still lasts one frame of the rate field: 1/5 s at "5", and a
// duration the list carries for it (a held frame) where it has one.
TEST_F(DesktopSourceTiming, AStillLastsOneFrameOfTheRateField) {
    CPictureList list;
    for (const char* name : {"fast.mp4", "still.png", "still.png"})
        ASSERT_GT(list.AddFile(file(name).c_str()), 0) << name;
    list.GetEntry(16)->duration = {2, 1};
    RecordingPrompts prompts;
    const std::string gif = (s_dir->path() / "still.gif").string();
    convertFromTheWindow(list, OutputType::Gif, gif, "5");
    ASSERT_EQ(prompts.opened.size(), 1u) << prompts.messageTexts().join("|").toStdString();
    const testsupport::GifFacts facts = testsupport::readGifFacts(gif);
    ASSERT_TRUE(facts.opened);
    // 15 frames of 1/30 s ending on whole hundredths as carried, then 20 and 200.
    const std::vector<int> expected{3, 4, 3, 3, 4, 3, 3, 4, 3, 3, 4, 3, 3, 4, 3, 20, 200};
    EXPECT_EQ(facts.delays(), expected);
}

}  // namespace
