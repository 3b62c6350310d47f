// SPDX-License-Identifier: GPL-2.0-or-later
// The render dialog end to end: real lists, real codecs, outputs read back by ffprobe and
// PIL; the dialogs it raises answered by RecordingPrompts.
#include "ui/render_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>

#include "convert/media_tools.h"
#include "convert/render_fixtures.h"
#include "list/picture_list.h"
#include "platform/worker_threads.h"
#include "ui/image_preview.h"
#include "ui/recording_prompts.h"
#include "video/video_source.h"

namespace {

namespace fs = std::filesystem;
using render_fixtures::decodeWithPil;
using render_fixtures::runCommand;
using render_fixtures::shellQuote;

// How long the calling thread has waited for a processor since it began, in seconds: time it
// was ready to run but the system ran others (0 where the system does not say).
double secondsWaitedForAProcessor() {
    std::ifstream stats("/proc/thread-self/schedstat");
    unsigned long long ran = 0, waited = 0;
    if (!(stats >> ran >> waited)) return 0;
    return static_cast<double>(waited) / 1e9;
}

std::vector<std::string> listFolder(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class RenderDialogTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_fixtures = new render_fixtures::ScratchDir;
        ASSERT_TRUE(render_fixtures::makeFixtures(s_fixtures->path()));
        // Three video frames of 16 x 8.
        ASSERT_EQ(runCommand("ffmpeg -v error -f lavfi -i color=c=blue:s=16x8:r=5 -frames:v 3 "
                             "-c:v mjpeg -q:v 2 " +
                             shellQuote(s_fixtures->file("clip.avi")))
                      .status,
                  0);
    }
    static void TearDownTestSuite() {
        delete s_fixtures;
        s_fixtures = nullptr;
    }

    void SetUp() override { SetAppVideoSourceCache(&m_cache); }
    void TearDown() override { SetAppVideoSourceCache(nullptr); }

    static std::string fixture(const char* name) { return s_fixtures->file(name); }
    std::string out(const char* name) const { return m_scratch.file(name); }

    // Still pictures, a GIF of three frames, the frames of a short video, and a file that is
    // gone by the time of the render.
    void addMixedList(CPictureList& list) {
        for (const char* name : {"quad.bmp", "photo.jpg", "anim.gif", "clip.avi"}) {
            ASSERT_GT(list.AddFile(fixture(name).c_str()), 0) << name;
        }
        m_gone = out("gone.png");
        fs::copy_file(fixture("missing.png"), m_gone);
        ASSERT_EQ(list.AddFile(m_gone.c_str()), 1);
        fs::remove(m_gone);
        ASSERT_GE(list.GetEntryCount(), 8);
    }
    void addPictures(CPictureList& list, int count) {
        const char* names[] = {"img1.png", "img2.png", "img10.png"};
        for (int i = 0; i < count; ++i) ASSERT_EQ(list.AddFile(fixture(names[i % 3]).c_str()), 1);
    }

    struct Run {
        int result = -1;
        CRenderDialog::Outcome outcome = CRenderDialog::Outcome::NotRun;
        std::vector<int> progress;
        QString status;
    };
    // Runs the dialog; `afterFrame` is called after each rendered entry.
    Run render(CPictureList& list, OutputType type, const std::string& path, int width, int height,
               float rate = 15.0f, std::function<void(CRenderDialog&, int)> afterFrame = {}) {
        Run run;
        CRenderDialog dialog;
        dialog.SetSettings(path, width, height, list, rate, type);
        QObject::connect(&dialog, &CRenderDialog::frameRendered, [&](int entry, int progress) {
            run.progress.push_back(progress);
            // The first frame is always shown.
            EXPECT_TRUE(dialog.Preview()->HasImage());
            if (dialog.Preview()->HasImage()) {
                EXPECT_EQ(dialog.Preview()->GetImage()->GetWidth(), static_cast<uint32_t>(width));
            }
            if (afterFrame) afterFrame(dialog, entry);
        });
        run.result = dialog.exec();
        // A finished render shows its last frame's position.
        if (dialog.GetOutcome() == CRenderDialog::Outcome::Finished && !run.progress.empty()) {
            EXPECT_EQ(dialog.ProgressBar()->value(), run.progress.back());
        }
        run.outcome = dialog.GetOutcome();
        run.status = dialog.StatusLabel()->text();
        return run;
    }

