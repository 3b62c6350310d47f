// SPDX-License-Identifier: GPL-2.0-or-later
// The folder picker: its settings, CheckPath on every change of folder, the root it keeps to.
#include "ui/folder_picker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <filesystem>

#include "fake_prompts.h"
#include "support/temp_dir.h"

namespace {

// Drives the folder picker in two ways. Some tests build a FolderPickerDialog on a CFolderPicker
// and call its methods or send it keys, with no modal loop. The others call Browse, which blocks
// until the dialog ends, so answerPicker has to be called first to queue the press that ends it.
// PickyPicker supplies a CheckPath that can refuse, while the plain picker shows the base
// behaviour. Folders are made in a temporary directory for each test, and qs turns their paths
// into the text the picker uses.
QString qs(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

// Refuses folders whose name starts with "no" and says why.
struct PickyPicker : CFolderPicker {
    bool CheckPath(const QString& path, QString& status) override {
        ++checks;
        lastPath = path;
        // Just the last part of the path is judged: "/no/yes" passes and "/yes/nope" is refused.
        if (QFileInfo(path).fileName().startsWith(QLatin1String("no"))) {
            status = QStringLiteral("not this one");
            return false;
        }
        status = QStringLiteral("fine");
        return true;
    }
    int checks = 0;
    QString lastPath;
};

// Presses OK (or Cancel) of the picker once it runs.
void answerPicker(bool ok, const std::function<void(FolderPickerDialog&)>& before = {}) {
    // A zero timer fires only when an event loop runs, here the one inside Browse, by which time
    // the dialog is the active modal widget. The lambda holds copies of ok and before, because
    // answerPicker has returned by then.
    QTimer::singleShot(0, [ok, before] {
        auto* dialog = qobject_cast<FolderPickerDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // Runs ahead of the press, so it can type a path or change the button that is about to be
        // clicked.
        if (before) before(*dialog);
        if (ok) {
            dialog->okButton()->click();
        } else {
            dialog->reject();
        }
    });
}

}  // namespace

TEST(FolderPicker, InitialFolderLosesTrailingBlanksAndOneSlash) {
    const struct {
        const char* given;
        const char* trimmed;
    } cases[] = {
        {"/data/Pictures/", "/data/Pictures"},
        {"/data/Pictures/  \t", "/data/Pictures"},
        {"/data/Pictures\\", "/data/Pictures"},
        {"/data/Pictures//", "/data/Pictures/"},
        {"/data/Pictures", "/data/Pictures"},
        {"/", "/"},
        {"  ", ""},
        {"", ""},
        {"/data/my pics /", "/data/my pics "},
    };
    // Blanks go first, then at most one slash or backslash, and nothing after that. So
    // "/data/Pictures//" keeps one slash, and "/data/my pics /" keeps the blank that stood before
    // its slash. A lone "/" stays, as without it the root would become an empty path.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(CFolderPicker::TrimInitialFolder(QString::fromLatin1(c.given)),
                  QString::fromLatin1(c.trimmed));
    }
}

TEST(FolderPicker, CheckPathDecidesOkOnEveryChangeOfFolder) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "yes");
    std::filesystem::create_directories(dir / "nope");
    PickyPicker picker;
    picker.m_strCaption = QStringLiteral("Add image files");
    picker.m_strInitial = qs(dir / "yes");
    picker.m_bStatusText = 1;
    FolderPickerDialog dialog(picker, nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add image files"));
    // No m_strTitle was set, so this is the label's default text.
    EXPECT_EQ(dialog.titleLabel()->text(), QStringLiteral("Open"));
    EXPECT_EQ(dialog.currentFolder(), qs(dir / "yes"));
    // The check has already run for the initial folder, before any change of folder.
    EXPECT_TRUE(dialog.okButton()->isEnabled());
    EXPECT_EQ(dialog.statusLabel()->text(), QStringLiteral("fine"));

    // Counted after construction, so the comparison below sees just the checks that enterFolder
    // causes. It asks for more, not for exactly one more, which leaves the dialog free to check
    // twice for one change.
    const int checks = picker.checks;
    dialog.enterFolder(qs(dir / "nope"));
    EXPECT_GT(picker.checks, checks);
    EXPECT_EQ(picker.lastPath, qs(dir / "nope"));
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    EXPECT_EQ(dialog.statusLabel()->text(), QStringLiteral("not this one"));
    dialog.enterFolder(qs(dir / "yes"));
    EXPECT_TRUE(dialog.okButton()->isEnabled());

    // Without the status flag there is no status line; the base check always allows OK.
    CFolderPicker plain;
    plain.m_strTitle = QStringLiteral("Choose a directory to add image files");
    // A name PickyPicker would refuse, so an enabled OK here comes from the base check.
    plain.m_strInitial = qs(dir / "nope");
    FolderPickerDialog plainDialog(plain, nullptr);
    EXPECT_EQ(plainDialog.titleLabel()->text(), plain.m_strTitle);
    EXPECT_TRUE(plainDialog.statusLabel()->isHidden());
    EXPECT_TRUE(plainDialog.okButton()->isEnabled());
}

