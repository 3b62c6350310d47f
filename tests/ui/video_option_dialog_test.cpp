// SPDX-License-Identifier: GPL-2.0-or-later
// The options dialog's OK, "..." and Cancel, driven through its real controls.
#include "ui/video_option_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "convert/output_place.h"
#include "list/list_fixtures.h"
#include "list/picture_list.h"
#include "scratch_settings.h"
#include "support/files.h"
#include "support/patience.h"
#include "support/temp_dir.h"
#include "ui/option_memory.h"
#include "ui/recording_prompts.h"

namespace {

// What is typed into the dialog. The defaults are acceptable values, so a test names the members
// up to the one it is about and leaves the rest. The strings are not owned and must live until
// fill has returned.
struct Fields {
    OutputType type = OutputType::Avi;
    // Without an extension, so that OK has one to add.
    const char* path = "/out/movie";
    const char* rate = "15";
    const char* width = "320";
    const char* height = "240";
};

// Puts the values into the real controls. The type goes first because choosing one can change the
// frame size to fit its range; the width and height set afterwards then stand as given.
void fill(CVideoOptionDialog& dialog, const Fields& f) {
    dialog.TypeButton(f.type)->setChecked(true);
    dialog.PathEdit()->setText(QString::fromUtf8(f.path));
    dialog.RateEdit()->setText(QString::fromUtf8(f.rate));
    dialog.WidthEdit()->setText(QString::fromUtf8(f.width));
    dialog.HeightEdit()->setText(QString::fromUtf8(f.height));
}

}  // namespace

