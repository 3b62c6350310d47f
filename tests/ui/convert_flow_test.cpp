// SPDX-License-Identifier: GPL-2.0-or-later
// From "Convert Now" to the opened output: the start flow with its real dialogs, and the
// compressor chooser.
#include "ui/convert_flow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "convert/render_fixtures.h"
#include "list/list_fixtures.h"
#include "list/picture_list.h"
#include "scratch_settings.h"
#include "support/files.h"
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

// Runs Convert Now on `list` and hands the options dialog, once it is up, to `act`, which
// ends it.
void withOptionsDialog(QWidget& mainWindow, CPictureList& list,
                       const std::function<void(CVideoOptionDialog&)>& act) {
    whenModal([&act](QWidget* modal) {
        auto* options = qobject_cast<CVideoOptionDialog*>(modal);
        ASSERT_NE(options, nullptr);
        act(*options);
    });
    RunConvertNow(&mainWindow, list);
}

// The type whose button the options dialog has checked.
OutputType checkedType(const CVideoOptionDialog& options) {
    for (int t = 0; t < kOutputTypeCount; ++t) {
        if (options.TypeButton(static_cast<OutputType>(t))->isChecked())
            return static_cast<OutputType>(t);
    }
    ADD_FAILURE() << "no type is checked";
    return OutputType::Avi;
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
    ScratchSettings nothingRemembered;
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
    ScratchSettings nothingRemembered;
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

    // The same output for another list goes through, once the user agrees to replace the
    // picture there.
    CPictureList other;
    ASSERT_EQ(other.AddFile(scratch.file("photo.jpg").c_str()), 1);
    RecordingPrompts prompts;
    prompts.messageAnswers.push_back(QMessageBox::Yes);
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
    EXPECT_EQ(prompts.messageTexts(),
              QStringList{"render000.jpg already exists in the folder " +
                          QString::fromStdString(seq.string()) + ".\nReplace it?"});
    EXPECT_EQ(prompts.opened, std::vector<QString>{QString::fromStdString(seq.string())});
    SetAppVideoSourceCache(nullptr);
}

// The options dialog opens with what was chosen last, as kept on disk: type, rate, folder and
// the AVI compression; the size comes back for a first picture of the same size, else the
// picture's own size brought within the type's limit keeping its shape.
// A typed name of a file that is there: No keeps every file as it was and renders nothing;
// Yes replaces it.
TEST(ConvertFlow, ReplacesAnOutputOnlyWhenTheUserSaysSo) {
    ScratchSettings nothingRemembered;
    render_fixtures::ScratchDir scratch;
    ASSERT_TRUE(render_fixtures::makeFixtures(scratch.path()));
    const std::string out = scratch.file("out.gif");
    testsupport::writeFile(out, std::vector<uint8_t>{'o', 'l', 'd'});
    CPictureList list;
    ASSERT_EQ(list.AddFile(scratch.file("quad.bmp").c_str()), 1);
    QWidget mainWindow;
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "yes" : "no");
        const auto before = snapshot(scratch.path());
        RecordingPrompts prompts;
        prompts.messageAnswers.push_back(answer);
        withOptionsDialog(mainWindow, list, [&](CVideoOptionDialog& options) {
            options.TypeButton(OutputType::Gif)->setChecked(true);
            options.PathEdit()->setText(QString::fromStdString(scratch.file("out")));
            options.OkButton()->click();
            if (options.isVisible()) options.CancelButton()->click();
        });
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].text,
                  QString::fromStdString(out) + " already exists.\nReplace it?");
        if (answer == QMessageBox::No) {
            EXPECT_TRUE(prompts.opened.empty());
            EXPECT_EQ(snapshot(scratch.path()), before);
        } else {
            EXPECT_EQ(prompts.opened, std::vector<QString>{QString::fromStdString(out)});
            const std::vector<uint8_t> gif = render_fixtures::readFile(out);
            ASSERT_GE(gif.size(), 6u);
            EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
        }
    }
}

