// SPDX-License-Identifier: GPL-2.0-or-later
// A Prompts that answers at once and records what it was asked, installed for one test.
#pragma once

#include <QStringList>
#include <QUrl>
#include <deque>
#include <ostream>
#include <vector>

#include "ui/folder_picker.h"
#include "ui/prompts.h"

// Lets a test script the user's side of a conversation. The constructor hands the object to
// SetPrompts and the destructor hands over null, so one instance at a time should be alive, for as
// long as the code under test may prompt. Set the answers before the action, then read the
// counters and the captured arguments after it. With nothing set, the file, folder and compressor
// prompts answer as if cancelled. PrintTo makes a failed comparison of texts readable in the
// test's output.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

struct FakePrompts : Prompts {
    FakePrompts() { SetPrompts(this); }
    ~FakePrompts() override { SetPrompts(nullptr); }

    QMessageBox::StandardButton Message(QWidget*, QMessageBox::Icon icon, const QString&,
                                        const QString& text, QMessageBox::StandardButtons,
                                        QMessageBox::StandardButton defaultButton) override {
        messages << text;
        icons.push_back(icon);
        // With one answer queued, the first box gets it and the second gets its own default
        // button. The answer is not checked against the buttons the box offers.
        if (answers.empty()) return defaultButton;
        const QMessageBox::StandardButton answer = answers.front();
        answers.pop_front();
        return answer;
    }
    QStringList OpenFiles(QWidget*, const QString&, const QString& folder,
                          const QStringList& filters) override {
        ++openCalls;
        openFolder = folder;
        openFilters = filters;
        return filesToOpen;
    }
    QString SaveFile(QWidget*, const QString&, const QString&, const QStringList&) override {
        ++saveCalls;
        return QString();
    }
    int BrowseFolder(CFolderPicker& picker, QString& folder) override {
        ++browseCalls;
        pickerCaption = picker.m_strCaption;
        pickerTitle = picker.m_strTitle;
        pickerInitial = picker.m_strInitial;
        // On a cancel the caller's folder is left untouched. folderToChoose is not used up, so
        // later calls get the same folder.
        if (folderToChoose.isEmpty()) return 0;
        folder = folderToChoose;
        return 1;
    }
    bool ChooseCompressor(QWidget*, CompressorChoice&) override {
        ++compressorCalls;
        return false;
    }
    void Beep() override { ++beeps; }
    bool OpenUrl(const QUrl& url) override {
        openedUrls.push_back(url);
        return openSucceeds;
    }

    // Beeps and opened links are not counted, so 0 means that no dialog or message box was asked
    // for.
    int calls() const {
        return openCalls + saveCalls + browseCalls + compressorCalls + messages.size();
    }

    QStringList filesToOpen;
    // Answers for the message boxes, in order; when none is left, the default button.
    std::deque<QMessageBox::StandardButton> answers;
    QString folderToChoose;
    bool openSucceeds = true;

    int openCalls = 0;
    int saveCalls = 0;
    int browseCalls = 0;
    int compressorCalls = 0;
    int beeps = 0;
    QStringList openFilters;
    QString openFolder;
    QString pickerCaption;
    QString pickerTitle;
    QString pickerInitial;
    QStringList messages;
    std::vector<QMessageBox::Icon> icons;
    std::vector<QUrl> openedUrls;
};