// Runs each row through a dialog of its own: fill, press OK, then compare. A refused row must give
// one message, put the focus on the field at fault and leave the path alone; an accepted row must
// hand its values on in the settings. Rows with two faults fix the order of the checks: height,
// width, path, then rate.
TEST(VideoOptionDialog, OkChecksInOrderAndCorrectsThePath) {
    // The field that has the focus after a refusal; None belongs to the accepted rows.
    enum Focus { None, Path, Width, Height, Rate };
    struct Case {
        const char* what;
        Fields fields;
        const char* message;  // nullptr: accepted
        Focus focus;
        const char* path;  // the path field afterwards
    };
    // Used by the rows whose height is outside the range for movies; icons have a smaller range
    // and a message of their own.
    const char* const kHeightRange = "Please enter a height between 1 and 1000.";
    // Members left out take the defaults of Fields: a row that gives just a type and a path has
    // rate 15 and size 320 x 240. With 1600 x 1200 both sizes are too large and the height is
    // named, as it is read first; with an empty path and a rate of 0 the path is named.
    const Case cases[] = {
        {"avi gets its extension",
         {OutputType::Avi, "/out/movie"},
         nullptr,
         None,
         "/out/movie.avi"},
        {"avi in capitals stays",
         {OutputType::Avi, "/out/movie.AVI"},
         nullptr,
         None,
         "/out/movie.AVI"},
        {"another extension is kept",
         {OutputType::Avi, "/out/movie.gif"},
         nullptr,
         None,
         "/out/movie.gif.avi"},
        {"the last dot may be a folder's",
         {OutputType::Gif, "/old.set/anim"},
         nullptr,
         None,
         "/old.set/anim.gif"},
        {"swf", {OutputType::Swf, "/a/b.SWF"}, nullptr, None, "/a/b.SWF"},
        {"jpg sequence names its folder",
         {OutputType::JpgSequence, "/out/frames.JPG"},
         nullptr,
         None,
         "/out/frames"},
        {"another extension names a folder",
         {OutputType::JpgSequence, "/out/frames.bmp"},
         nullptr,
         None,
         "/out/frames.bmp"},
        {"bmp sequence as typed",
         {OutputType::BmpSequence, "/out/frames"},
         nullptr,
         None,
         "/out/frames"},
        {"tga sequence", {OutputType::TgaSequence, "/out/t.tga"}, nullptr, None, "/out/t"},
        {"ico sequence",
         {OutputType::IcoSequence, "/icons/set.ico", "15", "255", "255"},
         nullptr,
         None,
         "/icons/set"},
        {"rate 0.01", {OutputType::Avi, "/m", "0.01"}, nullptr, None, "/m.avi"},
        {"rate 60", {OutputType::Avi, "/m", "60"}, nullptr, None, "/m.avi"},
        {"rate with blank and unit", {OutputType::Avi, "/m", " 12.5fps"}, nullptr, None, "/m.avi"},
        {"rate 0.009", {OutputType::Avi, "/m", "0.009"}, "Frame rate is wrong", Rate, "/m"},
        {"rate 60.001", {OutputType::Avi, "/m", "60.001"}, "Frame rate is wrong", Rate, "/m"},
        {"rate 0", {OutputType::Avi, "/m", "0"}, "Frame rate is wrong", Rate, "/m"},
        {"rate without digits", {OutputType::Avi, "/m", "fast"}, "Frame rate is wrong", Rate, "/m"},
        {"rate empty", {OutputType::Avi, "/m", ""}, "Frame rate is wrong", Rate, "/m"},
        {"empty path before a bad rate",
         {OutputType::Avi, "", "0"},
         "Please input ouput file name",
         Path,
         ""},
        {"a 1600 x 1200 first picture",
         {OutputType::Avi, "/m", "15", "1600", "1200"},
         kHeightRange,
         Height,
         "/m"},
        {"a picture that failed to decode",
         {OutputType::Avi, "/m", "15", "0", "0"},
         kHeightRange,
         Height,
         "/m"},
        {"height read before an empty path",
         {OutputType::Avi, "", "15", "20", "1001"},
         kHeightRange,
         Height,
         ""},
        {"width",
         {OutputType::Avi, "/m", "15", "1001", "20"},
         "Please enter a width between 1 and 1000.",
         Width,
         "/m"},
        {"height not a number",
         {OutputType::Avi, "/m", "15", "20", "12px"},
         "Please enter a whole number for the height.",
         Height,
         "/m"},
        {"width negative",
         {OutputType::Avi, "/m", "15", "-5", "20"},
         "Please enter a whole number for the width.",
         Width,
         "/m"},
        {"icons at most 255 wide",
         {OutputType::IcoSequence, "/i", "15", "256", "100"},
         "An icon can be at most 255 x 255 pixels. Please enter a width between 1 and 255.",
         Width,
         "/i"},
        {"icons at most 255 high",
         {OutputType::IcoSequence, "/i", "15", "10", "300"},
         "An icon can be at most 255 x 255 pixels. Please enter a height between 1 and 255.",
         Height,
         "/i"},
    };
    // The paths of the table lie in a scratch folder, with the folders they name.
    testsupport::TempDir scratch;
    // The folders must be there, or OK would ask whether to make them and the accepted rows would
    // see a message. For a sequence the corrected path is itself the folder: "/out/frames.JPG"
    // needs out/frames, while "/out/frames.bmp" typed for a jpg sequence keeps its ending and
    // needs a folder of that name.
    for (const char* folder :
         {"out/frames", "out/frames.bmp", "out/t", "old.set", "a", "icons/set"})
        std::filesystem::create_directories(scratch.path() / folder);
    // Puts the scratch folder in front, so "/m" becomes a file directly inside it. An empty path
    // stays empty, because the rows about a missing name depend on it.
    const auto inScratch = [&](const char* path) {
        return QString::fromStdString(*path ? scratch.path().string() + path : std::string());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new recorder for each row, so that its list holds the messages of this dialog alone.
        RecordingPrompts prompts;
        CVideoOptionDialog dialog;
        dialog.show();
        // Named so that it outlives the call to fill: `fields.path` points into this string.
        const std::string typed = inScratch(c.fields.path).toStdString();
        Fields fields = c.fields;
        fields.path = typed.c_str();
        fill(dialog, fields);
        dialog.OkButton()->click();
        if (c.message) {
            EXPECT_TRUE(dialog.isVisible());
            // Exactly one message: the first check that fails ends the run, even in rows with a
            // second fault.
            EXPECT_EQ(prompts.messageTexts(), QStringList{QString::fromUtf8(c.message)});
            // The last choice stands for Rate; None does not occur together with a message.
            QWidget* expected = c.focus == Path     ? dialog.PathEdit()
                                : c.focus == Width  ? dialog.WidthEdit()
                                : c.focus == Height ? dialog.HeightEdit()
                                                    : dialog.RateEdit();
            // Asks the dialog for its own focus widget, which does not depend on the window being
            // the active one on the desktop.
            EXPECT_EQ(dialog.focusWidget(), expected);
        } else {
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_TRUE(prompts.messages.empty()) << prompts.messageTexts().join("|").toStdString();
            // The settings are read after the dialog has closed, as a caller would do it.
            const ConversionSettings& s = dialog.GetSettings();
            EXPECT_EQ(s.type, c.fields.type);
            EXPECT_EQ(QString::fromStdString(s.outputPath), inScratch(c.path));
            // The rate is handed on as typed: " 12.5fps" keeps its blank and its unit.
            EXPECT_EQ(s.frameRateText, c.fields.rate);
            // The sizes are numbers in the settings, so they are turned back into text for the
            // comparison with what was typed.
            EXPECT_EQ(QString::number(s.width), c.fields.width);
            EXPECT_EQ(QString::number(s.height), c.fields.height);
        }
        // Holds for both outcomes: a refused row shows what was typed, an accepted one the
        // corrected path, "/out/movie" having become "/out/movie.avi".
        EXPECT_EQ(dialog.PathEdit()->text(), inScratch(c.path));
    }
}

// The path is empty here, which OK would refuse with a message. That Cancel closes the dialog
// without one shows that it skips the checks.
TEST(VideoOptionDialog, StartsWithTheDefaultsAndCancelChecksNothing) {
    RecordingPrompts prompts;
    CVideoOptionDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Video Option");
    EXPECT_TRUE(dialog.TypeButton(OutputType::Avi)->isChecked());
    EXPECT_EQ(dialog.RateEdit()->text(), "15");
    EXPECT_EQ(dialog.PathEdit()->text(), "");
    dialog.show();
    dialog.CancelButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(prompts.messages.empty());
}