TEST(ConvertFlow, TheLastOptionsAreRememberedAcrossRuns) {
    ScratchSettings settingsFolder;
    render_fixtures::ScratchDir scratch;
    ASSERT_TRUE(render_fixtures::makeFixtures(scratch.path()));
    testsupport::writeFile(scratch.file("wide.bmp"), listtest::bmp24(1600, 1200));
    QWidget mainWindow;
    const auto listOf = [&](const char* name, CPictureList& list) {
        ASSERT_EQ(list.AddFile(scratch.file(name).c_str()), 1);
    };
    // What the dialog opens with, then Cancel.
    struct Shown {
        OutputType type = OutputType::Avi;
        QString rate, width, height, path;
    };
    const auto opened = [&](CPictureList& list) {
        Shown shown;
        RecordingPrompts prompts;
        withOptionsDialog(mainWindow, list, [&](CVideoOptionDialog& options) {
            shown.type = checkedType(options);
            shown.rate = options.RateEdit()->text();
            shown.width = options.WidthEdit()->text();
            shown.height = options.HeightEdit()->text();
            shown.path = options.PathEdit()->text();
            options.CancelButton()->click();
        });
        return shown;
    };

    CPictureList photo;  // 64 x 48
    listOf("photo.jpg", photo);
    const Shown fresh = opened(photo);
    EXPECT_EQ(fresh.type, OutputType::Avi);
    EXPECT_EQ(fresh.rate, "15");
    EXPECT_EQ(fresh.width, "64");
    EXPECT_EQ(fresh.path, "");

    // An MJPEG movie at 7.5 frames/s, 32 x 24, into a folder made on the way.
    {
        RecordingPrompts prompts;
        prompts.chooserAnswers.push_back(CompressorChoice{"mjpeg", 55, -1});
        whenModal([&](QWidget* modal) {
            auto* options = qobject_cast<CVideoOptionDialog*>(modal);
            ASSERT_NE(options, nullptr);
            options->RateEdit()->setText("7.5");
            options->WidthEdit()->setText("32");
            options->HeightEdit()->setText("24");
            options->PathEdit()->setText(QString::fromStdString(scratch.file("made/movie")));
            options->OkButton()->click();
        });
        RunConvertNow(&mainWindow, photo);
        EXPECT_EQ(prompts.opened,
                  std::vector<QString>{QString::fromStdString(scratch.file("made/movie.avi"))});
    }
    // On disk, for the next start of the program.
    const QString file = settingsFolder.Folder() + "/tessaline/tessaline.ini";
    ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    {
        const QSettings onDisk(file, QSettings::IniFormat);
        EXPECT_EQ(onDisk.value("options/rate").toString(), "7.5");
        EXPECT_EQ(onDisk.value("compressor/codec").toString(), "mjpeg");
    }

    const Shown again = opened(photo);
    EXPECT_EQ(again.type, OutputType::Avi);
    EXPECT_EQ(again.rate, "7.5");
    EXPECT_EQ(again.width, "32");
    EXPECT_EQ(again.height, "24");
    EXPECT_EQ(again.path.toStdString(), scratch.file("made/movie.avi"));  // the last output
    // Another first picture: its own size.
    CPictureList quad;  // 4 x 2
    listOf("quad.bmp", quad);
    EXPECT_EQ(opened(quad).width, "4");
    // Larger than a frame may be: within 1000 x 1000, the same shape.
    CPictureList wide;
    listOf("wide.bmp", wide);
    const Shown fitted = opened(wide);
    EXPECT_EQ(fitted.width, "1000");
    EXPECT_EQ(fitted.height, "750");

    // The compressor chooser is offered the last compression.
    {
        RecordingPrompts prompts;
        whenModal([&](QWidget* modal) {
            auto* options = qobject_cast<CVideoOptionDialog*>(modal);
            ASSERT_NE(options, nullptr);
            options->PathEdit()->setText(QString::fromStdString(scratch.file("made/second")));
            options->OkButton()->click();
        });
        RunConvertNow(&mainWindow, photo);
        ASSERT_EQ(prompts.chooserPresets.size(), 1u);
        EXPECT_EQ(prompts.chooserPresets[0].codec, "mjpeg");
        EXPECT_EQ(prompts.chooserPresets[0].quality, 55);
    }
}