    static render_fixtures::ScratchDir* s_fixtures;
    VideoSourceCache m_cache;
    render_fixtures::ScratchDir m_scratch;
    // The GIF and SWF frame files go to a folder under TMPDIR: a private one shows whether
    // any is left behind.
    testsupport::ScopedTmpDir m_privateTmp{m_scratch.path() / "tmp"};
    std::string m_gone;
};
render_fixtures::ScratchDir* RenderDialogTest::s_fixtures = nullptr;

}  // namespace

TEST_F(RenderDialogTest, EveryOutputTypeFromAMixedList) {
    struct Case {
        OutputType type;
        const char* path;       // as the options dialog hands it over
        const char* extension;  // of the sequence pictures; nullptr for one file
    };
    const Case cases[] = {
        {OutputType::Avi, "movie.avi", nullptr},  {OutputType::Gif, "anim.gif", nullptr},
        {OutputType::Swf, "anim.swf", nullptr},   {OutputType::JpgSequence, "jpg", ".jpg"},
        {OutputType::TgaSequence, "tga", ".tga"}, {OutputType::BmpSequence, "bmp", ".bmp"},
        {OutputType::IcoSequence, "ico", ".ico"},
    };
    CPictureList list;
    addMixedList(list);
    const int n = list.GetEntryCount();
    const std::string count = std::to_string(n);
    for (const Case& c : cases) {
        SCOPED_TRACE(OutputTypeName(c.type));
        RecordingPrompts prompts;
        const std::string path = out(c.path);
        const Run run = render(list, c.type, path, 9, 5);
        EXPECT_EQ(run.result, QDialog::Accepted);
        EXPECT_EQ(run.outcome, CRenderDialog::Outcome::Finished);
        EXPECT_EQ(run.progress.size(), static_cast<size_t>(n));
        EXPECT_EQ(run.status, QString("Frame %1 of %1").arg(n));
        EXPECT_EQ(prompts.chooserRuns, c.type == OutputType::Avi ? 1 : 0);
        // Opened once, the file or the sequence's folder.
        EXPECT_EQ(prompts.opened, std::vector<QString>{QString::fromStdString(path)});
        // The gone file is reported after the render, with its name.
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(
            prompts.messages[0].text,
            QString("1 of %1 pictures could not be read and became black frames:\n  ").arg(n) +
                QString::fromStdString(m_gone));
        EXPECT_TRUE(listFolder(m_privateTmp.path()).empty()) << "frame files left behind";

        if (c.extension) {
            std::vector<std::string> expected;
            for (int i = 0; i < n; ++i)
                expected.push_back("render00" + std::to_string(i) + c.extension);
            EXPECT_EQ(listFolder(path), expected);
            for (const std::string& name : expected) {
                const auto frames = decodeWithPil(fs::path(path) / name, m_scratch.path());
                ASSERT_EQ(frames.size(), 1u) << name;
                EXPECT_EQ(frames[0].width, 9);
                EXPECT_EQ(frames[0].height, 5);
            }
        } else {
            auto facts = media_tools::probeVideo(path);
            EXPECT_EQ(facts["nb_read_frames"], count) << facts["error"];
            EXPECT_EQ(facts["width"], "9");
            EXPECT_EQ(facts["height"], "5");
            if (c.type == OutputType::Gif) {
                EXPECT_EQ(decodeWithPil(path, m_scratch.path()).size(), static_cast<size_t>(n));
            } else {
                EXPECT_EQ(facts["r_frame_rate"], "15/1");
            }
        }
    }
}