// For each type, opens the save dialog twice through the "..." button, once answered with a file
// and once cancelled, and then presses OK to see the path corrected.
TEST(VideoOptionDialog, BrowseOffersTheTypesFilterAndKeepsThePathOnCancel) {
    // Indexed by the value of OutputType, so the entries must stay in the order of its
    // enumerators.
    const char* const filters[] = {
        "Avi Movie (*.Avi *.avi)", "Gif Movie (*.gif)",      "Swf File (*.swf)",
        "Jpg File (*.jpg)",        "Tga File (*.tga)",       "Bmp File (*.bmp)",
        "Ico File (*.ico)",        "Mp4 Movie (*.mp4)",      "WebM Movie (*.webm)",
        "WebP Animation (*.webp)", "APNG Animation (*.png)", "Png File (*.png)",
        "Avif Animation (*.avif)",
    };
    testsupport::TempDir scratch;
    const QString chosenFolder = QString::fromStdString((scratch.path() / "chosen").string());
    // The folder "set" serves the sequences: their chosen file "set.jpg" becomes the folder "set"
    // on OK, and it has to exist or OK would ask about making it.
    std::filesystem::create_directories(scratch.path() / "chosen" / "set");
    // A type added without its filter stops the build here, before the loop could read past the
    // table.
    static_assert(std::size(filters) == kOutputTypeCount);
    for (int t = 0; t < kOutputTypeCount; ++t) {
        const OutputType type = static_cast<OutputType>(t);
        SCOPED_TRACE(OutputTypeName(type));
        RecordingPrompts prompts;
        // The first press of "..." gets the file name, the second the empty answer that stands for
        // Cancel.
        prompts.saveAnswers = {chosenFolder + "/set" + QString::fromUtf8(OutputTypeExtension(type)),
                               ""};
        CVideoOptionDialog dialog;
        dialog.show();
        // 100 x 100 is within the range of every type, the icons' 255 included, so the later OK
        // has no size to object to.
        fill(dialog, {type, "/typed", "15", "100", "100"});
        dialog.BrowseButton()->click();
        // Must hold before the first entry is read below.
        ASSERT_EQ(prompts.saveFilters.size(), 1u);
        EXPECT_EQ(prompts.saveFilters[0], QStringList{QString::fromUtf8(filters[t])});
        // The chosen file as it is; a sequence's extension goes only when OK is pressed.
        const QString chosen = prompts.saveFilters.empty() ? QString() : dialog.PathEdit()->text();
        EXPECT_EQ(chosen, chosenFolder + "/set" + QString::fromUtf8(OutputTypeExtension(type)));
        // Cancelled: the path stays.
        dialog.BrowseButton()->click();
        // An empty answer must not be taken over as the new path.
        EXPECT_EQ(dialog.PathEdit()->text(), chosen);
        dialog.OkButton()->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // The expected path comes from the same rule the conversion code offers: "set.gif" stays
        // as it is, while a jpg sequence turns "set.jpg" into "set".
        EXPECT_EQ(dialog.PathEdit()->text().toStdString(),
                  CorrectOutputPath(type, chosen.toStdString()));
    }
}

// A field that can't be read does not keep the save dialog from opening. The message comes first,
// then the dialog with the filter of the type chosen, and the path picked in it is taken.
TEST(VideoOptionDialog, BrowseAfterABadFieldSaysSoAndGoesOn) {
    RecordingPrompts prompts;
    prompts.saveAnswers = {"/chosen.gif"};
    CVideoOptionDialog dialog;
    // Gives the dialog a known earlier state, 64 x 48 with the default rate 15, which the fields
    // are expected to fall back to.
    ConversionSettings preset;
    preset.width = 64;
    preset.height = 48;
    dialog.SetSettings(preset);
    dialog.show();
    // The height is read first and "tall" is no number, so reading stops before the width and the
    // rate.
    fill(dialog, {OutputType::Gif, "/typed", "30", "100", "tall"});
    dialog.BrowseButton()->click();
    EXPECT_EQ(prompts.messageTexts(), QStringList{"Please enter a whole number for the height."});
    ASSERT_EQ(prompts.saveFilters.size(), 1u);
    EXPECT_EQ(prompts.saveFilters[0], QStringList{"Gif Movie (*.gif)"});
    // The fields from the failing one on show what they held before.
    EXPECT_EQ(dialog.PathEdit()->text(), "/chosen.gif");
    // All three fields go back to the earlier settings, although 100 and 30 would have been
    // acceptable: "tall" becomes 48, 100 becomes 64 and 30 becomes 15.
    EXPECT_EQ(dialog.HeightEdit()->text(), "48");
    EXPECT_EQ(dialog.WidthEdit()->text(), "64");
    EXPECT_EQ(dialog.RateEdit()->text(), "15");
}

// Follows Qt's focus chain once around, starting at OK, and compares the widgets the Tab key can
// stop at with the expected order. A control added to the dialog has to be entered in the list at
// its place.
TEST(VideoOptionDialog, TabOrderFollowsTheControls) {
    CVideoOptionDialog dialog;
    std::vector<QWidget*> chain;
    QWidget* w = dialog.OkButton();
    // The chain is a ring, so the walk ends on coming back to OK. The limit of 40 ends it even if
    // OK were not reached again; it has to exceed the number of stops expected.
    do {
        // Labels and containers are in the chain as well but take no Tab. Visibility is not asked
        // for, so the GIF's controls are listed while another type is chosen.
        if (w->focusPolicy() & Qt::TabFocus) chain.push_back(w);
        w = w->nextInFocusChain();
    } while (w != dialog.OkButton() && chain.size() < 40);
    // As they stand: the types, rate, width, height, "Keep shape", path, "...", the GIF's,
    // the resize, the fit and background, OK, Cancel.
    const std::vector<QWidget*> expected = {
        dialog.OkButton(),
        dialog.CancelButton(),
        dialog.TypeButton(OutputType::Avi),
        dialog.TypeButton(OutputType::Gif),
        dialog.TypeButton(OutputType::Swf),
        dialog.TypeButton(OutputType::JpgSequence),
        dialog.TypeButton(OutputType::TgaSequence),
        dialog.TypeButton(OutputType::BmpSequence),
        dialog.TypeButton(OutputType::IcoSequence),
        dialog.TypeButton(OutputType::Mp4),
        dialog.TypeButton(OutputType::WebM),
        dialog.TypeButton(OutputType::WebP),
        dialog.TypeButton(OutputType::Apng),
        dialog.TypeButton(OutputType::PngSequence),
        dialog.TypeButton(OutputType::Avif),
        dialog.QualityBox(),
        dialog.QualityBox()->findChild<QLineEdit*>(),  // the box's own editor
        dialog.RateEdit(),
        dialog.SourceTimingBox(),
        dialog.WidthEdit(),
        dialog.HeightEdit(),
        dialog.KeepShapeBox(),
        dialog.PathEdit(),
        dialog.BrowseButton(),
        dialog.ColorsBox(),
        dialog.LossyBox(),
        dialog.LossyBox()->findChild<QLineEdit*>(),
        dialog.ScaleBox(),
        dialog.FitBox(),
        dialog.BackgroundEdit(),
    };
    // Compared as pointers and in order. Because the walk starts at OK, the two buttons lead the
    // list, although Tab reaches them after the background field.
    EXPECT_EQ(chain, expected);
}

