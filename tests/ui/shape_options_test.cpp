// SPDX-License-Identifier: GPL-2.0-or-later
// The options dialog's resize, fit and background: each type shows its own until another is
// chosen, the choice reaches the settings and comes back with the type the next time; "Keep
// shape" links the sides in the first picture's shape, and a switch to a type that takes less
// brings the size within it; the desktop and the command line make the same frames.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <functional>

#include "imaging/ximage.h"
#include "list/picture_list.h"
#include "support/command.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "ui/convert_flow.h"
#include "ui/option_memory.h"
#include "ui/recording_prompts.h"
#include "ui/scratch_settings.h"
#include "ui/video_option_dialog.h"

namespace {

void fill(CVideoOptionDialog& dialog, OutputType type, const std::string& path) {
    dialog.TypeButton(type)->setChecked(true);
    dialog.PathEdit()->setText(QString::fromStdString(path));
    dialog.RateEdit()->setText(QStringLiteral("15"));
    dialog.WidthEdit()->setText(QStringLiteral("320"));
    dialog.HeightEdit()->setText(QStringLiteral("240"));
}

// What typing does: the field cleared and the text keyed in (textEdited, as a user's).
void type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// A red picture with a white disc in the middle.
CxImage discPicture(long w, long h) {
    CxImage img;
    img.Create(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 24);
    const double r = 0.2 * static_cast<double>(std::min(w, h));
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x)
            img.SetPixelColor(x, y,
                              std::hypot(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0) < r
                                  ? MakeRgb(255, 255, 255)
                                  : MakeRgb(255, 0, 0));
    return img;
}

}  // namespace

TEST(ShapeOptions, EachTypeShowsItsOwnResizeUntilAnotherIsChosen) {
    RecordingPrompts prompts;
    ScratchSettings settings;
    CVideoOptionDialog dialog;
    QComboBox* scale = dialog.ScaleBox();
    ASSERT_EQ(scale->count(), 2);
    EXPECT_EQ(scale->itemText(0), "Sharp pixels");
    EXPECT_EQ(scale->itemText(1), "Smooth");
    for (int t = 0; t < kOutputTypeCount; ++t) {
        const OutputType type = static_cast<OutputType>(t);
        dialog.TypeButton(type)->setChecked(true);
        EXPECT_EQ(scale->currentIndex(), t < kClassicOutputTypeCount ? 0 : 1)
            << OutputTypeName(type);
    }

    // Smooth chosen for a GIF reaches the settings and is remembered with it.
    testsupport::TempDir scratch;
    fill(dialog, OutputType::Gif, (scratch.path() / "anim").string());
    scale->setCurrentIndex(1);
    dialog.OkButton()->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_TRUE(dialog.GetSettings().scale);
    EXPECT_EQ(*dialog.GetSettings().scale, imaging::ScaleFilter::Smooth);
    EXPECT_EQ(FrameShapeOf(dialog.GetSettings()).filter, imaging::ScaleFilter::Smooth);
    RememberOptions(dialog.GetSettings(), 640, 480);

    CVideoOptionDialog again;
    again.SetSettings(PresetSettings(LoadOptionMemory(), 640, 480));
    EXPECT_TRUE(again.TypeButton(OutputType::Gif)->isChecked());
    EXPECT_EQ(again.ScaleBox()->currentIndex(), 1);
    // Another type shows its own again.
    again.TypeButton(OutputType::Avi)->setChecked(true);
    EXPECT_EQ(again.ScaleBox()->currentIndex(), 0);
    again.TypeButton(OutputType::Gif)->setChecked(true);
    EXPECT_EQ(again.ScaleBox()->currentIndex(), 1);
}

TEST(ShapeOptions, KeepShapeLinksTheSidesInTheFirstPicturesShape) {
    RecordingPrompts prompts;
    ScratchSettings settings;
    CVideoOptionDialog dialog;
    QCheckBox* keep = dialog.KeepShapeBox();
    EXPECT_EQ(keep->text(), "&Keep shape");
    // No picture's shape known: nothing to keep.
    EXPECT_FALSE(keep->isEnabled());
    EXPECT_FALSE(keep->isChecked());
    dialog.SetPictureShape(0, 480);
    EXPECT_FALSE(keep->isEnabled());

    dialog.TypeButton(OutputType::Mp4)->setChecked(true);
    dialog.SetPictureShape(4000, 3000);
    EXPECT_TRUE(keep->isEnabled());
    EXPECT_TRUE(keep->isChecked());
    // Being told the shape leaves the preset as it is.
    dialog.WidthEdit()->setText("320");
    dialog.HeightEdit()->setText("320");
    dialog.SetPictureShape(4000, 3000);
    EXPECT_EQ(dialog.HeightEdit()->text(), "320");

    struct Case {
        unsigned pictureWidth, pictureHeight;
        bool width;  // the width typed, else the height
        const char* typed;
        const char* follows;
    };
    const Case cases[] = {
        {4000, 3000, true, "1000", "750"}, {4000, 3000, false, "249", "332"},
        {3000, 4000, true, "333", "444"},  {1, 10000, true, "7", "70000"},  // beyond: OK says so
        {10000, 1, true, "7", "1"},        {301, 199, false, "100", "151"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.pictureWidth << " x " << c.pictureHeight << " " << c.typed);
        dialog.SetPictureShape(c.pictureWidth, c.pictureHeight);
        type(c.width ? dialog.WidthEdit() : dialog.HeightEdit(), c.typed);
        EXPECT_EQ((c.width ? dialog.HeightEdit() : dialog.WidthEdit())->text(), c.follows);
    }
    // What is not a number leaves the other side alone.
    type(dialog.WidthEdit(), "abc");
    EXPECT_EQ(dialog.HeightEdit()->text(), "100");
    // Unlinked, each side is its own; linked again, the height follows the width.
    keep->setChecked(false);
    type(dialog.WidthEdit(), "640");
    EXPECT_EQ(dialog.HeightEdit()->text(), "100");
    dialog.SetPictureShape(4000, 3000);
    keep->setChecked(false);
    keep->setChecked(true);
    EXPECT_EQ(dialog.HeightEdit()->text(), "480");
    EXPECT_TRUE(prompts.messages.empty());
}