TEST_F(RenderDialogTest, ProgressStopsShortOfTheEnd) {
    CPictureList list;
    addPictures(list, 3);
    for (OutputType type :
         {OutputType::Avi, OutputType::BmpSequence, OutputType::Gif, OutputType::Swf}) {
        SCOPED_TRACE(OutputTypeName(type));
        RecordingPrompts prompts;
        const bool animation = type == OutputType::Gif || type == OutputType::Swf;
        const Run run = render(list, type, out(OutputTypeName(type)), 4, 4);
        const std::vector<int> expected =
            animation ? std::vector<int>{0, 30, 60} : std::vector<int>{0, 33, 66};
        EXPECT_EQ(run.progress, expected);
        // Everything was read and written: nothing to say.
        EXPECT_TRUE(prompts.messages.empty()) << prompts.messageTexts().join("|").toStdString();
        EXPECT_EQ(prompts.opened.size(), 1u);
    }
    // One entry: progress 0, written, opened.
    CPictureList one;
    addPictures(one, 1);
    RecordingPrompts prompts;
    const Run run = render(one, OutputType::Avi, out("one.avi"), 1, 1);
    EXPECT_EQ(run.progress, std::vector<int>{0});
    EXPECT_EQ(media_tools::probeVideo(out("one.avi"))["nb_read_frames"], "1");
    EXPECT_EQ(prompts.opened.size(), 1u);
}

TEST_F(RenderDialogTest, CancelEndsAtOnceAndKeepsWhatTheOutputAllows) {
    CPictureList list;
    addMixedList(list);
    // Cancel, Escape and the close box after the third frame.
    const std::function<void(CRenderDialog&)> stops[] = {
        [](CRenderDialog& d) { d.CancelButton()->click(); },
        [](CRenderDialog& d) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&d, &escape);
        },
        [](CRenderDialog& d) { d.close(); },
    };
    for (OutputType type : {OutputType::Avi, OutputType::Gif, OutputType::Swf,
                            OutputType::JpgSequence, OutputType::Mp4, OutputType::WebP}) {
        for (size_t s = 0; s < std::size(stops); ++s) {
            SCOPED_TRACE(std::string(OutputTypeName(type)) + " stop " + std::to_string(s));
            RecordingPrompts prompts;
            const std::string path =
                out((std::string("cut") + std::to_string(s) + OutputTypeExtension(type)).c_str());
            const std::string corrected =
                IsSequenceType(type) ? CorrectOutputPath(type, path) : path;
            const Run run =
                render(list, type, corrected, 8, 6, 15.0f, [&](CRenderDialog& d, int entry) {
                    if (entry == 2) stops[s](d);
                });
            EXPECT_EQ(run.result, QDialog::Rejected);
            EXPECT_EQ(run.outcome, CRenderDialog::Outcome::Cancelled);
            EXPECT_EQ(run.progress.size(), 3u);
            // Nothing asked, nothing opened, no frame files anywhere.
            EXPECT_TRUE(prompts.messages.empty());
            EXPECT_TRUE(prompts.opened.empty());
            EXPECT_TRUE(listFolder(m_privateTmp.path()).empty());
            switch (type) {
                case OutputType::Avi:
                case OutputType::Mp4: {
                    auto facts = media_tools::probeVideo(corrected);
                    EXPECT_EQ(facts["nb_read_frames"], "3") << facts["error"];
                    break;
                }
                case OutputType::JpgSequence:
                    EXPECT_EQ(listFolder(corrected),
                              (std::vector<std::string>{"render000.jpg", "render001.jpg",
                                                        "render002.jpg"}));
                    break;
                default:  // nothing is assembled
                    EXPECT_FALSE(fs::exists(corrected));
                    break;
            }
        }
    }
}

