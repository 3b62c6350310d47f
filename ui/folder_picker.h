// SPDX-License-Identifier: GPL-2.0-or-later
// The folder picker: a modal chooser of one file-system folder, with a caption, an
// instruction above the folder view, an optional starting folder, an optional root folder the
// user cannot leave, an optional status line and an overridable check that enables or
// disables OK for the folder under the cursor.
#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class CFolderPicker {
  public:
    CFolderPicker() = default;
    virtual ~CFolderPicker() = default;

    // Decides whether OK is enabled for `path` (empty when the item is no folder on disk) and
    // may give a status line. The base version enables OK always and gives no status.
    virtual bool CheckPath(const QString& path, QString& status);

    // Runs the chooser modally over `owner` (may be none): 1 with the absolute path of the
    // chosen folder in m_strPath, or 0 (cancelled, a root folder that does not exist, a
    // choice that is no folder). After 0, m_strPath is not to be used.
    int Browse(QWidget* owner);

    // The initial folder as Browse uses it: trailing white space off, then one trailing
    // slash or backslash.
    static QString TrimInitialFolder(const QString& folder);

    QString m_strCaption;   // the window's caption when non-empty
    QString m_strPath;      // the chosen folder after Browse returned 1
    QString m_strRoot;      // when non-empty, the chooser stays inside this folder
    QString m_strInitial;   // when non-empty, the folder selected at the start
    QString m_strTitle;     // the instruction above the folders; "Open" when empty
    int m_bStatusText = 0;  // non-zero: a status line follows the selection
    // The window that owns the chooser when it runs through the prompts seam.
    QWidget* m_pOwner = nullptr;
};

// The chooser's window: Qt's own folder view inside, the title above it, the status line and
// OK / Cancel below. Browse runs one; tests drive one directly.
class FolderPickerDialog : public QDialog {
    Q_OBJECT
  public:
    FolderPickerDialog(CFolderPicker& picker, QWidget* owner);

    // The folder OK would return: the selected one, else the one shown.
    QString currentFolder() const;
    // Shows `folder`, or the root folder when `folder` lies outside it.
    void enterFolder(const QString& folder);
    // Asks CheckPath about the current folder and updates OK and the status line.
    void selectionChanged();

    QFileDialog* folderView() const { return m_files; }
    // The path field above the folders: shows the folder OK would return, and takes a typed
    // one (Enter shows it; OK returns it when it is a folder).
    QLineEdit* pathEdit() const { return m_pathEdit; }
    QPushButton* okButton() const { return m_ok; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* statusLabel() const { return m_status; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool insideRoot(const QString& folder) const;
    // The typed folder, when the path field was typed into and names a folder inside the root.
    QString typedFolder() const;

    CFolderPicker& m_picker;
    QString m_root;  // absolute, cleaned; empty when there is none
    QFileDialog* m_files = nullptr;
    QLabel* m_title = nullptr;
    QLineEdit* m_pathEdit = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_ok = nullptr;
};
