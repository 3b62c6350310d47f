// SPDX-License-Identifier: GPL-2.0-or-later
// The options dialog's resize: each type shows its own until another is chosen, the choice
// reaches the settings and comes back with the type the next time.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "support/temp_dir.h"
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