TEST(FolderPicker, StaysInsideItsRoot) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "root" / "inner");
    std::filesystem::create_directories(dir / "rootless");  // shares the root's name prefix
    CFolderPicker picker;
    picker.m_strRoot = qs(dir / "root");
    FolderPickerDialog dialog(picker, nullptr);
    // With no initial folder the dialog opens at the root.
    EXPECT_EQ(dialog.currentFolder(), qs(dir / "root"));
    dialog.enterFolder(qs(dir / "root" / "inner"));
    EXPECT_EQ(dialog.currentFolder(), qs(dir / "root" / "inner"));
    // The parent, a sibling and the file system's root. A bare comparison of prefixes would let
    // the sibling in, since ".../rootless" begins with ".../root". The first round starts from
    // "inner", which shows that a refused folder leads back to the root and not to the folder
    // shown before.
    for (const auto& outside : {dir.path(), dir / "rootless", std::filesystem::path("/")}) {
        SCOPED_TRACE(outside.string());
        dialog.enterFolder(qs(outside));
        EXPECT_EQ(dialog.currentFolder(), qs(dir / "root"));
    }
}

TEST(FolderPicker, BrowseReturnsOneAndTheAbsoluteFolderOrZero) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "pictures" / "nested");
    {
        CFolderPicker picker;
        picker.m_strInitial = qs(dir / "pictures") + QStringLiteral("/  ");
        answerPicker(true);
        EXPECT_EQ(picker.Browse(nullptr), 1);
        EXPECT_EQ(picker.m_strPath, qs(dir / "pictures"));
        // Browse writes the trimmed folder back to m_strInitial, without the slash and the blanks
        // given above.
        EXPECT_EQ(picker.m_strInitial, qs(dir / "pictures"));
    }
    {
        // A relative initial folder comes back absolute.
        const QString saved = QDir::currentPath();
        // The working directory belongs to the whole process, so it is put back below, before the
        // temporary directory goes. The checks between are EXPECTs, which carry on after a failure
        // and so still reach that line.
        QDir::setCurrent(qs(dir / "pictures"));
        CFolderPicker picker;
        picker.m_strInitial = QStringLiteral("nested");
        answerPicker(true);
        EXPECT_EQ(picker.Browse(nullptr), 1);
        EXPECT_EQ(picker.m_strPath, qs(dir / "pictures" / "nested"));
        QDir::setCurrent(saved);
    }
    {
        CFolderPicker picker;
        picker.m_strInitial = qs(dir / "pictures");
        answerPicker(false);
        EXPECT_EQ(picker.Browse(nullptr), 0);
    }
    {
        // OK refused by CheckPath: pressing it does nothing; the user cancels.
        PickyPicker picker;
        std::filesystem::create_directories(dir / "nothing");
        picker.m_strInitial = qs(dir / "nothing");
        answerPicker(true, [](FolderPickerDialog& d) {
            d.okButton()->setEnabled(false);
            // A click on a disabled button does nothing, so without this second timer Browse would
            // wait for ever. The dialog is the timer's context object, so the call is dropped if
            // the dialog is destroyed first.
            QTimer::singleShot(0, &d, &QDialog::reject);
        });
        EXPECT_EQ(picker.Browse(nullptr), 0);
    }
    {
        CFolderPicker picker;
        // No answer is queued for this case, as Browse has to return without waiting for one.
        picker.m_strRoot = qs(dir / "missing");  // no such root: no dialog at all
        EXPECT_EQ(picker.Browse(nullptr), 0);
    }
    {
        // The seam's real implementation hands the folder on.
        CFolderPicker picker;
        picker.m_strInitial = qs(dir / "pictures" / "nested");
        QString folder;
        answerPicker(true);
        // No FakePrompts is alive in this test, so the call opens a dialog, and the queued answer
        // is needed as it is for Browse.
        EXPECT_EQ(CurrentPrompts().BrowseFolder(picker, folder), 1);
        EXPECT_EQ(folder, qs(dir / "pictures" / "nested"));
    }
}

