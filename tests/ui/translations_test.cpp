// SPDX-License-Identifier: GPL-2.0-or-later
// The windows in German, with Qt's own texts translated too, and in English (the source
// texts, byte for byte) under the C locale.
#include "ui/translations.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableView>
#include <QXmlStreamReader>
#include <functional>

#include "recording_prompts.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "ui/about_dialog.h"
#include "ui/compressor_chooser.h"
#include "ui/estimate_runner.h"
#include "ui/folder_picker.h"
#include "ui/link_label.h"
#include "ui/main_dialog.h"
#include "ui/render_dialog.h"
#include "ui/video_option_dialog.h"

namespace {

// What a person reads in each window, as one list.
struct Texts {
    // Read from the main window. The delete and convert texts keep their Alt marker, so the
    // expected strings hold the ampersand too.
    QString mainTitle, convertButton, deleteButton, heading, undo;
    // Read from the options dialog; badRate is the message it gives for a rate of 0.
    QString optionsTitle, aviButton, ok, cancel, badRate;
    QString notAFolder;  // a file where the output's folder would be, named as `blocker`
    // The one text here that Qt supplies, read from a standard Cancel button, so it shows whether
    // Qt's own translations were installed as well.
    QString pickerCancel;
};

// Builds each window afresh in a block of its own and reads its texts from the live controls. The
// language has to be installed before the call, since the windows are made, read and destroyed
// inside it. `blocker` must name an existing plain file, or the last message would be a different
// one.
Texts shownTexts(const QString& blocker) {
    Texts t;
    {
        CMainDialog window;
        t.mainTitle = window.windowTitle();
        // Both ids must belong to push buttons, because the result of the cast is used at once.
        t.convertButton =
            qobject_cast<QPushButton*>(window.GetDlgItem(CMainDialog::IDC_CONVERT_NOW))->text();
        t.deleteButton =
            qobject_cast<QPushButton*>(window.GetDlgItem(CMainDialog::IDC_DELETE))->text();
        // Section 1 is the second column, the one headed "File Name" in English.
        t.heading = window.GetListControl()->model()->headerData(1, Qt::Horizontal).toString();
        t.undo = window.GetUndoAction()->text();
    }
    {
        // Made before the dialog and destroyed after it, so that the messages of both OK clicks
        // below land in one list.
        RecordingPrompts prompts;
        CVideoOptionDialog options;
        t.optionsTitle = options.windowTitle();
        t.aviButton = options.TypeButton(OutputType::Avi)->text();
        t.ok = options.OkButton()->text();
        t.cancel = options.CancelButton()->text();
        options.show();
        // Path and size are acceptable, which leaves the rate as the one field that the first OK
        // can object to.
        options.PathEdit()->setText(QStringLiteral("/tmp/x"));
        options.WidthEdit()->setText(QStringLiteral("8"));
        options.HeightEdit()->setText(QStringLiteral("8"));
        // Below the smallest rate accepted, 0.01.
        options.RateEdit()->setText(QStringLiteral("0"));
        options.OkButton()->click();
        // value() gives an empty string if no message came, so a missing one shows up as a failed
        // comparison in the test and not as a read past the end.
        t.badRate = prompts.messageTexts().value(0);
        // The rate has to be right by now: it is checked before the output's folder, and a second
        // rate message would hide the one wanted.
        options.RateEdit()->setText(QStringLiteral("15"));
        // The folder part of this path is the plain file itself, so no folder can be there or be
        // made.
        options.PathEdit()->setText(blocker + QStringLiteral("/out.avi"));
        options.OkButton()->click();
        // Index 1, because the recorder still holds the rate message from the first click at index
        // 0.
        t.notAFolder = prompts.messageTexts().value(1);
    }
    {
        CFolderPicker picker;
        // The dialog is built but not run; its button box has its texts as soon as it is
        // constructed.
        FolderPickerDialog dialog(picker, nullptr);
        t.pickerCancel =
            dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text();
    }
    return t;
}

// Every text a window shows or holds for showing (hidden controls too), in the order its
// controls were made, each with where it was found and whether a shown label or button has
// the room for it.
struct WindowText {
    // `where` is the class name, a space and the kind of text, as in "CAboutDialog title". For a
    // control's main text the kind is empty, which leaves "QLabel " with its space at the end; the
    // lookups in the tests spell it that way.
    QString where, text;
    // Stays true for texts that are not measured, such as the messages that are pushed with two
    // members.
    bool fits = true;
};

// Compares the space a control's text needs with the space the layout gave it. What can't be
// measured counts as fitting, so a false result means a shown label or button is too small. The
// window must have been shown and laid out before.
bool hasRoom(const QObject* object) {
    const auto* widget = qobject_cast<const QWidget*>(object);
    // Actions are not widgets, and a hidden control has no settled size from its layout, so
    // neither is judged.
    if (!widget || !widget->isVisible()) return true;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        // A wrapped label can use more lines, so its height at the present width is what decides.
        if (label->wordWrap()) return label->heightForWidth(label->width()) <= label->height();
        // With this flag the ampersand of an Alt marker takes no width: "&Undo" is measured as
        // "Undo".
        const QSize text = label->fontMetrics().size(Qt::TextShowMnemonic, label->text());
        return text.width() <= label->contentsRect().width() &&
               text.height() <= label->contentsRect().height();
    }
    // Tested before QAbstractButton, which is its base class and would otherwise catch it. Four
    // pixels are kept spare: a text 60 wide needs a button at least 64 wide.
    if (const auto* button = qobject_cast<const QPushButton*>(widget))
        return button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width() + 4 <=
               button->width();
    // Radio buttons and check boxes also draw an indicator beside the text, and the size hint
    // includes it.
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->sizeHint().width() <= button->width();
    return true;
}

