// SPDX-License-Identifier: GPL-2.0-or-later
// Playing the list in the main window, with a clock the test steps: the frames shown, in
// order, at their times, from the selected row round the loop; Pause selects the row shown;
// an edit stops it; the decoder runs on the player's workers only.
#include "ui/list_player.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTest>
#include <mutex>
#include <set>
#include <thread>

#include "fake_prompts.h"
#include "list/list_fixtures.h"
#include "scratch_settings.h"
#include "ui/image_preview.h"
#include "ui/main_dialog.h"
#include "ui/option_memory.h"
#include "video/video_source.h"

namespace {

using namespace std::chrono_literals;
using listtest::TempDir;

RGBQUAD colourOf(int i) {
    return MakeRgb(static_cast<uint8_t>(8 * i), static_cast<uint8_t>(250 - 8 * i),
                   static_cast<uint8_t>(i % 2 ? 180 : 60));
}

// The options dialog's choice as it would have been remembered after a conversion.
void rememberOptions(const char* rate, bool sourceTiming, unsigned width, unsigned height,
                     unsigned pictureWidth, unsigned pictureHeight) {
    ConversionSettings settings;
    settings.type = OutputType::Gif;
    settings.frameRateText = rate;
    settings.sourceTiming = sourceTiming;
    settings.width = width;
    settings.height = height;
    RememberOptions(settings, pictureWidth, pictureHeight);
}

struct Shown {
    int row;
    std::chrono::nanoseconds at;
    bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& s) {
    return out << "row " << s.row << " at " << s.at.count() / 1000000 << " ms";
}

// The main window with a stepped clock, a watched decoder and a record of the frames shown.
struct Window {
    Window() {
        dialog.show();
        player = dialog.GetPlayer();
        player->SetClock([this] { return now; });
        player->SetDecoder([this](const PreviewEntry& entry, int width, int height,
                                  const imaging::FrameShape& shape, PlayedFrame& out) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                decodeThreads.insert(std::this_thread::get_id());
            }
            DecodePreviewFrame(entry, width, height, shape, out);
        });
        QObject::connect(player, &CListPlayer::frameShown, [this](int row, qint64 at) {
            shown.push_back({row, std::chrono::nanoseconds(at)});
        });
    }

    // The workers call the decoder above, which records into this object: they end first.
    ~Window() { player->Stop(); }

    // Waits (for the workers, not for the clock) until the next frame is decoded, then shows
    // what is due at the clock's time.
    void tick() {
        while (player->IsPlaying() && !player->NextFrameReady())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        player->Tick();
    }
    // Moves the clock on to `until` in steps of `step`, showing what is due at each.
    void playUntil(std::chrono::nanoseconds until, std::chrono::nanoseconds step = 25ms) {
        tick();
        while (now < until) {
            now += step;
            tick();
        }
    }

    std::vector<int> selectedRows() const {
        std::vector<int> rows;
        for (const QModelIndex& index : dialog.GetListControl()->selectionModel()->selectedRows())
            rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    QString position() const { return player->PositionLabel()->text(); }
    QString buttonText() const { return player->PlayButton()->text().remove(QLatin1Char('&')); }

    ScratchSettings settings;
    FakePrompts prompts;
    CMainDialog dialog;
    CListPlayer* player = nullptr;
    std::chrono::nanoseconds now{0};
    std::mutex mutex;
    std::set<std::thread::id> decodeThreads;
    std::vector<Shown> shown;
};

std::vector<Shown> expectedFrames(int first, int rows, int count, std::chrono::nanoseconds each) {
    std::vector<Shown> frames;
    for (int k = 0; k < count; ++k) frames.push_back({(first + k) % rows, k * each});
    return frames;
}

class ListPlayerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        for (int i = 0; i < 30; ++i) {
            std::string name = "still";
            name += std::to_string(100 + i);  // in name order as in number order
            name += ".bmp";
            const std::string path = s_dir->file(name);
            listtest::writeFile(path,
                                listtest::bmp24(40, 30, [i](int, int) { return colourOf(i); }));
            s_stills << QString::fromStdString(path);
        }
        s_clip = s_dir->file("clip.avi");
        ASSERT_EQ(listtest::runQuietly("ffmpeg -nostdin -v error -y -f lavfi -i "
                                       "testsrc=size=64x48:rate=10 -frames:v 30 -c:v mpeg4 -g 5 " +
                                       listtest::shellQuote(s_clip)),
                  0);
    }
    static void TearDownTestSuite() { delete s_dir; }
    void SetUp() override { SetAppVideoSourceCache(&m_cache); }
    void TearDown() override { SetAppVideoSourceCache(nullptr); }

    static inline TempDir* s_dir = nullptr;
    static inline QStringList s_stills;
    static inline std::string s_clip;
    VideoSourceCache m_cache;
};

TEST_F(ListPlayerTest, PlaysTheClipAtItsOwnTimesRoundTheLoopAndStopsAtAnEdit) {
    Window w;
    // The options dialog would use the sources' timing: the clip's 10 frames a second.
    rememberOptions("25", true, 64, 48, 64, 48);
    w.dialog.AddPaths({QString::fromStdString(s_clip)});
    ASSERT_EQ(w.dialog.GetPictureList().GetEntryCount(), 30);
    w.dialog.GetListControl()->selectRow(25);
    while (w.dialog.ThumbnailsPending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QTest::mouseClick(w.player->PlayButton(), Qt::LeftButton);
    ASSERT_TRUE(w.player->IsPlaying());
    EXPECT_EQ(w.buttonText(), QStringLiteral("Pause"));

    w.playUntil(1000ms);
    // One second: rows 25 to 29, then round to row 0 and on to row 5, a tenth apart.
    EXPECT_EQ(w.shown, expectedFrames(25, 30, 11, 100ms));
    EXPECT_EQ(w.position(), QStringLiteral("0:00.5 / 0:03.0"));
    EXPECT_EQ(w.player->LateFrames(), 0);
    EXPECT_EQ(w.player->WaitedFrames(), 0);
    // The centre slot plays; the rest of the strip and the selection stay.
    EXPECT_EQ(w.selectedRows(), std::vector<int>{25});
    ASSERT_TRUE(w.dialog.GetPreview(0)->HasImage());
    EXPECT_EQ(w.dialog.GetPreview(0)->GetImage()->GetWidth(), 64);

    // An edit of the list stops it at once; the clock moving on shows nothing more.
    QTest::mouseClick(w.dialog.GetDlgItem(CMainDialog::IDC_DELETE), Qt::LeftButton);
    EXPECT_FALSE(w.player->IsPlaying());
    EXPECT_EQ(w.buttonText(), QStringLiteral("Play"));
    EXPECT_TRUE(w.position().isEmpty());
    const size_t before = w.shown.size();
    w.now += 500ms;
    w.player->Tick();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.shown.size(), before);

    // Every frame was decoded on the player's workers, none on the window's thread.
    std::lock_guard<std::mutex> lock(w.mutex);
    EXPECT_FALSE(w.decodeThreads.empty());
    EXPECT_EQ(w.decodeThreads.count(std::this_thread::get_id()), 0u);
}

