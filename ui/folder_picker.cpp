// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/folder_picker.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/prompts.h"

// Runs a modal choice of one folder and gives back its absolute, cleaned path. Browse tidies the
// starting folder, turns down a root that is no folder, runs FolderPickerDialog and tests the
// choice on disk again before storing it. Inside the dialog, enterFolder moves the view and
// selectionChanged asks CheckPath whether OK may be pressed. Both depend on the path field's
// modified flag: once the user types, a valid typed folder goes before the view's selection, and
// while the flag is clear the field follows the view.
bool CFolderPicker::CheckPath(const QString&, QString&) {
    return true;
}

QString CFolderPicker::TrimInitialFolder(const QString& folder) {
    // White space goes first, so that a slash in front of it is found: "/data/  " gives "/data".
    // Only one slash is taken, so "/data//" gives "/data/".
    qsizetype end = folder.size();
    while (end > 0 && folder.at(end - 1).isSpace()) --end;
    QString trimmed = folder.left(end);
    // The file system's root is its own slash; taking that off would lose the folder.
    if (trimmed.size() > 1 &&
        (trimmed.endsWith(QLatin1Char('\\')) || trimmed.endsWith(QLatin1Char('/')))) {
        trimmed.chop(1);
    }
    return trimmed;
}

int CFolderPicker::Browse(QWidget* owner) {
    if (!m_strInitial.isEmpty()) m_strInitial = TrimInitialFolder(m_strInitial);
    // A root that is no folder ends the call before a window shows; the caller gets the same 0 as
    // for Cancel.
    if (!m_strRoot.isEmpty() && !QFileInfo(m_strRoot).isDir()) return 0;
    FolderPickerDialog dialog(*this, owner);
    if (dialog.exec() != QDialog::Accepted) return 0;
    const QString chosen = dialog.currentFolder();
    // OK can be enabled while there is no folder to return, since the base CheckPath accepts an
    // empty path, and a folder can disappear while the dialog is open. In both cases m_strPath
    // keeps its old value.
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir()) return 0;
    m_strPath = QDir::cleanPath(QFileInfo(chosen).absoluteFilePath());
    return 1;
}