// The path field shows the folder OK would return; a folder typed into it is shown on Enter and
// returned by OK; one that does not exist leaves the view's. The sidebar offers the file
// system's root.
TEST(FolderPicker, ThePathFieldShowsAndTakesAFolder) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.path() / "start");
    std::filesystem::create_directories(dir.path() / "typed" / "deeper");
    CFolderPicker picker;
    picker.m_strInitial = qs(dir.path() / "start");
    {
        FolderPickerDialog dialog(picker, nullptr);
        dialog.show();
        EXPECT_EQ(dialog.pathEdit()->text(), qs(dir.path() / "start"));
        EXPECT_TRUE(dialog.folderView()->sidebarUrls().contains(QUrl::fromLocalFile("/")));
        QTest::keyClicks(dialog.pathEdit(), "/nowhere");
        EXPECT_EQ(dialog.currentFolder(), qs(dir.path() / "start"));
        // Enter on a folder that is not there changes nothing.
        QTest::keyClick(dialog.pathEdit(), Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible());
        // Rejected is also the result of a dialog that has not ended, so the visibility check
        // above is what shows that Enter did not close it.
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        // keyClicks adds to the text already in the field, so the field is emptied before a whole
        // path is typed.
        dialog.pathEdit()->clear();
        QTest::keyClicks(dialog.pathEdit(), qs(dir.path() / "typed" / "deeper"));
        // Already the typed folder before Enter is pressed: an existing folder in the field counts
        // at once.
        EXPECT_EQ(dialog.currentFolder(), qs(dir.path() / "typed" / "deeper"));
        QTest::keyClick(dialog.pathEdit(), Qt::Key_Return);
        EXPECT_EQ(QDir::cleanPath(dialog.folderView()->directory().absolutePath()),
                  qs(dir.path() / "typed" / "deeper"));
        // Enter on a folder that is there chooses it.
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.currentFolder(), qs(dir.path() / "typed" / "deeper"));
    }
    {
        // Unless CheckPath refuses it; and OK has its Alt key.
        PickyPicker picky;
        picky.m_strInitial = qs(dir.path() / "start");
        // The folder exists, so the refusal can come only from CheckPath, not from a missing path.
        std::filesystem::create_directories(dir.path() / "nothere");
        FolderPickerDialog dialog(picky, nullptr);
        dialog.show();
        EXPECT_EQ(dialog.okButton()->text(), "&OK");
        dialog.pathEdit()->clear();
        QTest::keyClicks(dialog.pathEdit(), qs(dir.path() / "nothere"));
        QTest::keyClick(dialog.pathEdit(), Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible());
        dialog.pathEdit()->clear();
        QTest::keyClicks(dialog.pathEdit(), qs(dir.path() / "start"));
        // The click closes the dialog only if OK is enabled, so this also shows that typing an
        // allowed folder lifts the earlier refusal.
        dialog.okButton()->click();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    // The keys are typed inside Browse's loop, just before OK is clicked. Capturing dir by
    // reference works because Browse returns while dir is still in scope.
    answerPicker(true, [&](FolderPickerDialog& dialog) {
        dialog.pathEdit()->clear();
        QTest::keyClicks(dialog.pathEdit(), qs(dir.path() / "typed"));
    });
    ASSERT_EQ(picker.Browse(nullptr), 1);
    // The picker started at "start", so this shows the typed folder winning over the view's.
    EXPECT_EQ(picker.m_strPath, qs(dir.path() / "typed"));
}
