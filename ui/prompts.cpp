// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/prompts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>

#include "ui/project_info.h"

namespace {
// Puts up the real Qt dialogs behind Prompts and decides which Prompts object answers. Callers go
// through CurrentPrompts(), which gives the object last installed with SetPrompts or else the
// built-in one; ShowMessage takes the same path. The dialog methods block until the user answers,
// and belong on the GUI thread, as Qt widgets do.
Prompts g_realPrompts;
// Null means the real dialogs. The object is not owned, so it must stay alive until another
// SetPrompts call replaces it.
Prompts* g_prompts = nullptr;
}  // namespace

QMessageBox::StandardButton Prompts::Message(QWidget* parent, QMessageBox::Icon icon,
                                             const QString& caption, const QString& text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, caption, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    // With standard buttons alone, exec() returns the pressed button's value as an int, hence the
    // cast.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QStringList Prompts::OpenFiles(QWidget* parent, const QString& caption, const QString& folder,
                               const QStringList& filters) {
    // Qt takes all the filters as one string, parted by two semicolons.
    return QFileDialog::getOpenFileNames(parent, caption, folder, filters.join(";;"));
}

QString Prompts::SaveFile(QWidget* parent, const QString& caption, const QString& path,
                          const QStringList& filters) {
    return QFileDialog::getSaveFileName(parent, caption, path, filters.join(";;"));
}

// BrowseFolder and ChooseCompressor are defined beside their dialogs (folder_picker.cpp,
// compressor_chooser.cpp).

bool Prompts::AskNumber(QWidget* parent, const QString& caption, const QString& label,
                        double& value, double minimum, double maximum, int decimals) {
    bool ok = false;
    const double answer =
        QInputDialog::getDouble(parent, caption, label, value, minimum, maximum, decimals, &ok);
    // Written only on acceptance, so cancelling leaves the caller's number as it was.
    if (ok) value = answer;
    return ok;
}

void Prompts::Beep() {
    QApplication::beep();
}

bool Prompts::OpenUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

Prompts& CurrentPrompts() {
    // Chosen anew on each call; a reference kept across SetPrompts would still lead to the earlier
    // object.
    return g_prompts ? *g_prompts : g_realPrompts;
}

void SetPrompts(Prompts* prompts) {
    g_prompts = prompts;
}

void ShowMessage(QWidget* parent, const QString& text, QMessageBox::Icon icon) {
    CurrentPrompts().Message(parent, icon, QString::fromLatin1(kProgramName), text, QMessageBox::Ok,
                             QMessageBox::Ok);
}