// The desktop and the command line write the same bytes for the same list and settings.
TEST_F(RenderDialogTest, WebTypesMatchTheCommandLine) {
    const std::string binary = std::string(TESSALINE_BINARY_DIR) + "/app/tessaline-convert";
    const char* names[] = {"quad.bmp", "photo.jpg", "small.png", "anim.gif"};
    CPictureList list;
    std::string inputs;
    for (const char* name : names) {
        ASSERT_GT(list.AddFile(fixture(name).c_str()), 0) << name;
        inputs += " " + shellQuote(fixture(name));
    }
    struct Case {
        OutputType type;
        int quality;
    };
    for (const Case c : {Case{OutputType::Mp4, 40}, Case{OutputType::WebM, -1},
                         Case{OutputType::WebP, 70}, Case{OutputType::Apng, -1}}) {
        SCOPED_TRACE(OutputTypeName(c.type));
        RecordingPrompts prompts;
        const std::string desktop =
            out((std::string("desk") + OutputTypeExtension(c.type)).c_str());
        const std::string command = out((std::string("cli") + OutputTypeExtension(c.type)).c_str());
        {
            CRenderDialog dialog;
            dialog.SetSettings(desktop, 13, 7, list, 29.97f, c.type);
            dialog.SetEncoding(c.quality, -1);
            EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        }
        const std::string quality =
            c.quality >= 0 ? " --quality " + std::to_string(c.quality) : std::string();
        ASSERT_EQ(
            runCommand(shellQuote(binary) + " -q -t " + OutputTypeName(c.type) +
                       " -W 13 -H 7 -r 29.97" + quality + " -o " + shellQuote(command) + inputs)
                .status,
            0);
        const std::vector<uint8_t> a = testsupport::readFile(desktop);
        EXPECT_FALSE(a.empty());
        if (c.type != OutputType::Mp4) {
            EXPECT_TRUE(a == testsupport::readFile(command));
            continue;
        }
        // x264 does not code the same pictures to the same bytes in every encoder it opens in
        // a process: the two are held to being the same movie, frame for frame.
        auto desk = media_tools::probeVideo(desktop);
        EXPECT_EQ(desk, media_tools::probeVideo(command));
        EXPECT_EQ(desk["nb_read_frames"], std::to_string(list.GetEntryCount()));
        const std::string seen = media_tools::decodeFrames(desktop);
        const std::string other = media_tools::decodeFrames(command);
        ASSERT_EQ(seen.size(), other.size());
        ASSERT_EQ(seen.size(), size_t{13} * 7 * 3 * list.GetEntryCount());
        long long apart = 0;
        for (size_t i = 0; i < seen.size(); ++i) {
            apart += std::abs(static_cast<int>(static_cast<uint8_t>(seen[i])) -
                              static_cast<int>(static_cast<uint8_t>(other[i])));
        }
        EXPECT_LE(apart, static_cast<long long>(seen.size()) * 4) << "mean difference above 4";
    }
}

TEST_F(RenderDialogTest, AviSetUpFailureOffersTryAgainAndCancel) {
    CPictureList list;
    addPictures(list, 2);
    const QString setupMessage = QString::fromUtf8(kAviSetupMessage);
    {
        SCOPED_TRACE("chooser cancelled, then Try again, then a codec with its settings");
        RecordingPrompts prompts;
        prompts.chooserAnswers = {std::nullopt, CompressorChoice{"mjpeg", 40, -1}};
        prompts.messageAnswers = {QMessageBox::Ok};
        const Run run = render(list, OutputType::Avi, out("again.avi"), 6, 4);
        EXPECT_EQ(run.outcome, CRenderDialog::Outcome::Finished);
        EXPECT_EQ(prompts.chooserRuns, 2);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].text, setupMessage);
        EXPECT_EQ(prompts.messages[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
        auto facts = media_tools::probeVideo(out("again.avi"));
        EXPECT_EQ(facts["codec_name"], "mjpeg");
        EXPECT_EQ(facts["nb_read_frames"], "2");
    }
    {
        SCOPED_TRACE("chooser cancelled, then Cancel");
        RecordingPrompts prompts;
        prompts.chooserAnswers = {std::nullopt};
        prompts.messageAnswers = {QMessageBox::Cancel};
        const Run run = render(list, OutputType::Avi, out("given-up.avi"), 6, 4);
        EXPECT_EQ(run.result, QDialog::Rejected);
        EXPECT_EQ(run.outcome, CRenderDialog::Outcome::Abandoned);
        EXPECT_TRUE(run.progress.empty());
        EXPECT_EQ(prompts.chooserRuns, 1);
        EXPECT_EQ(prompts.messageTexts(), QStringList{setupMessage});
        EXPECT_TRUE(prompts.opened.empty());
        // No movie: at most the empty file the writer created before asking.
        EXPECT_TRUE(!fs::exists(out("given-up.avi")) || fs::file_size(out("given-up.avi")) == 0);
    }
    {
        SCOPED_TRACE("a folder that does not exist: Try again fails again, then Cancel");
        RecordingPrompts prompts;
        prompts.messageAnswers = {QMessageBox::Ok, QMessageBox::Cancel};
        const Run run = render(list, OutputType::Avi, out("no/such/folder/m.avi"), 6, 4);
        EXPECT_EQ(run.outcome, CRenderDialog::Outcome::Abandoned);
        EXPECT_EQ(prompts.messageTexts(), (QStringList{setupMessage, setupMessage}));
        EXPECT_FALSE(fs::exists(out("no")));
    }
}

