// From "Convert Now" to the opened output: the start flow with its real dialogs, and the
// compressor chooser.
#include "ui/convert_flow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "convert/render_fixtures.h"
#include "list/picture_list.h"
#include "ui/compressor_chooser.h"
#include "ui/recording_prompts.h"
#include "ui/video_option_dialog.h"

namespace {

namespace fs = std::filesystem;

// Runs `act` on the modal dialog once it is up.
void whenModal(std::function<void(QWidget*)> act) {
    QTimer::singleShot(0, [act] { act(QApplication::activeModalWidget()); });
}

}  // namespace

TEST(ConvertFlow, FromConvertNowToTheOpenedOutput) {
    render_fixtures::ScratchDir scratch;
    ASSERT_TRUE(render_fixtures::makeFixtures(scratch.path()));
    QWidget mainWindow;

    // An empty list: no dialog at all.
    {
        RecordingPrompts prompts;
        CPictureList empty;
        bool sawDialog = false;
        QTimer guard;
        guard.setInterval(0);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                sawDialog = true;
                modal->close();
            }
        });
        guard.start();
        RunConvertNow(&mainWindow, empty);
        EXPECT_FALSE(sawDialog);
    }

    CPictureList list;
    ASSERT_EQ(list.AddFile(scratch.file("quad.bmp").c_str()), 1);  // 4 x 2
    ASSERT_EQ(list.AddFile(scratch.file("photo.jpg").c_str()), 1);

    // Cancel in the options dialog ends the flow.
    {
        RecordingPrompts prompts;
        bool sawOptions = false;
        whenModal([&](QWidget* modal) {
            auto* options = qobject_cast<CVideoOptionDialog*>(modal);
            sawOptions = options != nullptr;
            if (options)
                options->CancelButton()->click();
            else if (modal)
                modal->close();
        });
        RunConvertNow(&mainWindow, list);
        EXPECT_TRUE(sawOptions);
        EXPECT_TRUE(prompts.opened.empty());
        EXPECT_EQ(prompts.chooserRuns, 0);
    }

    // OK: the render runs with the entered settings, and the folder is opened.
    {
        RecordingPrompts prompts;
        const std::string folder = scratch.file("frames.bmp");
        whenModal([&](QWidget* modal) {
            auto* options = qobject_cast<CVideoOptionDialog*>(modal);
            if (!options) {
                if (modal) modal->close();
                return;
            }
            // Preset with the first entry's size.
            EXPECT_EQ(options->WidthEdit()->text(), "4");
            EXPECT_EQ(options->HeightEdit()->text(), "2");
            options->TypeButton(OutputType::BmpSequence)->setChecked(true);
            options->PathEdit()->setText(QString::fromStdString(folder));
            options->WidthEdit()->setText("7");
            options->OkButton()->click();
        });
        RunConvertNow(&mainWindow, list);
        const std::string corrected = scratch.file("frames");
        EXPECT_EQ(prompts.opened, std::vector<QString>{QString::fromStdString(corrected)});
        EXPECT_TRUE(fs::exists(fs::path(corrected) / "render000.bmp"));
        EXPECT_TRUE(fs::exists(fs::path(corrected) / "render001.bmp"));
        const auto frames =
            render_fixtures::decodeWithPil(fs::path(corrected) / "render001.bmp", scratch.path());
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].width, 7);
        EXPECT_EQ(frames[0].height, 2);
    }
}

TEST(CompressorChooser, OffersTheCodecsWithTheirSettings) {
    const std::vector<AviCodecChoice> codecs = AvailableAviCodecs();
    ASSERT_GE(codecs.size(), 2u);
    CCompressorChooser chooser(codecs);
    ASSERT_EQ(chooser.CodecList()->count(), static_cast<int>(codecs.size()));
    EXPECT_EQ(chooser.CodecList()->currentRow(), 0);
    EXPECT_TRUE(chooser.CodecList()->item(0)->text().contains("uncompressed"));
    EXPECT_EQ(chooser.GetChoice().codec, "uncompressed");
    EXPECT_EQ(chooser.GetChoice().quality, -1);
    EXPECT_EQ(chooser.GetChoice().keyInterval, -1);

    for (size_t row = 0; row < codecs.size(); ++row) {
        const AviCodecChoice& codec = codecs[row];
        SCOPED_TRACE(codec.name);
        chooser.CodecList()->setCurrentRow(static_cast<int>(row));
        EXPECT_TRUE(chooser.CodecList()
                        ->item(static_cast<int>(row))
                        ->text()
                        .startsWith(QString::fromStdString(codec.description)));
        EXPECT_EQ(chooser.QualitySlider()->isEnabled(), codec.defaultQuality >= 0);
        EXPECT_EQ(chooser.KeyIntervalBox()->isEnabled(), codec.defaultKeyInterval >= 0);
        const CompressorChoice offered = chooser.GetChoice();
        EXPECT_EQ(offered.codec, codec.name);
        EXPECT_EQ(offered.quality, codec.defaultQuality);
        EXPECT_EQ(offered.keyInterval, codec.defaultKeyInterval);
    }
    // A preset comes back as it went in, where the codec has the setting.
    chooser.SetChoice({"mjpeg", 30, 12});
    EXPECT_EQ(chooser.GetChoice().codec, "mjpeg");
    EXPECT_EQ(chooser.GetChoice().quality, 30);
    EXPECT_EQ(chooser.GetChoice().keyInterval, -1);  // every MJPEG frame is a key frame
}

TEST(CompressorChooser, TheRealDialogAnswersOkAndCancel) {
    Prompts real;
    CompressorChoice choice{"uncompressed", -1, -1};
    whenModal([](QWidget* modal) {
        auto* chooser = qobject_cast<CCompressorChooser*>(modal);
        ASSERT_NE(chooser, nullptr);
        const auto items = chooser->CodecList()->findItems("(mjpeg)", Qt::MatchEndsWith);
        ASSERT_EQ(items.size(), 1);
        chooser->CodecList()->setCurrentItem(items[0]);
        chooser->QualitySlider()->setValue(55);
        chooser->Buttons()->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_TRUE(real.ChooseCompressor(nullptr, choice));
    EXPECT_EQ(choice.codec, "mjpeg");
    EXPECT_EQ(choice.quality, 55);

    whenModal([](QWidget* modal) {
        auto* chooser = qobject_cast<CCompressorChooser*>(modal);
        ASSERT_NE(chooser, nullptr);
        // Preset with the earlier choice.
        EXPECT_EQ(chooser->GetChoice().codec, "mjpeg");
        EXPECT_EQ(chooser->GetChoice().quality, 55);
        chooser->Buttons()->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_FALSE(real.ChooseCompressor(nullptr, choice));
    EXPECT_EQ(choice.codec, "mjpeg");
}