// Appends one text with its place. Empty texts are left out, so a text that is empty in one
// language alone makes the lists differ in length, which the test notices. Room is measured only
// when `what` is empty, that is for the control's main text; titles, tool tips, items and the like
// are taken as fitting.
void addText(std::vector<WindowText>& texts, const QObject* object, const char* what,
             const QString& text) {
    if (!text.isEmpty())
        texts.push_back(
            {object->metaObject()->className() + QStringLiteral(" ") + QString::fromLatin1(what),
             text, *what ? true : hasRoom(object)});
}

// Shows the window and walks all its descendants, taking from each the texts its class can hold.
// The walk follows the object tree, so two windows built the same way give lists that can be
// compared index by index.
std::vector<WindowText> windowTexts(QWidget& window) {
    window.show();
    // Lets the pending layout work run, so that hasRoom reads final sizes.
    QApplication::processEvents();
    std::vector<WindowText> texts;
    addText(texts, &window, "title", window.windowTitle());
    // Asks for QObject and not QWidget because actions are wanted too, and they are not widgets.
    QList<QObject*> objects = window.findChildren<QObject*>();
    for (const QObject* object : objects) {
        const auto* widget = qobject_cast<const QWidget*>(object);
        // A link's tool tip is passed over, as its text is below.
        if (widget && !qobject_cast<const CLinkLabel*>(widget))
            addText(texts, widget, "tool tip", widget->toolTip());
        // Link labels enter this branch as well, being labels, and leave it without adding
        // anything. The branches exclude each other, so an object gives its texts by the first
        // class that matches.
        if (const auto* label = qobject_cast<const QLabel*>(object)) {
            // A link's text is its address.
            if (!qobject_cast<const CLinkLabel*>(label)) addText(texts, label, "", label->text());
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(object)) {
            addText(texts, button, "", button->text());
        } else if (const auto* group = qobject_cast<const QGroupBox*>(object)) {
            addText(texts, group, "", group->title());
        } else if (const auto* combo = qobject_cast<const QComboBox*>(object)) {
            // All the items, not just the current one, since a choice that is not selected needs
            // its translation too.
            for (int i = 0; i < combo->count(); ++i)
                addText(texts, combo, "item", combo->itemText(i));
        } else if (const auto* list = qobject_cast<const QListWidget*>(object)) {
            for (int i = 0; i < list->count(); ++i)
                addText(texts, list, "item", list->item(i)->text());
        } else if (const auto* spin = qobject_cast<const QSpinBox*>(object)) {
            // Shown in place of the number when the box stands at its minimum, so it is a text to
            // translate like the suffix.
            addText(texts, spin, "special value", spin->specialValueText());
            addText(texts, spin, "suffix", spin->suffix());
        } else if (const auto* edit = qobject_cast<const QLineEdit*>(object)) {
            // Just the placeholder: the contents are the user's or a number. The editor inside a
            // spin box comes through here too.
            addText(texts, edit, "placeholder", edit->placeholderText());
        } else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(object)) {
            // Taken line by line so that a failure names one line; blank lines are dropped by
            // addText.
            for (const QString& line : plain->toPlainText().split(QLatin1Char('\n')))
                addText(texts, plain, "line", line);
        } else if (const auto* action = qobject_cast<const QAction*>(object)) {
            addText(texts, action, "", action->text());
        } else if (const auto* table = qobject_cast<const QTableView*>(object)) {
            for (int c = 0; c < table->model()->columnCount(); ++c)
                addText(texts, table, "heading",
                        table->model()->headerData(c, Qt::Horizontal).toString());
        }
    }
    return texts;
}

