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
#include <map>
#include <vector>

#include "convert/render_fixtures.h"
#include "list/picture_list.h"
#include "ui/compressor_chooser.h"
#include "ui/recording_prompts.h"
#include "ui/video_option_dialog.h"
#include "video/video_source.h"

namespace {

namespace fs = std::filesystem;

// Runs `act` on the modal dialog once it is up.
void whenModal(std::function<void(QWidget*)> act) {
    QTimer::singleShot(0, [act] { act(QApplication::activeModalWidget()); });
}

// Every file under `folder` with its bytes: what a refused conversion must leave as it was.
std::map<std::string, std::vector<uint8_t>> snapshot(const fs::path& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const fs::path relative = fs::relative(item.path(), folder);
        files[relative.string()] = item.is_regular_file() && !item.is_symlink()
                                       ? render_fixtures::readFile(item.path())
                                       : std::vector<uint8_t>{};
    }
    return files;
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

// An output that is one of the inputs is refused by OK before anything is written: the
// options dialog says so, stays open with the output field focused and as typed, and neither
// the compressor chooser nor the render runs.
TEST(ConvertFlow, RefusesAnOutputThatIsOneOfTheInputs) {
    render_fixtures::ScratchDir scratch;
    ASSERT_TRUE(render_fixtures::makeFixtures(scratch.path()));
    ASSERT_EQ(render_fixtures::runCommand(
                  "ffmpeg -nostdin -v error -f lavfi -i color=c=blue:s=16x8:r=5 -frames:v 3 "
                  "-c:v mjpeg " +
                  render_fixtures::shellQuote(scratch.file("clip.avi")))
                  .status,
              0);
    // A folder of pictures named as a JPEG sequence names its own.
    const fs::path seq = scratch.path() / "seq";
    fs::create_directory(seq);
    fs::copy_file(scratch.file("photo.jpg"), seq / "render000.jpg");
    fs::copy_file(scratch.file("photo.jpg"), seq / "render001.jpg");
    fs::create_symlink(scratch.file("anim.gif"), scratch.file("link.gif"));
    VideoSourceCache cache;
    SetAppVideoSourceCache(&cache);

    struct Case {
        const char* what;
        std::vector<std::string> inputs;  // in the scratch folder
        OutputType type;
        std::string typed;     // the output field as typed
        const char* clashing;  // the input named in the message
    };
    const Case cases[] = {
        {"an animation named as its input",
         {"quad.bmp", "anim.gif"},
         OutputType::Gif,
         scratch.file("anim.gif"),
         "anim.gif"},
        {"the extension the correction adds makes the input's name",
         {"anim.gif"},
         OutputType::Gif,
         scratch.file("anim"),
         "anim.gif"},
        {"a link to the input",
         {"anim.gif"},
         OutputType::Gif,
         scratch.file("link.gif"),
         "anim.gif"},
        {"a movie as its own output",
         {"photo.jpg", "clip.avi"},
         OutputType::Avi,
         scratch.file("clip"),
         "clip.avi"},
        {"a sequence whose second picture is an input",
         {"photo.jpg", "seq/render001.jpg"},
         OutputType::JpgSequence,
         (seq.string() + ".jpg"),
         "render001.jpg"},
    };
    QWidget mainWindow;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPictureList list;
        for (const std::string& input : c.inputs) {
            ASSERT_GT(list.AddFile(scratch.file(input).c_str()), 0) << input;
        }
        const auto before = snapshot(scratch.path());
        RecordingPrompts prompts;
        bool stayedOpen = false;
        whenModal([&](QWidget* modal) {
            auto* options = qobject_cast<CVideoOptionDialog*>(modal);
            if (!options) {
                if (modal) modal->close();
                return;
            }
            options->TypeButton(c.type)->setChecked(true);
            options->PathEdit()->setText(QString::fromStdString(c.typed));
            options->WidthEdit()->setText("8");
            options->HeightEdit()->setText("6");
            options->OkButton()->click();
            stayedOpen = options->isVisible();
            EXPECT_EQ(options->focusWidget(), options->PathEdit());
            EXPECT_EQ(options->PathEdit()->text(), QString::fromStdString(c.typed));
            EXPECT_EQ(options->WidthEdit()->text(), "8");
            options->CancelButton()->click();
        });
        RunConvertNow(&mainWindow, list);
        EXPECT_TRUE(stayedOpen);
        ASSERT_EQ(prompts.messages.size(), 1u);
        const QString& said = prompts.messages[0].text;
        EXPECT_TRUE(said.contains("is the input")) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.clashing))) << said.toStdString();
        EXPECT_TRUE(said.contains("nothing was written")) << said.toStdString();
        EXPECT_EQ(prompts.chooserRuns, 0);
        EXPECT_TRUE(prompts.opened.empty());
        EXPECT_EQ(snapshot(scratch.path()), before);
    }

    // The same output for another list goes through.
    CPictureList other;
    ASSERT_EQ(other.AddFile(scratch.file("photo.jpg").c_str()), 1);
    RecordingPrompts prompts;
    whenModal([&](QWidget* modal) {
        auto* options = qobject_cast<CVideoOptionDialog*>(modal);
        if (!options) {
            if (modal) modal->close();
            return;
        }
        options->TypeButton(OutputType::JpgSequence)->setChecked(true);
        options->PathEdit()->setText(QString::fromStdString(seq.string()));
        options->OkButton()->click();
    });
    RunConvertNow(&mainWindow, other);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(prompts.opened, std::vector<QString>{QString::fromStdString(seq.string())});
    SetAppVideoSourceCache(nullptr);
}