TEST(ShapeOptions, ASizeBeyondTheNewTypeIsBroughtWithinItInOneMessage) {
    RecordingPrompts prompts;
    ScratchSettings settings;
    testsupport::TempDir scratch;
    CVideoOptionDialog dialog;
    dialog.SetPictureShape(4000, 3000);
    dialog.TypeButton(OutputType::Mp4)->setChecked(true);
    dialog.PathEdit()->setText(QString::fromStdString((scratch.path() / "anim").string()));
    dialog.WidthEdit()->setText("4000");
    dialog.HeightEdit()->setText("3000");
    dialog.TypeButton(OutputType::Gif)->setChecked(true);
    EXPECT_EQ(dialog.WidthEdit()->text(), "1000");
    EXPECT_EQ(dialog.HeightEdit()->text(), "750");
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text,
              "Gif Animation takes frames of at most 1000 × 1000 pixels: the frame size 4000 × "
              "3000 is now 1000 × 750, the same shape.");
    // A type that takes the size typed has it back, and nothing is said.
    dialog.TypeButton(OutputType::WebM)->setChecked(true);
    EXPECT_EQ(dialog.WidthEdit()->text(), "4000");
    EXPECT_EQ(dialog.HeightEdit()->text(), "3000");
    EXPECT_EQ(prompts.messages.size(), 1u);
    dialog.TypeButton(OutputType::Gif)->setChecked(true);
    EXPECT_EQ(prompts.messages.size(), 2u);
    // Within it already: nothing changes, nothing is said; icons take less again.
    dialog.TypeButton(OutputType::Avi)->setChecked(true);
    EXPECT_EQ(dialog.WidthEdit()->text(), "1000");
    EXPECT_EQ(prompts.messages.size(), 2u);
    dialog.TypeButton(OutputType::IcoSequence)->setChecked(true);
    EXPECT_EQ(dialog.WidthEdit()->text(), "255");
    EXPECT_EQ(dialog.HeightEdit()->text(), "191");
    EXPECT_EQ(prompts.messages.size(), 3u);
    // A portrait size keeps its shape too, and OK takes it at once.
    dialog.TypeButton(OutputType::WebP)->setChecked(true);
    dialog.WidthEdit()->setText("1201");
    dialog.HeightEdit()->setText("4096");
    dialog.TypeButton(OutputType::Gif)->setChecked(true);
    EXPECT_EQ(dialog.WidthEdit()->text(), "293");
    EXPECT_EQ(dialog.HeightEdit()->text(), "1000");
    EXPECT_EQ(prompts.messages.size(), 4u);
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(prompts.messages.size(), 4u);
}

