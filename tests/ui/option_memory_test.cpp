// SPDX-License-Identifier: GPL-2.0-or-later
// What the program remembers, through a restart: the main window's place, size and
// maximised state, and the options dialog's choices with the type each was made for.
#include "ui/option_memory.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <functional>

#include "convert/render_fixtures.h"
#include "list/picture_list.h"
#include "scratch_settings.h"
#include "ui/convert_flow.h"
#include "ui/main_dialog.h"
#include "ui/recording_prompts.h"
#include "ui/video_option_dialog.h"

namespace {

// Runs Convert Now on `list` and hands the options dialog, once it is up, to `act`.
void withOptionsDialog(QWidget& mainWindow, CPictureList& list,
                       const std::function<void(CVideoOptionDialog&)>& act) {
    QTimer::singleShot(0, [&act] {
        auto* options = qobject_cast<CVideoOptionDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(options, nullptr);
        act(*options);
        if (options->isVisible()) options->CancelButton()->click();
    });
    RunConvertNow(&mainWindow, list);
}

OutputType checkedType(const CVideoOptionDialog& options) {
    for (int t = 0; t < kOutputTypeCount; ++t) {
        if (options.TypeButton(static_cast<OutputType>(t))->isChecked())
            return static_cast<OutputType>(t);
    }
    return OutputType::Avi;
}

}  // namespace

TEST(OptionMemory, EveryRememberedValueSurvivesARestart) {
    ScratchSettings settingsFile;
    render_fixtures::ScratchDir scratch;
    ASSERT_TRUE(render_fixtures::makeFixtures(scratch.path()));
    const QString out = QString::fromStdString(scratch.path().string());

    // The window: its size and place, then its maximised state.
    QRect placed;
    {
        CMainDialog window;
        window.RestoreWindowState();  // nothing remembered: as laid out
        window.show();
        EXPECT_EQ(window.size(), window.minimumSize());
        window.setGeometry(QRect(QPoint(40, 30), window.minimumSize() + QSize(211, 97)));
        placed = window.geometry();
        window.reject();
    }
    {
        CMainDialog window;
        window.RestoreWindowState();
        window.show();
        EXPECT_EQ(window.geometry(), placed);
        EXPECT_FALSE(window.isMaximized());
        window.showMaximized();
        window.reject();
    }
    {
        CMainDialog window;
        window.RestoreWindowState();
        window.show();
        EXPECT_TRUE(window.isMaximized());
        window.showNormal();
        window.reject();
    }
    {
        // A window that was not asked to remember leaves the memory alone.
        CMainDialog window;
        window.show();
        window.showMaximized();
        window.reject();
    }
    {
        CMainDialog window;
        window.RestoreWindowState();
        window.show();
        EXPECT_FALSE(window.isMaximized());
        EXPECT_EQ(window.size(), placed.size());
    }

    // The options, each with the type it was chosen for.
    QWidget mainWindow;
    CPictureList list;
    ASSERT_EQ(list.AddFile(scratch.file("quad.bmp").c_str()), 1);
    const auto convert = [&](OutputType type, const QString& path,
                             const std::function<void(CVideoOptionDialog&)>& more) {
        RecordingPrompts prompts;
        prompts.messageAnswers.push_back(QMessageBox::Yes);  // to replace an earlier output
        withOptionsDialog(mainWindow, list, [&](CVideoOptionDialog& options) {
            options.TypeButton(type)->setChecked(true);
            options.PathEdit()->setText(path);
            more(options);
            options.OkButton()->click();
            EXPECT_FALSE(options.isVisible());
        });
        EXPECT_EQ(prompts.opened.size(), 1u);
    };
    convert(OutputType::Gif, out + "/anim-best", [](CVideoOptionDialog& options) {
        options.ColorsBox()->setCurrentIndex(1);  // "Best for these pictures"
        options.LossyBox()->setValue(30);
    });
    convert(OutputType::Mp4, out + "/clip",
            [](CVideoOptionDialog& options) { options.QualityBox()->setValue(40); });
    convert(OutputType::WebP, out + "/still",
            [](CVideoOptionDialog& options) { options.QualityBox()->setValue(77); });

    // A restart: the dialog opens with the last type and its own output; each type switched
    // to shows its own output, quality and colours.
    RecordingPrompts prompts;
    withOptionsDialog(mainWindow, list, [&](CVideoOptionDialog& options) {
        EXPECT_EQ(checkedType(options), OutputType::WebP);
        EXPECT_EQ(options.PathEdit()->text(), out + "/still.webp");
        EXPECT_EQ(options.QualityBox()->value(), 77);
        options.TypeButton(OutputType::Mp4)->setChecked(true);
        EXPECT_EQ(options.PathEdit()->text(), out + "/clip.mp4");
        EXPECT_EQ(options.QualityBox()->value(), 40);
        options.TypeButton(OutputType::Gif)->setChecked(true);
        EXPECT_EQ(options.PathEdit()->text(), out + "/anim-best.gif");
        EXPECT_EQ(options.ColorsBox()->currentIndex(), 1);
        EXPECT_EQ(options.LossyBox()->value(), 30);
        // A type never used shows the folder; a path typed by hand stays when switching.
        options.TypeButton(OutputType::Avi)->setChecked(true);
        EXPECT_EQ(options.PathEdit()->text(), out + "/anim-best.gif");
        options.PathEdit()->setText(out + "/typed");
        options.TypeButton(OutputType::Mp4)->setChecked(true);
        EXPECT_EQ(options.PathEdit()->text(), out + "/typed");
    });
    // The GIF's colours come back when the GIF is the last type.
    convert(OutputType::Gif, out + "/anim-best.gif", [](CVideoOptionDialog&) {});
    withOptionsDialog(mainWindow, list, [&](CVideoOptionDialog& options) {
        EXPECT_EQ(checkedType(options), OutputType::Gif);
        EXPECT_EQ(options.ColorsBox()->currentIndex(), 1);
        EXPECT_EQ(options.LossyBox()->value(), 30);
    });
}