// The web types' quality is remembered with the type it was chosen for: the dialog opens with
// it, another type shows its own default, and a type without a quality forgets it. A large
// first picture is brought within the remembered type's own limit (4096 for MP4).
TEST(ConvertFlow, TheQualityIsRememberedWithItsType) {
    ScratchSettings settingsFolder;
    render_fixtures::ScratchDir scratch;
    ASSERT_TRUE(render_fixtures::makeFixtures(scratch.path()));
    testsupport::writeFile(scratch.file("wide.bmp"), listtest::bmp24(4800, 1200));
    QWidget mainWindow;
    CPictureList photo;
    ASSERT_EQ(photo.AddFile(scratch.file("photo.jpg").c_str()), 1);
    // Chooses `type` (and `quality` when >= 0) and converts; -1 as quality leaves the box.
    const auto convert = [&](OutputType type, int quality, const char* name) {
        RecordingPrompts prompts;
        whenModal([&](QWidget* modal) {
            auto* options = qobject_cast<CVideoOptionDialog*>(modal);
            ASSERT_NE(options, nullptr);
            options->TypeButton(type)->setChecked(true);
            if (quality >= 0) options->QualityBox()->setValue(quality);
            options->WidthEdit()->setText("16");
            options->HeightEdit()->setText("12");
            options->PathEdit()->setText(QString::fromStdString(scratch.file(name)));
            options->OkButton()->click();
        });
        RunConvertNow(&mainWindow, photo);
        EXPECT_TRUE(prompts.messages.empty());
        EXPECT_EQ(prompts.opened.size(), 1u);
    };
    struct Shown {
        OutputType type = OutputType::Avi;
        bool qualityOn = false;
        int quality = -1, otherWeb = -1;
        QString width, height;
    };
    // What the dialog opens with; then what WebM's button shows; then Cancel.
    const auto opened = [&](CPictureList& list) {
        Shown shown;
        RecordingPrompts prompts;
        withOptionsDialog(mainWindow, list, [&](CVideoOptionDialog& options) {
            shown.type = checkedType(options);
            shown.qualityOn = options.QualityBox()->isEnabled();
            shown.quality = options.QualityBox()->value();
            shown.width = options.WidthEdit()->text();
            shown.height = options.HeightEdit()->text();
            options.TypeButton(OutputType::WebM)->setChecked(true);
            shown.otherWeb = options.QualityBox()->value();
            options.CancelButton()->click();
        });
        return shown;
    };

    convert(OutputType::Mp4, 40, "clip.mp4");
    const QString file = settingsFolder.Folder() + "/tessaline/tessaline.ini";
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("options/quality").toInt(), 40);
    const Shown mp4 = opened(photo);
    EXPECT_EQ(mp4.type, OutputType::Mp4);
    EXPECT_TRUE(mp4.qualityOn);
    EXPECT_EQ(mp4.quality, 40);
    EXPECT_EQ(mp4.otherWeb, OutputTypeDefaultQuality(OutputType::WebM));
    CPictureList wide;
    ASSERT_EQ(wide.AddFile(scratch.file("wide.bmp").c_str()), 1);
    const Shown fitted = opened(wide);
    EXPECT_EQ(fitted.width, "4096");
    EXPECT_EQ(fitted.height, "1024");

    // A GIF has no quality: nothing of MP4's 40 is kept for it.
    convert(OutputType::Gif, -1, "new.gif");
    EXPECT_FALSE(QSettings(file, QSettings::IniFormat).contains("options/quality"));
    const Shown gif = opened(photo);
    EXPECT_EQ(gif.type, OutputType::Gif);
    EXPECT_FALSE(gif.qualityOn);
}

// The GIF's loss is remembered with the GIF: the dialog opens with it while the GIF is the
// last type, and after another type the GIF's own memory still holds it.
TEST(ConvertFlow, TheGifLossIsRememberedWithTheGif) {
    ScratchSettings settingsFolder;
    render_fixtures::ScratchDir scratch;
    ASSERT_TRUE(render_fixtures::makeFixtures(scratch.path()));
    QWidget mainWindow;
    CPictureList photo;
    ASSERT_EQ(photo.AddFile(scratch.file("photo.jpg").c_str()), 1);
    const auto convert = [&](OutputType type, int lossy, const char* name) {
        RecordingPrompts prompts;
        whenModal([&](QWidget* modal) {
            auto* options = qobject_cast<CVideoOptionDialog*>(modal);
            ASSERT_NE(options, nullptr);
            options->TypeButton(type)->setChecked(true);
            if (lossy >= 0) options->LossyBox()->setValue(lossy);
            options->PathEdit()->setText(QString::fromStdString(scratch.file(name)));
            options->OkButton()->click();
        });
        RunConvertNow(&mainWindow, photo);
        EXPECT_TRUE(prompts.messages.empty());
    };
    const auto shownLoss = [&]() {
        int shown = -1;
        RecordingPrompts prompts;
        withOptionsDialog(mainWindow, photo, [&](CVideoOptionDialog& options) {
            shown = options.LossyBox()->value();
            options.CancelButton()->click();
        });
        return shown;
    };
    const QString file = settingsFolder.Folder() + "/tessaline/tessaline.ini";
    convert(OutputType::Gif, 60, "lossy.gif");
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("options/gifLossy").toInt(), 60);
    EXPECT_EQ(shownLoss(), 60);
    convert(OutputType::Avi, -1, "clip.avi");
    EXPECT_FALSE(QSettings(file, QSettings::IniFormat).contains("options/gifLossy"));
    // The GIF's own memory keeps it for the next GIF.
    EXPECT_EQ(shownLoss(), 60);
}