TEST_F(ListPlayerTest, SpacePlaysAtTheRememberedRateAndPausesOnTheRowShown) {
    Window w;
    rememberOptions("10", false, 40, 30, 40, 30);
    w.dialog.AddPaths(s_stills);
    ASSERT_EQ(w.dialog.GetPictureList().GetEntryCount(), 30);
    QTableView* list = w.dialog.GetListControl();
    list->setFocus();
    list->selectRow(0);
    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_TRUE(w.player->IsPlaying());
    w.playUntil(1000ms);
    EXPECT_EQ(w.shown, expectedFrames(0, 30, 11, 100ms));
    // The frame shown is the row's picture, as large as the slot lets it be.
    const CxImage* centre = w.dialog.GetPreview(0)->GetImage();
    ASSERT_NE(centre, nullptr);
    const RGBQUAD c = centre->GetPixelColor(centre->GetWidth() / 2, centre->GetHeight() / 2);
    EXPECT_EQ(c.rgbGreen, colourOf(10).rgbGreen);
    EXPECT_EQ(c.rgbRed, colourOf(10).rgbRed);
    EXPECT_EQ(w.position(), QStringLiteral("0:01.0 / 0:03.0"));

    // The window answers while it plays: "=>" walks the list and the strip around the
    // selection follows, while the centre slot stays the player's.
    QTest::mouseClick(w.dialog.GetDlgItem(CMainDialog::IDC_SELECT_NEXT), Qt::LeftButton);
    EXPECT_TRUE(w.player->IsPlaying());
    EXPECT_EQ(w.selectedRows(), std::vector<int>{1});
    ASSERT_TRUE(w.dialog.GetPreview(-1)->HasImage());
    EXPECT_EQ(w.dialog.GetPreview(-1)->GetImage()->GetPixelColor(1, 1).rgbGreen,
              colourOf(0).rgbGreen);
    EXPECT_EQ(w.dialog.GetPreview(0)->GetImage()->GetPixelColor(2, 2).rgbGreen,
              colourOf(10).rgbGreen);

    // Paused: the row shown is selected, the strip centres on it, the frame stays.
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_FALSE(w.player->IsPlaying());
    EXPECT_EQ(w.buttonText(), QStringLiteral("Play"));
    EXPECT_EQ(w.selectedRows(), std::vector<int>{10});
    EXPECT_EQ(w.position(), QStringLiteral("0:01.0 / 0:03.0"));
    const CImagePreview* leftSlot = w.dialog.GetPreview(-1);
    ASSERT_TRUE(leftSlot->HasImage());
    const RGBQUAD l = leftSlot->GetImage()->GetPixelColor(1, 1);
    EXPECT_EQ(l.rgbGreen, colourOf(9).rgbGreen);
    ASSERT_TRUE(w.dialog.GetPreview(0)->HasImage());
    EXPECT_EQ(w.dialog.GetPreview(0)->GetImage()->GetPixelColor(2, 2).rgbGreen,
              colourOf(10).rgbGreen);

    // Played again, it goes on from there.
    w.shown.clear();
    const std::chrono::nanoseconds resumed = w.now;
    QTest::keyClick(list, Qt::Key_Space);
    w.playUntil(resumed + 200ms);
    EXPECT_EQ(w.shown,
              (std::vector<Shown>{{10, resumed}, {11, resumed + 100ms}, {12, resumed + 200ms}}));
}

TEST_F(ListPlayerTest, AsTheOutputPlaysAtTheOutputsSizeAndFit) {
    Window w;
    rememberOptions("10", false, 80, 20, 40, 30);
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tessaline"),
              QStringLiteral("tessaline"))
        .setValue(QStringLiteral("types/gif/fit"), QStringLiteral("contain"));
    w.dialog.AddPaths(s_stills.mid(0, 3));
    w.dialog.GetListControl()->selectRow(1);
    w.player->AsOutputBox()->setChecked(true);
    QTest::mouseClick(w.player->PlayButton(), Qt::LeftButton);
    w.playUntil(0ms);
    ASSERT_EQ(w.shown, (std::vector<Shown>{{1, 0ms}}));
    const CxImage* frame = w.dialog.GetPreview(0)->GetImage();
    ASSERT_NE(frame, nullptr);
    // 80 x 20, the 40 x 30 picture kept whole in the middle between black bars.
    EXPECT_EQ(frame->GetWidth(), 80);
    EXPECT_EQ(frame->GetHeight(), 20);
    const RGBQUAD bar = frame->GetPixelColor(2, 10);
    EXPECT_EQ(bar.rgbRed + bar.rgbGreen + bar.rgbBlue, 0);
    EXPECT_EQ(frame->GetPixelColor(40, 10).rgbGreen, colourOf(1).rgbGreen);

    // Unticked while playing: on from the frame shown, at the picture's own size.
    w.player->AsOutputBox()->setChecked(false);
    ASSERT_TRUE(w.player->IsPlaying());
    w.playUntil(0ms);
    EXPECT_EQ(w.dialog.GetPreview(0)->GetImage()->GetWidth(), 40);
    EXPECT_EQ(w.shown.back().row, 1);
}

}  // namespace