TEST(ShapeOptions, FitAndBackgroundAreTheTypesOwnAndRemembered) {
    RecordingPrompts prompts;
    ScratchSettings settings;
    testsupport::TempDir scratch;
    CVideoOptionDialog dialog;
    QComboBox* fit = dialog.FitBox();
    ASSERT_EQ(fit->count(), 3);
    EXPECT_EQ(fit->itemText(0), "Stretch");
    EXPECT_EQ(fit->itemText(1), "Fit inside");
    EXPECT_EQ(fit->itemText(2), "Fill");
    EXPECT_EQ(fit->currentIndex(), 0);
    QLineEdit* background = dialog.BackgroundEdit();
    EXPECT_EQ(background->text(), "");
    EXPECT_EQ(background->placeholderText(), "default");

    // A colour that is none is refused, the dialog left open with the focus on it.
    fill(dialog, OutputType::BmpSequence, (scratch.path() / "frames").string());
    dialog.show();
    fit->setCurrentIndex(1);
    background->setText("reddish");
    dialog.OkButton()->click();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text,
              "Please enter a background colour as #rrggbb, #rrggbbaa, transparent, black, "
              "white or gray, or leave it empty.");
    EXPECT_EQ(dialog.focusWidget(), background);
    EXPECT_EQ(background->text(), "reddish");

    background->setText(" #00FF00 ");
    dialog.OkButton()->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetSettings().fit, imaging::Fit::Contain);
    ASSERT_TRUE(dialog.GetSettings().background);
    EXPECT_TRUE(*dialog.GetSettings().background == (imaging::Rgba{0, 255, 0, 255}));
    EXPECT_EQ(background->text(), "#00ff00");
    RememberOptions(dialog.GetSettings(), 640, 480);
    // The GIF after it: filled, no background of its own.
    CVideoOptionDialog gif;
    fill(gif, OutputType::Gif, (scratch.path() / "anim").string());
    gif.FitBox()->setCurrentIndex(2);
    gif.OkButton()->click();
    ASSERT_EQ(gif.result(), QDialog::Accepted);
    EXPECT_FALSE(gif.GetSettings().background);
    RememberOptions(gif.GetSettings(), 640, 480);

    // Each comes back with its type: the last one's preset, the other's on switching.
    const OptionMemory memory = LoadOptionMemory();
    CVideoOptionDialog again;
    again.SetSettings(PresetSettings(memory, 640, 480));
    again.SetTypeMemory(memory);
    EXPECT_TRUE(again.TypeButton(OutputType::Gif)->isChecked());
    EXPECT_EQ(again.FitBox()->currentIndex(), 2);
    EXPECT_EQ(again.BackgroundEdit()->text(), "");
    again.TypeButton(OutputType::BmpSequence)->setChecked(true);
    EXPECT_EQ(again.FitBox()->currentIndex(), 1);
    EXPECT_EQ(again.BackgroundEdit()->text(), "#00ff00");
    again.TypeButton(OutputType::Mp4)->setChecked(true);  // never used: stretched
    EXPECT_EQ(again.FitBox()->currentIndex(), 0);
    EXPECT_EQ(again.BackgroundEdit()->text(), "");
    again.TypeButton(OutputType::Gif)->setChecked(true);
    EXPECT_EQ(again.FitBox()->currentIndex(), 2);
}

// Convert Now with a fit and a background writes the frames the command line writes.
TEST(ShapeOptions, TheDesktopFitsAsTheCommandLineDoes) {
    namespace fs = std::filesystem;
    RecordingPrompts prompts;
    ScratchSettings settings;
    testsupport::TempDir scratch;
    const std::string portrait = (scratch.path() / "portrait.png").string();
    const std::string landscape = (scratch.path() / "landscape.png").string();
    ASSERT_TRUE(discPicture(30, 41).Save(portrait, static_cast<int>(ImageFormat::Png)));
    ASSERT_TRUE(discPicture(50, 20).Save(landscape, static_cast<int>(ImageFormat::Png)));
    CPictureList list;
    ASSERT_EQ(list.AddFile(portrait.c_str()), 1);
    ASSERT_EQ(list.AddFile(landscape.c_str()), 1);
    const std::string binary = std::string(TESSALINE_BINARY_DIR) + "/app/tessaline-convert";

    struct Case {
        int fit;
        const char* background;
        const char* arguments;
    };
    const Case cases[] = {
        {1, "#0000ff", "--fit contain --background '#0000ff'"},
        {2, "", "--fit cover --scale smooth"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string desk = (scratch.path() / ("desk" + std::to_string(n))).string();
        const std::string command = (scratch.path() / ("cli" + std::to_string(n++))).string();
        QWidget mainWindow;
        QTimer::singleShot(0, [&] {
            auto* options = qobject_cast<CVideoOptionDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(options, nullptr);
            options->TypeButton(OutputType::BmpSequence)->setChecked(true);
            options->PathEdit()->setText(QString::fromStdString(desk));
            // The width alone: the height follows the first picture's shape, as -W alone does.
            EXPECT_TRUE(options->KeepShapeBox()->isChecked());
            type(options->WidthEdit(), "45");
            options->FitBox()->setCurrentIndex(c.fit);
            if (c.fit == 2) options->ScaleBox()->setCurrentIndex(1);
            options->BackgroundEdit()->setText(c.background);
            options->OkButton()->click();
        });
        RunConvertNow(&mainWindow, list);
        ASSERT_EQ(testsupport::runCommand(testsupport::shellQuote(binary) + " -q -t bmp -W 45 " +
                                          c.arguments + " -o " + testsupport::shellQuote(command) +
                                          " " + testsupport::shellQuote(portrait) + " " +
                                          testsupport::shellQuote(landscape))
                      .status,
                  0);
        for (const char* name : {"render000.bmp", "render001.bmp"}) {
            SCOPED_TRACE(name);
            const std::vector<uint8_t> written = testsupport::readFile(fs::path(desk) / name);
            EXPECT_FALSE(written.empty());
            EXPECT_TRUE(written == testsupport::readFile(fs::path(command) / name));
            CxImage frame;
            ASSERT_TRUE(frame.Load((fs::path(desk) / name).string(), 0));
            EXPECT_EQ(frame.GetWidth(), 45);
            EXPECT_EQ(frame.GetHeight(), 62);  // 41 * 45 / 30 = 61.5
        }
    }
}