// The windows made by the program's own code: their texts, and messages built outside them.
std::vector<std::pair<QString, std::vector<WindowText>>> everyWindowsTexts() {
    // Window name and texts, in the same order on each call; the tests pair the results of two
    // calls by index.
    std::vector<std::pair<QString, std::vector<WindowText>>> all;
    const auto add = [&all](const QString& name, QWidget& window) {
        all.emplace_back(name, windowTexts(window));
    };
    // In place before the first window and until after the last, so a message raised while they
    // are shown is recorded.
    RecordingPrompts prompts;
    {
        CMainDialog window;
        add(QStringLiteral("main window"), window);
    }
    {
        CVideoOptionDialog options;
        add(QStringLiteral("options"), options);
    }
    {
        CAboutDialog about;
        add(QStringLiteral("about"), about);
    }
    {
        CCompressorChooser chooser(AvailableAviCodecs());
        add(QStringLiteral("compressor chooser"), chooser);
    }
    {
        CRenderDialog render;
        add(QStringLiteral("render"), render);
    }
    std::vector<WindowText> messages;
    // These texts are returned by static functions and stand in no window above, so they are asked
    // for directly. Code 2, for one, gives the message about a file that was not found.
    for (const int code : {0, 2, 3, 5, 8, 11, 26, 27, 28, 29, 30, 31, 32, 4})
        messages.push_back(
            {QStringLiteral("link failure %1").arg(code), CLinkLabel::OpenFailureText(code)});
    // The enumerators are taken as 0 up to the count, so a type added to them is covered without a
    // change here.
    for (int type = 0; type < kOutputTypeCount; ++type)
        messages.push_back({QStringLiteral("save filter %1").arg(type),
                            CVideoOptionDialog::BrowseFilter(static_cast<OutputType>(type))});
    // One time below a minute and one above it: 75 seconds are written as 1 min 15 s.
    messages.push_back({QStringLiteral("status"), CRenderDialog::StatusText(3, 10, 12.2)});
    messages.push_back({QStringLiteral("status"), CRenderDialog::StatusText(3, 1000, 75)});
    // Filed like one more window, so that the comparisons between languages cover the messages as
    // well.
    all.emplace_back(QStringLiteral("messages"), messages);
    return all;
}

}  // namespace