TEST_F(RenderDialogTest, ASequenceFolderThatCannotBeMadeIsReportedNotRendered) {
    CPictureList list;
    addPictures(list, 2);
    const std::string blocker = out("taken");
    { std::ofstream(blocker) << "a file"; }
    RecordingPrompts prompts;
    const Run run = render(list, OutputType::BmpSequence, blocker, 4, 4);
    EXPECT_EQ(run.outcome, CRenderDialog::Outcome::Abandoned);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(prompts.messages[0].text.startsWith("Cannot create the output folder"));
    EXPECT_TRUE(prompts.opened.empty());
    EXPECT_EQ(render_fixtures::readFile(blocker).size(), 6u);
}

TEST_F(RenderDialogTest, FailedSavesAreCountedAndNamed) {
    // Icons above 255 pixels cannot be written: every save fails (the options dialog refuses
    // such sizes; the render still says so when handed them).
    CPictureList list;
    addPictures(list, 7);
    RecordingPrompts prompts;
    const Run run = render(list, OutputType::IcoSequence, out("big"), 300, 4);
    EXPECT_EQ(run.outcome, CRenderDialog::Outcome::Finished);
    ASSERT_EQ(prompts.messages.size(), 1u);
    const QString text = prompts.messages[0].text;
    EXPECT_TRUE(text.startsWith("7 of 7 frames could not be saved:")) << text.toStdString();
    // The first five names, then an ellipsis.
    EXPECT_EQ(text.count(QString::fromStdString(fixture("img1.png"))), 2);
    EXPECT_TRUE(text.endsWith("\n  ...")) << text.toStdString();
}

TEST(RenderDialogStatus, FrameCountAndTimeLeft) {
    EXPECT_EQ(CRenderDialog::StatusText(0, 10, -1), "Frame 0 of 10");
    EXPECT_EQ(CRenderDialog::StatusText(3, 10, 12.2), "Frame 3 of 10, about 13 s left");
    EXPECT_EQ(CRenderDialog::StatusText(3, 1000, 75), "Frame 3 of 1000, about 1 min 15 s left");
    EXPECT_EQ(CRenderDialog::StatusText(9, 10, 0.1), "Frame 9 of 10, about 1 s left");
}

