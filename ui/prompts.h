// SPDX-License-Identifier: GPL-2.0-or-later
// The one seam for every dialog that blocks: message boxes, file dialogs, the folder picker
// and the compressor chooser. The program uses the real dialogs; a widget test installs its
// own Prompts that answers at once and records what it was asked.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <string>

class QUrl;
class QWidget;
class CFolderPicker;

// What the compressor chooser hands back: the codec (one of AvailableAviCodecs()) and its
// settings; -1 leaves the codec's default.
struct CompressorChoice {
    std::string codec;
    int quality = -1;      // 0..100
    int keyInterval = -1;  // frames between key frames
};

class Prompts {
  public:
    virtual ~Prompts() = default;

    // A message box; returns the button pressed.
    virtual QMessageBox::StandardButton Message(QWidget* parent, QMessageBox::Icon icon,
                                                const QString& caption, const QString& text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton);
    // A multi-select open dialog; empty when cancelled. `filters` are Qt name filters.
    virtual QStringList OpenFiles(QWidget* parent, const QString& caption, const QString& folder,
                                  const QStringList& filters);
    // A save dialog that asks before an existing file is chosen; empty when cancelled.
    virtual QString SaveFile(QWidget* parent, const QString& caption, const QString& path,
                             const QStringList& filters);
    // Runs the folder picker modally: 1 and its folder, or 0.
    virtual int BrowseFolder(CFolderPicker& picker, QString& folder);
    // Runs the compressor chooser; false when the user cancels.
    virtual bool ChooseCompressor(QWidget* parent, CompressorChoice& choice);
    // Asks for a number from `minimum` to `maximum` with `decimals` decimals, offering
    // `value`, which takes the answer; false when the user cancels.
    virtual bool AskNumber(QWidget* parent, const QString& caption, const QString& label,
                           double& value, double minimum, double maximum, int decimals);
    // The system's beep.
    virtual void Beep();
    // Opens `url` with the desktop's default handler; false when that fails.
    virtual bool OpenUrl(const QUrl& url);
    // Opens a finished output with the desktop's program (a folder opens in the file
    // manager); false when no program could be started. Defined beside the render dialog.
    virtual bool OpenOutput(const QString& path);
};

// The prompts in use: the real dialogs unless a test installed its own.
Prompts& CurrentPrompts();
// Installs `prompts` (borrowed) until the next call; nullptr goes back to the real dialogs.
void SetPrompts(Prompts* prompts);

// A message box with one OK button and the program's caption, through CurrentPrompts().
void ShowMessage(QWidget* parent, const QString& text,
                 QMessageBox::Icon icon = QMessageBox::Warning);