// Each window's every text in German differs from its English source, but for names, numbers
// and the few words German writes alike; under C and English the texts are the same again.
TEST(Translations, EveryWindowShowsItsTextsTranslated) {
    // The tests share one process, so the source texts are restored first in case a translation is
    // still installed.
    RemoveTranslations();
    const auto english = everyWindowsTexts();
    // The return value names the language in use. If German could not be loaded, the comparisons
    // below would mean nothing, so the test stops here.
    ASSERT_EQ(InstallTranslations(QLocale(QLocale::German, QLocale::Germany)), "de");
    const auto german = everyWindowsTexts();
    ASSERT_EQ(german.size(), english.size());
    // Texts that read the same in German: names, marks, OK.
    const QRegularExpression same(
        QStringLiteral("^(OK|&OK|Orchelon Lumetra Tessaline 1\\.10|Motion JPEG.*|MPEG-4.*|"
                       "H\\.264.*|[^A-Za-z]*)$"));
    for (size_t w = 0; w < english.size(); ++w) {
        SCOPED_TRACE(english[w].first.toStdString());
        const auto& en = english[w].second;
        const auto& de = german[w].second;
        // The lists are paired by index. Different lengths would pair the wrong texts and read
        // past the end of the shorter one.
        ASSERT_EQ(de.size(), en.size());
        for (size_t i = 0; i < en.size(); ++i) {
            SCOPED_TRACE(en[i].where.toStdString());
            EXPECT_EQ(de[i].where, en[i].where);
            // Checked in both languages: German texts are often longer, and a layout that suits
            // one may cut off the other.
            EXPECT_TRUE(en[i].fits) << en[i].text.toStdString();
            EXPECT_TRUE(de[i].fits) << de[i].text.toStdString();
            // The exception is judged by the English text and has to match it whole. The last
            // alternative lets through texts without a letter from A to Z, such as "..." or "15".
            if (!same.match(en[i].text).hasMatch()) {
                EXPECT_NE(de[i].text, en[i].text);
            }
        }
    }
    // A few as a person reads them.
    const auto find = [&german](const QString& window, const QString& where) {
        // Gathers each text found at one place in one window. Several controls can share a place,
        // so the result is a list.
        QStringList found;
        for (const auto& [name, texts] : german)
            if (name == window)
                for (const WindowText& t : texts)
                    if (t.where == where) found << t.text;
        return found;
    };
    // Comparing with a list of one also proves that the window gave exactly one title.
    EXPECT_EQ(find("about", "CAboutDialog title"), QStringList{"Über Lumetra Velmora"});
    // The window can hold several labels, all filed under "QLabel ", so the one wanted is looked
    // for among them.
    EXPECT_TRUE(find("about", "QLabel ").contains("Lizenz: GNU GPL Version 2 oder neuer"));
    EXPECT_EQ(find("compressor chooser", "CCompressorChooser title"),
              QStringList{"Videokomprimierung"});
    EXPECT_TRUE(find("compressor chooser", "QLabel ").contains("&Schlüsselbild mindestens alle"));
    EXPECT_EQ(find("render", "CRenderDialog title"), QStringList{"Fortschritt der Umwandlung"});
    EXPECT_EQ(CRenderDialog::StatusText(3, 1000, 75),
              "Einzelbild 3 von 1000, noch etwa 1 min 15 s");
    EXPECT_EQ(CVideoOptionDialog::BrowseFilter(OutputType::Avi), "Avi-Film (*.Avi *.avi)");
    EXPECT_EQ(CVideoOptionDialog::BrowseFilter(OutputType::Swf), "Swf-Datei (*.swf)");
    EXPECT_EQ(CLinkLabel::OpenFailureText(2),
              "Der Link kann nicht geöffnet werden:\n\nDie angegebene Datei wurde nicht gefunden.");

    // German is still installed when the first round starts, so installing C or English has to
    // take its texts away again without a call to RemoveTranslations.
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        SCOPED_TRACE(locale.name().toStdString());
        InstallTranslations(locale);
        const auto again = everyWindowsTexts();
        ASSERT_EQ(again.size(), english.size());
        for (size_t w = 0; w < english.size(); ++w) {
            ASSERT_EQ(again[w].second.size(), english[w].second.size());
            for (size_t i = 0; i < english[w].second.size(); ++i)
                EXPECT_EQ(again[w].second[i].text, english[w].second[i].text);
        }
    }
    // Leaves the source texts in place for the windows below and for the tests that run later.
    RemoveTranslations();
    // The English, byte for byte, for the windows' own sources.
    CRenderDialog render;
    EXPECT_EQ(render.windowTitle(), "Render progress");
    CCompressorChooser chooser(AvailableAviCodecs());
    EXPECT_EQ(chooser.windowTitle(), "Video Compression");
    EXPECT_EQ(CRenderDialog::StatusText(3, 1000, 75), "Frame 3 of 1000, about 1 min 15 s left");
}

TEST(Translations, GermanIsChosenByTheLocaleAndCAndEnglishKeepTheSourceTexts) {
    testsupport::TempDir dir;
    const QString blocker = QString::fromStdString(dir.file("plain"));
    // A plain file, so that a path below it has a file where its folder would be.
    testsupport::writeFile(blocker.toStdString(), "not a folder");
    ASSERT_EQ(InstallTranslations(QLocale(QLocale::German, QLocale::Germany)), "de");
    const Texts de = shownTexts(blocker);
    EXPECT_EQ(de.mainTitle, "Lumetra Quorvane--Bilder in eine Animationsdatei umwandeln 1.1");
    EXPECT_EQ(de.convertButton, "&Jetzt umwandeln");
    EXPECT_EQ(de.deleteButton, "&Löschen");
    EXPECT_EQ(de.heading, "Dateiname");
    EXPECT_EQ(de.undo, "&Rückgängig");
    EXPECT_EQ(de.optionsTitle, "Video-Optionen");
    EXPECT_EQ(de.aviButton, "A&vi-Film");
    EXPECT_EQ(de.ok, "OK");
    EXPECT_EQ(de.cancel, "Abbrechen");
    EXPECT_EQ(de.badRate, "Die Bildrate ist ungültig");
    EXPECT_EQ(de.notAFolder, blocker + " ist kein Ordner.");
    // Qt's own buttons come from Qt's translations.
    EXPECT_EQ(QString(de.pickerCancel).remove('&'), "Abbrechen");

    // Under C, and in English, the source texts as they are.
    for (const QLocale& locale :
         {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedKingdom)}) {
        SCOPED_TRACE(locale.name().toStdString());
        // An empty name says that no translation is in use.
        EXPECT_EQ(InstallTranslations(locale), "");
        const Texts en = shownTexts(blocker);
        EXPECT_EQ(en.mainTitle, "Lumetra Quorvane--Convert pictures to animation file 1.1");
        EXPECT_EQ(en.convertButton, "&Convert Now");
        EXPECT_EQ(en.deleteButton, "D&elete");
        EXPECT_EQ(en.heading, "File Name");
        EXPECT_EQ(en.undo, "&Undo");
        EXPECT_EQ(en.optionsTitle, "Video Option");
        EXPECT_EQ(en.aviButton, "A&vi Movie");
        EXPECT_EQ(en.ok, "OK");
        EXPECT_EQ(en.cancel, "Cancel");
        EXPECT_EQ(en.badRate, "Frame rate is wrong");
        EXPECT_EQ(en.notAFolder, blocker + " is not a folder.");
        EXPECT_EQ(QString(en.pickerCancel).remove('&'), "Cancel");
    }
    RemoveTranslations();
}

