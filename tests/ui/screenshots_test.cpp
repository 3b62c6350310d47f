// SPDX-License-Identifier: GPL-2.0-or-later
// The screenshots of docs/screenshots/: every window of the program as a person sees it (the
// main window also while it plays its list), the dark scheme and the German window, drawn by the
// real widgets on whatever platform runs the test (scripts/screenshots.sh: a virtual X display when
// there is one, else offscreen). Skipped unless TESSALINE_SCREENSHOTS names the folder to write
// them to; with TESSALINE_SCREENSHOT_INPUTS naming a folder, its pictures and videos fill the list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCollator>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPixmap>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTableView>
#include <QThread>
#include <algorithm>
#include <cstdio>

#include "list/list_fixtures.h"
#include "recording_prompts.h"
#include "ui/about_dialog.h"
#include "ui/compressor_chooser.h"
#include "ui/folder_picker.h"
#include "ui/list_player.h"
#include "ui/main_dialog.h"
#include "ui/option_memory.h"
#include "ui/render_dialog.h"
#include "ui/translations.h"
#include "ui/video_option_dialog.h"
#include "video/video_source.h"

namespace {

QPalette darkPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(37, 37, 38));
    dark.setColor(QPalette::WindowText, QColor(220, 220, 220));
    dark.setColor(QPalette::Base, QColor(24, 26, 31));
    dark.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
    dark.setColor(QPalette::Text, QColor(220, 220, 220));
    dark.setColor(QPalette::Button, QColor(50, 50, 52));
    dark.setColor(QPalette::ButtonText, QColor(220, 220, 220));
    dark.setColor(QPalette::Highlight, QColor(38, 79, 120));
    dark.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    dark.setColor(QPalette::PlaceholderText, QColor(140, 140, 140));
    dark.setColor(QPalette::Light, QColor(70, 70, 72));
    dark.setColor(QPalette::Mid, QColor(45, 45, 47));
    dark.setColor(QPalette::Dark, QColor(20, 20, 20));
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        dark.setColor(QPalette::Disabled, role, QColor(120, 120, 120));
    }
    return dark;
}

// Lets the window settle (layouts, a file view's folder read on its thread) for a moment.
void settle(int milliseconds = 200) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

void save(QWidget& window, const QString& folder, const QString& name) {
    settle();
    ASSERT_TRUE(window.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")))
        << name.toStdString();
    std::printf("screenshots: %s/%s.png\n", qPrintable(folder), qPrintable(name));
}

// The list's files: the named folder's pictures and videos in natural order, or six pictures
// of the test fixtures.
QStringList inputs(const listtest::TempDir& dir) {
    QStringList paths;
    const QString given = qEnvironmentVariable("TESSALINE_SCREENSHOT_INPUTS");
    if (!given.isEmpty()) {
        QCollator natural;
        natural.setNumericMode(true);
        QStringList names = QDir(given).entryList(QDir::Files);
        std::sort(names.begin(), names.end(), natural);
        for (const QString& name : names) paths << QDir(given).filePath(name);
        return paths;
    }
    for (int i = 0; i < 6; ++i) {
        const std::string path = dir.file("picture" + std::to_string(i) + ".bmp");
        listtest::writeFile(path, listtest::bmp24(96 + 8 * i, 72));
        paths << QString::fromStdString(path);
    }
    return paths;
}

// The options dialog as Convert Now opens it for the window's list.
void presetOptions(CVideoOptionDialog& options, const CPictureList& list) {
    options.SetPictureList(&list);
    const PictureEntry* first = list.GetEntry(0);
    const OptionMemory memory = LoadOptionMemory();
    options.SetSettings(PresetSettings(memory, static_cast<unsigned>(first->nWidth),
                                       static_cast<unsigned>(first->nHeight)));
    options.SetTypeMemory(memory);
}

// The render dialog halfway through a GIF of the window's list, with its time left.
void renderHalfway(CMainDialog& window, const listtest::TempDir& dir, const QString& folder,
                   const QString& name) {
    CRenderDialog render(&window);
    const std::string gif = dir.file("sunset.gif");
    render.SetSettings(gif, 320, 240, window.GetPictureList(), 12.0f, OutputType::Gif);
    render.SetGifColors(GifColors::Best);
    const int entries = window.GetPictureList().GetEntryCount();
    QObject::connect(&render, &CRenderDialog::frameRendered, [&](int entry, int) {
        QThread::msleep(60);  // a render slow enough to show its estimate
        if (entry == entries / 2) save(render, folder, name);
    });
    render.exec();
}

// The main window enlarged, with the list filled and a row in its middle selected (with a
// video, one of its frames), and the options dialog as it opens.
void shootMainAndOptions(const QString& folder, const QString& name, const QStringList& paths,
                         const listtest::TempDir* renderIn = nullptr) {
    CMainDialog window;
    window.resize(900, 640);
    window.show();
    window.AddPaths(paths);
    settle();
    const int rows = window.GetListControl()->model()->rowCount();
    window.GetListControl()->scrollToTop();
    window.GetListControl()->selectRow(std::min(rows - 1, 8));
    settle(1000);  // the video frames' thumbnails, made on their thread
    save(window, folder, name);
    CVideoOptionDialog options;
    presetOptions(options, window.GetPictureList());
    options.show();
    save(options, folder, name + QStringLiteral("-options"));
    if (renderIn) renderHalfway(window, *renderIn, folder, name + QStringLiteral("-render"));
}

}  // namespace