FolderPickerDialog::FolderPickerDialog(CFolderPicker& picker, QWidget* owner)
    : QDialog(owner), m_picker(picker) {
    if (!picker.m_strRoot.isEmpty()) {
        // Made absolute and cleaned in the same way as the paths in insideRoot, which compares the
        // two as plain text.
        m_root = QDir::cleanPath(QFileInfo(picker.m_strRoot).absoluteFilePath());
    }
    setWindowTitle(picker.m_strCaption.isEmpty() ? tr("Browse for Folder") : picker.m_strCaption);

    auto* layout = new QVBoxLayout(this);
    m_title = new QLabel(picker.m_strTitle.isEmpty() ? tr("Open") : picker.m_strTitle, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    layout->addWidget(m_title);
    m_pathEdit = new QLineEdit(this);
    layout->addWidget(m_pathEdit);
    // Enter in the path field takes the folder typed there, when it is one.
    m_pathEdit->installEventFilter(this);
    // textEdited comes from the user's typing only, so the setText calls in enterFolder and
    // selectionChanged do not come back through this connection.
    connect(m_pathEdit, &QLineEdit::textEdited, this, &FolderPickerDialog::selectionChanged);

    // Qt's own folder view, embedded; its buttons and name fields give way to ours, so that
    // only OK ends the choice and CheckPath alone decides whether it may.
    m_files = new QFileDialog(this);
    m_files->setWindowFlags(Qt::Widget);
    // The platform's native dialog has no Qt child widgets, so it could be neither embedded here
    // nor have its parts hidden below.
    m_files->setOption(QFileDialog::DontUseNativeDialog, true);
    m_files->setFileMode(QFileDialog::Directory);
    m_files->setOption(QFileDialog::ShowDirsOnly, true);
    m_files->setOption(QFileDialog::ReadOnly, true);
    for (const char* name :
         {"buttonBox", "fileNameLabel", "fileNameEdit", "fileTypeLabel", "fileTypeCombo"}) {
        // These are object names inside Qt's dialog; a name that is not found is skipped and that
        // part simply stays visible.
        if (auto* child = m_files->findChild<QWidget*>(QLatin1String(name))) child->hide();
    }
    // The sidebar offers the root the picker keeps to, else the home folder and always the
    // file system's root.
    if (!m_root.isEmpty()) {
        m_files->setSidebarUrls({QUrl::fromLocalFile(m_root)});
    } else {
        m_files->setSidebarUrls(
            {QUrl::fromLocalFile(QDir::homePath()), QUrl::fromLocalFile(QDir::rootPath())});
    }
    layout->addWidget(m_files, 1);

    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setVisible(picker.m_bStatusText != 0);
    layout->addWidget(m_status);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setText(tr("&OK"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (m_ok->isEnabled()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Should the embedded view end itself (Enter on a folder), it stays and OK decides.
    connect(m_files, &QDialog::finished, this, [this](int result) {
        // A finished QDialog hides itself, which would leave a hole in the layout.
        m_files->show();
        if (result == QDialog::Accepted && m_ok->isEnabled()) accept();
    });
    connect(m_files, &QFileDialog::directoryEntered, this, &FolderPickerDialog::enterFolder);
    connect(m_files, &QFileDialog::currentChanged, this, &FolderPickerDialog::selectionChanged);

    const QString start = !picker.m_strInitial.isEmpty() ? picker.m_strInitial
                          : !m_root.isEmpty()            ? m_root
                                                         : QDir::homePath();
    // Has to come after the path field, the view, the status line and OK exist, as
    // selectionChanged uses them. It also moves a starting folder outside the root back to the
    // root.
    enterFolder(start);
    resize(560, 420);
}

bool FolderPickerDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pathEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // A folder that is there is entered and, when CheckPath lets it, chosen; anything
            // else leaves the dialog as it is.
            const QString typed = typedFolder();
            // This runs CheckPath through selectionChanged, so the OK state tested next belongs to
            // the typed folder.
            if (!typed.isEmpty()) enterFolder(typed);
            // An untouched field lets Enter accept the view's folder. Typed text that names no
            // usable folder fails here, because typed is empty and the field still counts as
            // modified.
            if ((!typed.isEmpty() || !m_pathEdit->isModified()) && m_ok->isEnabled() &&
                !currentFolder().isEmpty())
                accept();
            // The key is consumed in every case, or the dialog's default button would answer it as
            // well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool FolderPickerDialog::insideRoot(const QString& folder) const {
    if (m_root.isEmpty()) return true;
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (path == m_root) return true;
    // The closing slash keeps neighbours out: with the root "/data", "/data/x" is inside and
    // "/database" is not. A root of "/" already ends in one.
    const QString prefix = m_root.endsWith(QLatin1Char('/')) ? m_root : m_root + QLatin1Char('/');
    return path.startsWith(prefix);
}

void FolderPickerDialog::enterFolder(const QString& folder) {
    // Without a root insideRoot accepts everything, so an empty m_root is never used as the
    // target.
    const QString target = insideRoot(folder) ? folder : m_root;
    // This is also the slot for directoryEntered. When the view is already at the target only the
    // field and OK are refreshed; when the user has left the root, the view is sent back to it.
    if (QDir::cleanPath(m_files->directory().absolutePath()) != QDir::cleanPath(target)) {
        m_files->setDirectory(target);
    }
    // What the view shows is what the field says, until the user types again.
    m_pathEdit->setText(QDir::toNativeSeparators(m_files->directory().absolutePath()));
    m_pathEdit->setModified(false);
    selectionChanged();
}

QString FolderPickerDialog::typedFolder() const {
    if (!m_pathEdit->isModified()) return QString();
    // Blank text stays empty through cleanPath and is refused below. A relative name is resolved
    // against the program's working directory, not the folder on view.
    const QString typed = QDir::cleanPath(QDir::fromNativeSeparators(m_pathEdit->text().trimmed()));
    if (typed.isEmpty() || !QFileInfo(typed).isDir() || !insideRoot(typed)) return QString();
    return QDir::cleanPath(QFileInfo(typed).absoluteFilePath());
}

QString FolderPickerDialog::currentFolder() const {
    const QString typed = typedFolder();
    if (!typed.isEmpty()) return typed;
    const QStringList selected = m_files->selectedFiles();
    // Reached too when the typed text names no usable folder; the view's selection then counts, or
    // the folder it shows when nothing is selected.
    QString folder = selected.isEmpty() ? m_files->directory().absolutePath() : selected.first();
    if (!QFileInfo(folder).isDir() || !insideRoot(folder)) return QString();
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

void FolderPickerDialog::selectionChanged() {
    // While the user is typing the field is left alone, since rewriting it would destroy the
    // input.
    if (!m_pathEdit->isModified()) {
        const QString shown = currentFolder();
        if (!shown.isEmpty()) m_pathEdit->setText(QDir::toNativeSeparators(shown));
        m_pathEdit->setModified(false);
    }
    QString status;
    // Runs on each edit and each change of selection, also with an empty path, so an override
    // should be quick and must cope with that.
    const bool ok = m_picker.CheckPath(currentFolder(), status);
    if (m_picker.m_bStatusText) m_status->setText(status);
    m_ok->setEnabled(ok);
}

// The seam's real folder dialog.
int Prompts::BrowseFolder(CFolderPicker& picker, QString& folder) {
    const int result = picker.Browse(picker.m_pOwner);
    // The caller's folder is written only on success and keeps its value otherwise.
    if (result == 1) folder = picker.m_strPath;
    return result;
}
