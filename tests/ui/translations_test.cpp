// SPDX-License-Identifier: GPL-2.0-or-later
// The windows in German, with Qt's own texts translated too, and in English (the source
// texts, byte for byte) under the C locale.
#include "ui/translations.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include "recording_prompts.h"
#include "ui/folder_picker.h"
#include "ui/main_dialog.h"
#include "ui/video_option_dialog.h"

namespace {

// What a person reads in each window, as one list.
struct Texts {
    QString mainTitle, convertButton, deleteButton, heading, undo;
    QString optionsTitle, aviButton, ok, cancel, badRate;
    QString pickerCancel;
};

Texts shownTexts() {
    Texts t;
    {
        CMainDialog window;
        t.mainTitle = window.windowTitle();
        t.convertButton =
            qobject_cast<QPushButton*>(window.GetDlgItem(CMainDialog::IDC_CONVERT_NOW))->text();
        t.deleteButton =
            qobject_cast<QPushButton*>(window.GetDlgItem(CMainDialog::IDC_DELETE))->text();
        t.heading = window.GetListControl()->model()->headerData(1, Qt::Horizontal).toString();
        t.undo = window.GetUndoAction()->text();
    }
    {
        RecordingPrompts prompts;
        CVideoOptionDialog options;
        t.optionsTitle = options.windowTitle();
        t.aviButton = options.TypeButton(OutputType::Avi)->text();
        t.ok = options.OkButton()->text();
        t.cancel = options.CancelButton()->text();
        options.show();
        options.PathEdit()->setText(QStringLiteral("/tmp/x"));
        options.WidthEdit()->setText(QStringLiteral("8"));
        options.HeightEdit()->setText(QStringLiteral("8"));
        options.RateEdit()->setText(QStringLiteral("0"));
        options.OkButton()->click();
        t.badRate = prompts.messageTexts().value(0);
    }
    {
        CFolderPicker picker;
        FolderPickerDialog dialog(picker, nullptr);
        t.pickerCancel =
            dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text();
    }
    return t;
}

}  // namespace

TEST(Translations, GermanIsChosenByTheLocaleAndCAndEnglishKeepTheSourceTexts) {
    ASSERT_EQ(InstallTranslations(QLocale(QLocale::German, QLocale::Germany)), "de");
    const Texts de = shownTexts();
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
    // Qt's own buttons come from Qt's translations.
    EXPECT_EQ(QString(de.pickerCancel).remove('&'), "Abbrechen");

    // Under C, and in English, the source texts as they are.
    for (const QLocale& locale :
         {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedKingdom)}) {
        SCOPED_TRACE(locale.name().toStdString());
        EXPECT_EQ(InstallTranslations(locale), "");
        const Texts en = shownTexts();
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
        EXPECT_EQ(QString(en.pickerCancel).remove('&'), "Cancel");
    }
    RemoveTranslations();
}