// The time left follows the recent frames' pace: a quick start (an encoder filling its look-ahead)
// does not make the rest look short, a slower pace shows at once, a quicker one is taken in
// gradually, and an uneven one does not make the figure jump.
TEST(RenderDialogStatus, TimeLeftFollowsTheRecentPace) {
    struct Phase {
        int frames;
        double each;  // seconds a frame
    };
    constexpr int kTotal = 420;
    // Every frame's time and the estimate after it, for frames taking `phases` in turn.
    const auto run = [](std::vector<Phase> phases) {
        RenderTimeLeft timeLeft;
        std::vector<double> ends{0}, estimates{-1};
        for (const Phase& phase : phases) {
            for (int i = 0; i < phase.frames; ++i) {
                ends.push_back(ends.back() + phase.each);
                timeLeft.Add(static_cast<int>(ends.size()) - 1, ends.back());
                estimates.push_back(timeLeft.SecondsLeft(kTotal));
            }
        }
        return std::make_pair(ends, estimates);
    };
    // At the current pace: the last 16 frames' mean time.
    const auto atCurrentPace = [](const std::vector<double>& ends, int done) {
        const int from = std::max(0, done - 16);
        return (ends[done] - ends[from]) / (done - from) * (kTotal - done);
    };
    {
        SCOPED_TRACE("steady");
        const auto [ends, estimates] = run({{kTotal, 0.05}});
        EXPECT_EQ(estimates[1], -1);
        for (int done = 2; done < kTotal; ++done)
            EXPECT_NEAR(estimates[done], 0.05 * (kTotal - done), 1e-6) << done;
    }
    {
        SCOPED_TRACE("a quick start");
        const auto [ends, estimates] = run({{40, 0.005}, {kTotal - 40, 0.04}});
        for (int done = 2; done < kTotal; ++done)
            EXPECT_GE(estimates[done], atCurrentPace(ends, done) - 1e-9) << done;
        // Once the pace is known: what is left, not the mean so far (6 s at frame 60).
        EXPECT_NEAR(estimates[60], 0.04 * (kTotal - 60), 0.5);
    }
    {
        SCOPED_TRACE("quicker");
        const auto [ends, estimates] = run({{100, 0.04}, {kTotal - 100, 0.01}});
        for (int done = 101; done < kTotal; ++done)
            EXPECT_LT(estimates[done], estimates[done - 1]) << done;
        // Sixteen frames on, the current pace is all quick, the figure still above halfway.
        EXPECT_GT(estimates[116], (0.04 + 0.01) / 2 * (kTotal - 116));
        EXPECT_NEAR(estimates[250], 0.01 * (kTotal - 250), 0.1 * 0.01 * (kTotal - 250));
    }
    {
        SCOPED_TRACE("uneven");
        std::vector<Phase> phases;
        for (int i = 0; i < kTotal / 2; ++i) phases.insert(phases.end(), {{1, 0.02}, {1, 0.06}});
        const auto [ends, estimates] = run(phases);
        for (int done = 40; done < kTotal - 20; ++done) {
            EXPECT_NEAR(estimates[done], 0.04 * (kTotal - done), 0.03 * 0.04 * (kTotal - done))
                << done;
        }
    }
}

// The GIF is assembled on a thread of its own: the dialog's events go on meanwhile, and
// Cancel then stops the assembly, leaving the earlier file as it was and saying nothing.
// Where the system gives no thread at all, the same file is made on the window's thread.
TEST_F(RenderDialogTest, TheAssemblyLeavesTheDialogAnsweringAndCancelStopsIt) {
    CPictureList list;
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(list.AddFile(fixture(i % 2 ? "photo.jpg" : "quad.bmp").c_str()), 1);
    }
    const std::string gif = out("kept.gif");
    testsupport::writeFile(gif, std::string("earlier"));
    struct Case {
        const char* what;
        bool cancel;
        bool threads;
    };
    for (const Case& c : {Case{"cancelled", true, true}, Case{"to the end", false, true},
                          Case{"no thread to be had", false, false}}) {
        SCOPED_TRACE(c.what);
        const bool cancel = c.cancel;
        // Every start from now on is refused, the render's workers' and the assembly's alike.
        if (!c.threads) tessaline::FailThreadStartForTesting(1, true);
        RecordingPrompts prompts;
        CRenderDialog dialog;
        dialog.SetSettings(gif, 640, 480, list, 10.0f, OutputType::Gif);
        int ticksWhileAssembling = 0;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (!dialog.IsAssembling()) return;
            ++ticksWhileAssembling;
            if (cancel) dialog.CancelButton()->click();
        });
        watcher.start(0);
        dialog.exec();
        watcher.stop();
        tessaline::FailThreadStartForTesting(0);
        if (c.threads) {
            EXPECT_GT(ticksWhileAssembling, 0);
        } else {
            EXPECT_EQ(ticksWhileAssembling, 0) << "assembled on the window's thread";
        }
        EXPECT_FALSE(dialog.IsAssembling());
        if (cancel) {
            EXPECT_EQ(dialog.GetOutcome(), CRenderDialog::Outcome::Cancelled);
            EXPECT_EQ(testsupport::readText(gif), "earlier");
            EXPECT_TRUE(prompts.opened.empty());
            EXPECT_TRUE(prompts.messages.empty()) << prompts.messageTexts().join("|").toStdString();
        } else {
            EXPECT_EQ(dialog.GetOutcome(), CRenderDialog::Outcome::Finished);
            EXPECT_EQ(render_fixtures::decodeWithPil(gif, m_scratch.path()).size(), 12u);
        }
    }
}