TEST(Screenshots, EveryWindowTheDarkSchemeAndGerman) {
    const QString out = qEnvironmentVariable("TESSALINE_SCREENSHOTS");
    if (out.isEmpty()) GTEST_SKIP() << "TESSALINE_SCREENSHOTS is not set";
    QDir().mkpath(out);
    RemoveTranslations();
    listtest::TempDir dir;
    const QStringList paths = inputs(dir);
    RecordingPrompts prompts;
    VideoSourceCache videos;
    SetAppVideoSourceCache(&videos);
    const QString platformStyle = QApplication::style()->name();
    const QPalette platformPalette = QApplication::palette();

    // Every window, in English under the platform's style.
    {
        CMainDialog window;
        window.resize(900, 640);
        window.show();
        window.AddPaths(paths);
        settle();
        const int rows = window.GetListControl()->model()->rowCount();
        // The video's third frame, when there is a video after the six pictures.
        window.GetListControl()->scrollToTop();
        window.GetListControl()->selectRow(std::min(rows - 1, 8));
        settle(1000);
        save(window, out, QStringLiteral("main-window"));

        // Playing the list from that row, a second on, by a stepped clock: the same frame at
        // every run.
        {
            CListPlayer* player = window.GetPlayer();
            std::chrono::nanoseconds now{0};
            player->SetClock([&now] { return now; });
            player->Play(std::min(rows - 1, 8));
            for (int step = 0; step <= 100; ++step) {
                while (!player->NextFrameReady())
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                player->Tick();
                now += std::chrono::milliseconds(10);
            }
            save(window, out, QStringLiteral("playing"));
            player->Stop();
        }

        // The options dialog for each kind of output, with an output path typed.
        const struct {
            OutputType type;
            const char* name;
        } kinds[] = {
            {OutputType::Avi, "options"},
            {OutputType::Gif, "options-animation"},
            {OutputType::Mp4, "options-movie"},
            {OutputType::JpgSequence, "options-sequence"},
        };
        for (const auto& kind : kinds) {
            CVideoOptionDialog options;
            presetOptions(options, window.GetPictureList());
            options.show();
            options.TypeButton(kind.type)->click();
            if (kind.type == OutputType::Gif) options.ColorsBox()->setCurrentIndex(1);
            options.PathEdit()->setText(QDir::home().filePath(QStringLiteral("Videos/sunset")));
            save(options, out, QString::fromLatin1(kind.name));
        }

        renderHalfway(window, dir, out, QStringLiteral("render"));
    }
    {
        CAboutDialog about;
        about.show();
        save(about, out, QStringLiteral("about"));
    }
    {
        // The folder picker as "Add Dir" opens it, in a folder with a few folders.
        const QString root = QString::fromStdString(dir.file("pictures"));
        for (const char* sub : {"holiday", "garden", "scans", "sunset"})
            QDir().mkpath(root + QLatin1Char('/') + QString::fromLatin1(sub));
        CFolderPicker picker;
        picker.m_strCaption = QStringLiteral("Add image files");
        picker.m_strTitle = QStringLiteral("Choose a directory to add image files");
        picker.m_strInitial = root;
        FolderPickerDialog dialog(picker, nullptr);
        dialog.resize(640, 420);
        dialog.show();
        settle(500);
        dialog.enterFolder(root);
        save(dialog, out, QStringLiteral("folder-picker"));
    }
    {
        // The AVI's compressor chooser with a codec that has a quality and key frames.
        CCompressorChooser chooser(AvailableAviCodecs());
        chooser.show();
        for (int row = 0; row < chooser.CodecList()->count(); ++row)
            if (chooser.CodecList()->item(row)->text().contains(QStringLiteral("(mpeg4)")))
                chooser.CodecList()->setCurrentRow(row);
        save(chooser, out, QStringLiteral("chooser"));
    }

    // The dark scheme: Fusion with a dark palette.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(darkPalette());
    shootMainAndOptions(out, QStringLiteral("dark-scheme"), paths);
    QApplication::setPalette(platformPalette);

    // German, as a German locale chooses it.
    QApplication::setStyle(QStyleFactory::create(platformStyle));
    InstallTranslations(QLocale(QLocale::German, QLocale::Germany));
    shootMainAndOptions(out, QStringLiteral("german"), paths, &dir);
    {
        CAboutDialog about;
        about.show();
        save(about, out, QStringLiteral("german-about"));
    }
    RemoveTranslations();
    SetAppVideoSourceCache(nullptr);
}