// Every text lupdate finds in the program's sources (the build's template) has its German,
// but for the few German writes alike.
TEST(Translations, EveryTextOfTheTemplateHasItsGerman) {
    QFile file(QStringLiteral(TESSALINE_BINARY_DIR "/translations/tessaline.ts"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly))
        << "the build makes " << file.fileName().toStdString();
    QXmlStreamReader xml(&file);
    std::vector<std::pair<QString, QString>> texts;  // context, source
    QString context;
    while (!xml.atEnd()) {
        // Only the start of an element matters. In the template a context's name comes before its
        // messages, so `context` keeps its value for each source text until the next name is read.
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        // Reading the text moves the reader on to the element's end, so the next condition can't
        // match the same element as a source.
        if (xml.name() == QStringLiteral("name")) context = xml.readElementText();
        if (xml.name() == QStringLiteral("source"))
            texts.emplace_back(context, xml.readElementText());
    }
    // The loop also ends when the XML is broken, so a file read in part is told from a finished
    // one here.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // Guards against a template with next to nothing in it, with which the loop below would pass
    // without testing much.
    ASSERT_GT(texts.size(), 100u);
    ASSERT_EQ(InstallTranslations(QLocale(QLocale::German, QLocale::Germany)), "de");
    const QStringList alike{QStringLiteral("OK"), QStringLiteral("&OK")};
    for (const auto& [where, source] : texts) {
        if (alike.contains(source)) continue;
        // translate() hands back the source when it finds no entry for this context, so a result
        // that differs proves there is a German text.
        EXPECT_NE(
            QCoreApplication::translate(where.toUtf8().constData(), source.toUtf8().constData()),
            source)
            << where.toStdString() << ": " << source.toStdString();
    }
    RemoveTranslations();
}

// The options dialog's estimate: in English the engine's words, byte for byte, in German its
// own.
TEST(Translations, TheEstimateSpeaksTheUsersLanguage) {
    RemoveTranslations();
    // Sizes on both sides of a thousand and of a million, and times close to a minute and an hour,
    // where rounding or a change of unit could make the two functions differ. The largest size
    // does not fit in 32 bits.
    const struct {
        int64_t bytes;
        double seconds;
    } cases[] = {{0, 0.0},          {999, 0.04},         {1000, 1.25},     {1499, 2.05},
                 {999499, 12.0},    {999999, 59.95},     {1000000, 60.0},  {6449999, 3599.94},
                 {123456789, 0.15}, {999900000, 9999.9}, {4500000000, 1e5}};
    // Without a translation the dialog's text and the engine's must agree in every character.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(CEstimateRunner::Text(c.bytes, c.seconds),
                  QString::fromStdString(EstimateText(c.bytes, c.seconds)));
    }
    ASSERT_EQ(InstallTranslations(QLocale(QLocale::German, QLocale::Germany)), "de");
    // A megabyte is a million bytes here, so 6400000 gives 6.4. The German text keeps the decimal
    // point.
    EXPECT_EQ(CEstimateRunner::Text(6400000, 12.0), "Etwa 6.4 MB, 12.0 s");
    // Below a thousand the size is given in bytes.
    EXPECT_EQ(CEstimateRunner::Text(512, 0.5), "Etwa 512 Byte, 0.5 s");
    RemoveTranslations();
}