// Every control that can take an Alt key has one, no two share it, and the type buttons keep
// their labels apart from the marker; pressing a type's key chooses that type.
TEST(VideoOptionDialog, EveryControlHasAnAltKeyOfItsOwn) {
    CVideoOptionDialog dialog;
    // The key in lower case and the first text that claimed it, kept so that a clash can name
    // both.
    std::map<QChar, QString> keys;
    // Finds the letter behind the first ampersand and claims it: "A&vi Movie" claims v. A text
    // without a marker fails only if one is required of it.
    const auto keyOf = [&](const QString& text, bool required) {
        const qsizetype amp = text.indexOf(QLatin1Char('&'));
        // An ampersand at the very end marks no letter and counts as no marker.
        if (amp < 0 || amp + 1 >= text.size()) {
            EXPECT_FALSE(required) << text.toStdString() << " has no Alt key";
            return;
        }
        // Alt+V is the same key for "v" and "V", so the case must not hide a clash.
        const QChar key = text.at(amp + 1).toLower();
        // emplace leaves an existing entry alone, so after a clash `place` is the earlier text and
        // the message can show the pair.
        const auto [place, added] = keys.emplace(key, text);
        EXPECT_TRUE(added) << text.toStdString() << " and " << place->second.toStdString()
                           << " share Alt+" << QString(key).toStdString();
    };
    for (int i = 0; i < kOutputTypeCount; ++i) {
        const OutputType type = static_cast<OutputType>(i);
        const QString text = dialog.TypeButton(type)->text();
        keyOf(text, true);
        // Without its marker the button must read exactly as the type's label, so adding an Alt
        // key can't alter the wording.
        EXPECT_EQ(QString(text).remove(QLatin1Char('&')).toStdString(), OutputTypeLabel(type));
    }
    // A label's Alt key works by moving the focus to its buddy, so one is demanded just of labels
    // that have a buddy.
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        keyOf(label->text(), label->buddy() != nullptr);
    }
    // Group titles and push buttons may go without a key, but one they do have must not clash with
    // the others.
    for (const QGroupBox* group : dialog.findChildren<QGroupBox*>()) keyOf(group->title(), false);
    for (const QPushButton* button : dialog.findChildren<QPushButton*>())
        keyOf(button->text(), false);
    // Twelve types, four fields, the quality, the colours and the type group at least.
    EXPECT_GE(keys.size(), 19u);

    dialog.show();
    dialog.activateWindow();
    // Keyboard shortcuts go to the active window, so the keys are sent only after the dialog has
    // become it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, testsupport::kPatienceMs));
    // Avi is chosen when the dialog opens, so it is tried second: by then Apng has taken the
    // choice away and the key has something to change.
    for (const OutputType type : {OutputType::Apng, OutputType::Avi, OutputType::WebP}) {
        const QString text = dialog.TypeButton(type)->text();
        // Qt numbers its letter keys by the capital's code, so the "v" of "A&vi Movie" has to be
        // "V" before the cast.
        const QChar key = text.at(text.indexOf(QLatin1Char('&')) + 1).toUpper();
        QTest::keyClick(&dialog, static_cast<Qt::Key>(key.unicode()), Qt::AltModifier);
        // The button is pressed for a moment, then chosen.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.TypeButton(type)->isChecked(), testsupport::kPatienceMs);
    }
}

namespace {

// Every file and folder under `folder`: what a refused OK must leave as it was.
std::set<std::string> entriesUnder(const std::filesystem::path& folder) {
    // A sorted set, since the iterator promises no order and two listings are to be compared. It
    // holds names relative to the folder and nothing of the contents, so the tests compare the
    // files' bytes separately.
    std::set<std::string> names;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder))
        names.insert(std::filesystem::relative(item.path(), folder).string());
    return names;
}

}  // namespace