// A movie is completed after its last frame on a thread of its own too: the dialog says so
// and goes on answering; Cancel then still leaves a movie that plays with every frame, and
// opens nothing.
TEST_F(RenderDialogTest, AMovieIsCompletedAsideAndCancelKeepsItPlayable) {
    CPictureList list;
    addPictures(list, 6);
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "to the end");
        RecordingPrompts prompts;
        const std::string movie = out(cancel ? "cancelled.avi" : "whole.avi");
        CRenderDialog dialog;
        dialog.SetSettings(movie, 8, 6, list, 10.0f, OutputType::Avi);
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        dialog.SetBeforeFinishForTesting([released] { released.wait(); });
        QString shown;
        bool answered = false;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (!dialog.IsAssembling() || answered) return;
            answered = true;  // the window's events go on while the movie is completed
            shown = dialog.StatusLabel()->text();
            if (cancel) {
                dialog.CancelButton()->click();
                EXPECT_FALSE(dialog.CancelButton()->isEnabled());
            }
            release.set_value();
        });
        watcher.start(0);
        dialog.exec();
        watcher.stop();
        EXPECT_TRUE(answered);
        EXPECT_EQ(shown, QStringLiteral("Completing the movie..."));
        EXPECT_EQ(dialog.GetOutcome(),
                  cancel ? CRenderDialog::Outcome::Cancelled : CRenderDialog::Outcome::Finished);
        EXPECT_EQ(prompts.opened.size(), cancel ? 0u : 1u);
        EXPECT_TRUE(prompts.messages.empty()) << prompts.messageTexts().join("|").toStdString();
        auto facts = media_tools::probeVideo(movie);
        EXPECT_EQ(facts["nb_read_frames"], "6") << facts["error"];
    }
}

// The longest the window's thread may be busy at once while a render runs. AddressSanitizer
// makes its own drawing of a 1280 x 720 frame (the preview's copy and conversion) up to six
// times slower, while the encoder, not built with it, is not: there the test only shows that
// the window goes on, and the fast build that it is never held up by the encoder.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kLongestWindowGap = 0.250;
#else
constexpr double kLongestWindowGap = 0.050;
#endif

// While a movie is coded the window's thread only draws and answers: a 5 ms timer of its never
// waits long. The time the thread waits for a processor while the machine is busy is not its
// own doing and is left out, so that the limit holds on a small or loaded machine.
TEST_F(RenderDialogTest, TheWindowGoesOnWhileAMovieIsCoded) {
    const std::string clip = out("motion.avi");
    constexpr int kFrames = 40;
    ASSERT_EQ(runCommand("ffmpeg -v error -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v " +
                         std::to_string(kFrames) + " -c:v mjpeg -q:v 3 " + shellQuote(clip))
                  .status,
              0);
    CPictureList list;
    ASSERT_EQ(list.AddFile(clip.c_str()), kFrames);
    RecordingPrompts prompts;
    const std::string movie = out("motion.mp4");
    CRenderDialog dialog;
    dialog.SetSettings(movie, 1280, 720, list, 25.0f, OutputType::Mp4);

    QElapsedTimer clock;
    qint64 last = 0;
    double lastWaited = 0;
    double longest = 0;
    int turns = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double waited = secondsWaitedForAProcessor();
        longest = std::max(longest, static_cast<double>(now - last) / 1e9 - (waited - lastWaited));
        last = now;
        lastWaited = waited;
        ++turns;
    });
    // From before the output is set up: the encoder is opened while the window goes on too.
    clock.start();
    lastWaited = secondsWaitedForAProcessor();
    ticker.start();
    dialog.exec();
    ticker.stop();
    EXPECT_EQ(dialog.GetOutcome(), CRenderDialog::Outcome::Finished);
    EXPECT_EQ(media_tools::probeVideo(movie)["nb_read_frames"], std::to_string(kFrames));
    EXPECT_GT(turns, 1);
    EXPECT_LE(longest, kLongestWindowGap)
        << "the window's thread was held up for " << longest * 1000 << " ms";
}