// OK checks where the output goes before the dialog closes, by one rule for every type: a
// missing folder is made only when the user agrees, a folder that takes no files, an output
// that is one of the inputs and an animation without a file name are refused; a relative path
// becomes a whole one. A refusal writes nothing and keeps what was typed.
TEST(VideoOptionDialog, OkChecksTheOutputPlace) {
    // Sets up one scratch folder with an input picture and the obstacles, then runs each row
    // through a new dialog. The rows share this folder, so what an agreed question creates stays
    // for the rows after it.
    testsupport::TempDir scratch;
    const std::filesystem::path root = scratch.path();
    const std::string picture = (root / "in.bmp").string();
    testsupport::writeFile(picture, listtest::bmp24(6, 4));
    // The dialog is given this list, which is how it can tell that an output is one of the inputs.
    CPictureList list;
    ASSERT_EQ(list.AddFile(picture.c_str()), 1);
    // A folder that bears an animation's extension: the output of one row, and a step on the way
    // in the row with "..".
    std::filesystem::create_directories(root / "dir.gif");
    // Every type's output named after the input: a link to it where the file or the
    // sequence's first picture would go.
    for (int t = 0; t < kOutputTypeCount; ++t) {
        // With gif this makes the link "same.gif"; with bmp it makes the folder "seqbmp" holding
        // the link "render000.bmp".
        const OutputType type = static_cast<OutputType>(t);
        const std::string extension = OutputTypeExtension(type);
        if (IsAnimationType(type)) {
            std::filesystem::create_symlink(picture, root / ("same" + extension));
        } else {
            // The dot is left out of the folder's name. With it the name would end in the type's
            // own extension, which OK removes for a sequence.
            std::filesystem::create_directories(root / ("seq" + extension.substr(1)));
            std::filesystem::create_symlink(
                picture, root / ("seq" + extension.substr(1)) / ("render000" + extension));
        }
    }
    // Relative paths are resolved against the current folder, so "anim" is expected to become
    // "anim.gif" in the scratch folder.
    QDir::setCurrent(QString::fromStdString(root.string()));
    const std::string r = root.string();

    struct Case {
        std::string what;
        OutputType type;
        std::string typed;
        // NoButton marks the rows in which no question is expected; no answer is prepared for
        // them.
        QMessageBox::StandardButton answer;  // to the question to make the folder
        const char* said;                    // the start of the message; nullptr: none
        std::string accepted;                // the path accepted; empty: refused
    };
    // The rows answered with No all aim below "new", which therefore has to stay missing from one
    // to the next. /sys is present on Linux but takes no new files. In the last row the ".." is
    // resolved and ".ico" removed, which leaves the folder "icons" to be made.
    std::vector<Case> cases = {
        {"avi into a missing folder, not made", OutputType::Avi, r + "/new/movie", QMessageBox::No,
         "The folder ", ""},
        {"gif into a missing folder, not made", OutputType::Gif, r + "/new/a", QMessageBox::No,
         "The folder ", ""},
        {"sequence folder missing, not made", OutputType::BmpSequence, r + "/new/frames",
         QMessageBox::No, "The folder ", ""},
        {"avi into a folder that takes no files", OutputType::Avi, "/sys/movie",
         QMessageBox::NoButton, "The folder /sys cannot be written to", ""},
        {"sequence into a folder that takes no files", OutputType::JpgSequence, "/sys",
         QMessageBox::NoButton, "The folder /sys cannot be written to", ""},
        {"a folder's place taken by a file", OutputType::Gif, picture + "/a.gif",
         QMessageBox::NoButton, "", ""},
        {"an animation named by its folder", OutputType::Swf, r + "/", QMessageBox::NoButton,
         "Please input ouput file name", ""},
        {"an animation that is a folder", OutputType::Gif, r + "/dir.gif", QMessageBox::NoButton,
         "", ""},
        {"avi into a missing folder, made", OutputType::Avi, r + "/made/movie", QMessageBox::Yes,
         "The folder ", r + "/made/movie.avi"},
        {"sequence folder made", OutputType::TgaSequence, r + "/frames", QMessageBox::Yes,
         "The folder ", r + "/frames"},
        {"a bare name is taken from the current folder", OutputType::Gif, "anim",
         QMessageBox::NoButton, nullptr, r + "/anim.gif"},
        {"a relative path too", OutputType::IcoSequence, "dir.gif/../icons.ico", QMessageBox::Yes,
         "The folder ", r + "/icons"},
    };
    // One row for each type, aimed at the links made above. An animation names the link itself, as
    // "same.gif"; a sequence names the folder, as "seqbmp", and meets its input in the first
    // picture's name.
    for (int t = 0; t < kOutputTypeCount; ++t) {
        const OutputType type = static_cast<OutputType>(t);
        const std::string extension = OutputTypeExtension(type);
        cases.push_back(
            {std::string("output = input, ") + OutputTypeName(type), type,
             IsAnimationType(type) ? r + "/same" + extension : r + "/seq" + extension.substr(1),
             QMessageBox::NoButton, "The output ", ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the dialog exists, so that whatever it creates shows as a difference.
        const std::set<std::string> before = entriesUnder(root);
        RecordingPrompts prompts;
        // Prepared before OK is pressed, because the question is asked and answered within the
        // click.
        if (c.answer != QMessageBox::NoButton) prompts.messageAnswers.push_back(c.answer);
        CVideoOptionDialog dialog;
        dialog.SetPictureList(&list);
        dialog.show();
        fill(dialog, {c.type, c.typed.c_str(), "15",
                      c.type == OutputType::IcoSequence ? "32" : "64", "48"});
        dialog.OkButton()->click();
        if (c.said) {
            // One message at most: after a No there is no second message on top of the question.
            ASSERT_EQ(prompts.messages.size(), 1u);
            EXPECT_TRUE(prompts.messages[0].text.startsWith(QString::fromUtf8(c.said)))
                << prompts.messages[0].text.toStdString();
        } else {
            EXPECT_TRUE(prompts.messages.empty());
        }
        if (c.accepted.empty()) {
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(dialog.focusWidget(), dialog.PathEdit());
            // The text is as typed, without the correction: "/new/movie" has gained no ".avi".
            EXPECT_EQ(dialog.PathEdit()->text().toStdString(), c.typed);
            EXPECT_EQ(dialog.WidthEdit()->text(), c.type == OutputType::IcoSequence ? "32" : "64");
            // A refusal leaves no folder behind and no trial file from finding out whether the
            // folder takes files.
            EXPECT_EQ(entriesUnder(root), before);
        } else {
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(dialog.PathEdit()->text().toStdString(), c.accepted);
            // The field and the settings must agree on the whole, corrected path.
            EXPECT_EQ(dialog.GetSettings().outputPath, c.accepted);
            // By the time the dialog has closed, the folder the user agreed to exists, so the
            // conversion can write into it.
            EXPECT_TRUE(std::filesystem::is_directory(OutputFolderOf(dialog.GetSettings())));
        }
    }
    // The input still has its bytes after all the rows, including those whose output was a link to
    // it.
    EXPECT_EQ(testsupport::readFile(picture), listtest::bmp24(6, 4));
    // The current folder is process-wide, so it is moved out of the scratch folder before that
    // goes away at the end of the test.
    QDir::setCurrent(QDir::rootPath());
}

// The web's types: one choice across both groups, their own size range, and a quality for
// the types that have one, handed on with the settings.
TEST(VideoOptionDialog, WebTypesTakeLargerFramesAndAQuality) {
    testsupport::TempDir scratch;
    const std::string clip = (scratch.path() / "clip").string();
    RecordingPrompts prompts;
    CVideoOptionDialog dialog;
    dialog.show();
    // 4096 x 2160 is far beyond the 1000 of the older types and is accepted for Mp4.
    fill(dialog, {OutputType::Mp4, clip.c_str(), "30", "4096", "2160"});
    // Avi was chosen at the start. It must give way although Mp4 stands in the other group.
    EXPECT_FALSE(dialog.TypeButton(OutputType::Avi)->isChecked());
    struct Case {
        OutputType type;
        bool quality;
    };
    // Gif comes first, straight after the large size was typed, so the size has to shrink and then
    // return. Mp4 comes last and is the type that OK takes.
    for (const Case c : {Case{OutputType::Gif, false}, Case{OutputType::Apng, false},
                         Case{OutputType::PngSequence, false}, Case{OutputType::WebP, true},
                         Case{OutputType::Mp4, true}}) {
        dialog.TypeButton(c.type)->setChecked(true);
        int checked = 0;
        // Adds one for each checked button, so a second choice left on in either group gives 2.
        for (int t = 0; t < kOutputTypeCount; ++t)
            checked += dialog.TypeButton(static_cast<OutputType>(t))->isChecked();
        EXPECT_EQ(checked, 1) << OutputTypeName(c.type);
        EXPECT_EQ(dialog.QualityBox()->isEnabled(), c.quality) << OutputTypeName(c.type);
        if (c.quality) {
            // Choosing a type that has a quality sets the box to that type's default.
            EXPECT_EQ(dialog.QualityBox()->value(), OutputTypeDefaultQuality(c.type));
        }
    }
    // Set after the last change of type, which would have replaced it with the default.
    dialog.QualityBox()->setValue(30);
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The GIF on the way took the size within its own, once; the others have the size typed.
    EXPECT_EQ(prompts.messageTexts(),
              QStringList{"Gif Animation takes frames of at most 1000 × 1000 pixels: the frame "
                          "size 4096 × 2160 is now 1000 × 527, the same shape."});
    // The recorder goes on to serve the next dialog, whose message is looked up at index 0.
    prompts.messages.clear();
    EXPECT_EQ(dialog.GetSettings().type, OutputType::Mp4);
    // The size as typed, not the 1000 x 527 it had while Gif was chosen.
    EXPECT_EQ(dialog.GetSettings().width, 4096u);
    EXPECT_EQ(dialog.GetSettings().quality, 30);
    EXPECT_EQ(dialog.GetSettings().outputPath, clip + ".mp4");

    // The first seven keep their 1000.
    CVideoOptionDialog gif;
    gif.show();
    // fill chooses the type before it sets the size, so 4096 arrives when Gif is already chosen
    // and is left for OK to refuse. The path is not looked at, since sizes are checked first.
    fill(gif, {OutputType::Gif, "/out/a", "15", "4096", "100"});
    gif.OkButton()->click();
    EXPECT_EQ(prompts.messageTexts().value(0), "Please enter a width between 1 and 1000.");
}

TEST(VideoOptionDialog, TheColourChoiceShowsForTheGifAndReachesTheSettings) {
    RecordingPrompts prompts;
    CVideoOptionDialog dialog;
    // isVisible is true only inside a shown window, so the dialog has to be up before the loop
    // asks.
    dialog.show();
    QComboBox* colors = dialog.ColorsBox();
    ASSERT_EQ(colors->count(), 2);
    EXPECT_EQ(colors->itemText(0), "Standard palette");
    EXPECT_EQ(colors->itemText(1), "Best for these pictures");
    // Taken while Avi is chosen; showing or hiding the GIF's controls must not change it.
    const QSize size = dialog.size();
    for (int t = 0; t < kOutputTypeCount; ++t) {
        const OutputType type = static_cast<OutputType>(t);
        dialog.TypeButton(type)->setChecked(true);
        // Both controls belong to the GIF alone and disappear again when the loop moves on to the
        // next type.
        EXPECT_EQ(colors->isVisible(), type == OutputType::Gif) << OutputTypeName(type);
        EXPECT_EQ(dialog.LossyBox()->isVisible(), type == OutputType::Gif);
        EXPECT_EQ(dialog.size(), size) << "the dialog keeps its shape";
    }
    testsupport::TempDir scratch;
    const std::string target = (scratch.path() / "anim").string();
    // The rate and size come from the defaults of Fields, all acceptable for a GIF, so OK has
    // nothing to refuse.
    fill(dialog, {OutputType::Gif, target.c_str()});
    // Before OK the settings still hold their defaults, which the values after it are compared
    // against.
    EXPECT_EQ(dialog.GetSettings().gifColors, GifColors::Standard);
    EXPECT_EQ(dialog.GetSettings().gifLossy, 0);
    // At 0 the box shows a word in place of the number.
    EXPECT_EQ(dialog.LossyBox()->text(), "None");
    EXPECT_EQ(dialog.LossyBox()->maximum(), 200);
    // Index 1 is "Best for these pictures", which must arrive in the settings as GifColors::Best.
    colors->setCurrentIndex(1);
    dialog.LossyBox()->setValue(80);
    dialog.OkButton()->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetSettings().gifColors, GifColors::Best);
    EXPECT_EQ(dialog.GetSettings().gifLossy, 80);

    // Preset settings show their choice.
    CVideoOptionDialog again;
    ConversionSettings preset = dialog.GetSettings();
    // The way back: settings handed to a new dialog must appear in its controls.
    again.SetSettings(preset);
    EXPECT_EQ(again.ColorsBox()->currentIndex(), 1);
    EXPECT_EQ(again.LossyBox()->value(), 80);
}

// OK asks before an output writes over a file, however the name was given; No (the default)
// keeps the dialog open with nothing changed, and the save dialog's own question counts.
TEST(VideoOptionDialog, AsksBeforeReplacingAnOutput) {
    // Lays out files with known bytes, then lets each row name one of them by typing, by the save
    // dialog or by both. It checks whether OK asks, in which words, and that neither answer
    // touches the disk.
    testsupport::TempDir scratch;
    const std::filesystem::path root = scratch.path();
    const std::string picture = (root / "in.bmp").string();
    testsupport::writeFile(picture, listtest::bmp24(6, 4));
    CPictureList list;
    // The same picture three times makes a conversion of three frames, so a sequence would write
    // render000 to render002.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(list.AddFile(picture.c_str()), 1);
    const std::string r = root.string();
    // The contents of each existing output; finding them again at the end proves that nothing was
    // written over.
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    for (const char* name : {"anim.gif", "clip.mp4", "t.apng", "chosen.webm"})
        testsupport::writeFile((root / name).string(), old);
    std::filesystem::create_directories(root / "frames");
    // Two of the three names are taken, which gives the wording "render000.bmp and 1 more
    // picture".
    testsupport::writeFile((root / "frames" / "render000.bmp").string(), old);
    testsupport::writeFile((root / "frames" / "render002.bmp").string(), old);
    std::filesystem::create_directories(root / "one");
    // Here the first frame's name is free and the second's is taken, so the check must look beyond
    // render000.
    testsupport::writeFile((root / "one" / "render001.jpg").string(), old);
    std::filesystem::create_directories(root / "empty");
    std::filesystem::create_directories(root / "others");
    testsupport::writeFile((root / "others" / "render003.png").string(), old);  // past the list
    // The right extension but not a name the render would use, so it is no reason to ask.
    testsupport::writeFile((root / "others" / "notes.png").string(), old);

    struct Case {
        std::string what;
        OutputType type;
        std::string typed;
        std::string browsed;  // chosen in the save dialog first, then `typed` (if any) typed
        // With nullopt no answer is prepared, and the question is settled by its default button,
        // expected to be No.
        std::optional<QMessageBox::StandardButton> answer;  // nullopt: the default button
        QString asked;                                      // empty: no question
        bool accepted;
    };
    const QString q = QString::fromStdString(r);
    // A file chosen in the save dialog is not asked about again, as "chosen.webm" shows. That
    // holds for this very path: typing another name afterwards brings the question back, and so
    // does choosing "clip", because the output is then "clip.mp4", which the save dialog did not
    // ask about.
    const std::vector<Case> cases = {
        {"typed animation, No", OutputType::Gif, r + "/anim", "", QMessageBox::No,
         q + "/anim.gif already exists.\nReplace it?", false},
        {"typed animation, default", OutputType::Gif, r + "/anim.gif", "", std::nullopt,
         q + "/anim.gif already exists.\nReplace it?", false},
        {"typed animation, Yes", OutputType::Gif, r + "/anim.gif", "", QMessageBox::Yes,
         q + "/anim.gif already exists.\nReplace it?", true},
        {"typed movie, No", OutputType::Mp4, r + "/clip", "", QMessageBox::No,
         q + "/clip.mp4 already exists.\nReplace it?", false},
        {"apng by its own extension", OutputType::Apng, r + "/t.apng", "", QMessageBox::No,
         q + "/t.apng already exists.\nReplace it?", false},
        {"a new file", OutputType::Avi, r + "/new", "", std::nullopt, {}, true},
        {"chosen in the save dialog",
         OutputType::WebM,
         "",
         r + "/chosen.webm",
         std::nullopt,
         {},
         true},
        {"chosen, then another name typed", OutputType::Gif, r + "/anim.gif", r + "/chosen.webm",
         QMessageBox::No, q + "/anim.gif already exists.\nReplace it?", false},
        {"chosen without its extension", OutputType::Mp4, "", r + "/clip", QMessageBox::No,
         q + "/clip.mp4 already exists.\nReplace it?", false},
        {"a sequence folder with pictures, No", OutputType::BmpSequence, r + "/frames.bmp", "",
         QMessageBox::No,
         "render000.bmp and 1 more picture of this conversion already exist in the folder " + q +
             "/frames.\nReplace them?",
         false},
        {"a sequence folder with one picture, Yes", OutputType::JpgSequence, r + "/one", "",
         QMessageBox::Yes, "render001.jpg already exists in the folder " + q + "/one.\nReplace it?",
         true},
        {"an empty sequence folder",
         OutputType::TgaSequence,
         r + "/empty",
         "",
         std::nullopt,
         {},
         true},
        {"a folder without the render's names",
         OutputType::PngSequence,
         r + "/others",
         "",
         std::nullopt,
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::set<std::string> before = entriesUnder(root);
        RecordingPrompts prompts;
        if (c.answer) prompts.messageAnswers.push_back(*c.answer);
        CVideoOptionDialog dialog;
        dialog.SetPictureList(&list);
        dialog.show();
        // For rows that start in the save dialog `typed` may be empty; the path then comes from
        // the answer below.
        fill(dialog, {c.type, c.typed.c_str(), "15", "64", "48"});
        if (!c.browsed.empty()) {
            prompts.saveAnswers.push_back(QString::fromStdString(c.browsed));
            dialog.BrowseButton()->click();
            // Replaces the chosen path by typing, after the save dialog has closed.
            if (!c.typed.empty()) dialog.PathEdit()->setText(QString::fromStdString(c.typed));
        }
        dialog.OkButton()->click();
        if (c.asked.isEmpty()) {
            EXPECT_TRUE(prompts.messages.empty()) << prompts.messageTexts().join('|').toStdString();
        } else {
            ASSERT_EQ(prompts.messages.size(), 1u);
            EXPECT_EQ(prompts.messages[0].text, c.asked);
            // Just these two buttons, so the user either agrees to replace or goes back to the
            // dialog.
            EXPECT_EQ(prompts.messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
        }
        EXPECT_EQ(dialog.isVisible(), !c.accepted);
        if (!c.accepted) {
            // The focus goes to the path, the field to change after a No.
            EXPECT_EQ(dialog.focusWidget(), dialog.PathEdit());
        }
        // Holds after a Yes too: OK settles where the output goes and creates or removes no file
        // here.
        EXPECT_EQ(entriesUnder(root), before);
    }
    // The listing compares names alone, so the bytes are checked as well, also for the files whose
    // replacement was agreed to.
    for (const char* name : {"anim.gif", "clip.mp4", "t.apng", "chosen.webm",
                             "frames/render000.bmp", "one/render001.jpg", "others/notes.png"})
        EXPECT_EQ(testsupport::readFile((root / name).string()), old) << name;
}

// "As the sources" beside the rate: off with the rate's "15" at first, into the settings on
// OK, and back ticked in the next dialog through what the program remembers.
TEST(VideoOptionDialog, TheSourcesTimingIsAChoiceBesideTheRateAndIsRemembered) {
    // Comes first so that what is remembered below is kept in a scratch folder, apart from
    // settings used elsewhere.
    ScratchSettings settingsFile;
    RecordingPrompts prompts;
    CVideoOptionDialog dialog;
    ASSERT_NE(dialog.SourceTimingBox(), nullptr);
    // The Alt marker is removed, as its place in the text does not matter here.
    EXPECT_EQ(dialog.SourceTimingBox()->text().remove(QLatin1Char('&')), "As the sources");
    EXPECT_FALSE(dialog.SourceTimingBox()->isChecked());
    EXPECT_EQ(dialog.RateEdit()->text(), "15");
    testsupport::TempDir scratch;
    const std::string target = (scratch.path() / "anim").string();
    // The rate differs from the default 15, so finding 10 again later shows that it was remembered
    // and not merely preset.
    fill(dialog, {OutputType::Gif, target.c_str(), "10"});
    dialog.SourceTimingBox()->setChecked(true);
    dialog.OkButton()->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.GetSettings().sourceTiming);
    EXPECT_EQ(dialog.GetSettings().frameRateText, "10");  // a still's frame

    // Stores the accepted options and reads them back as a preset, with the same 320 and 240 on
    // both sides.
    RememberOptions(dialog.GetSettings(), 320, 240);
    const ConversionSettings preset = PresetSettings(LoadOptionMemory(), 320, 240);
    EXPECT_TRUE(preset.sourceTiming);
    CVideoOptionDialog again;
    again.SetSettings(preset);
    // The tick has now gone from the first dialog through the settings and the stored options into
    // a second one.
    EXPECT_TRUE(again.SourceTimingBox()->isChecked());
    EXPECT_EQ(again.RateEdit()->text(), "10");
    // The opposite direction: a remembered tick can be taken off, and OK must then hand on false.
    again.SourceTimingBox()->setChecked(false);
    // Nothing has been written at this path, since OK creates no output, so no question about
    // replacing it comes up.
    fill(again, {OutputType::Gif, target.c_str(), "10"});
    again.OkButton()->click();
    ASSERT_EQ(again.result(), QDialog::Accepted);
    EXPECT_FALSE(again.GetSettings().sourceTiming);
}
