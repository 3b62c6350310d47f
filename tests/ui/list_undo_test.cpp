// SPDX-License-Identifier: GPL-2.0-or-later
// Undo and redo of the list's changes in the real window: every change taken back and done
// again gives the rows, their order and their thumbnails as they were.
#include "ui/list_undo.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_prompts.h"
#include "list/list_fixtures.h"
#include "ui/image_preview.h"
#include "ui/main_dialog.h"
#include "ui/picture_list_model.h"
#include "video/video_source.h"

namespace {

using listtest::TempDir;

// Picture i is a BMP of (10 + i) x 8 pixels: its thumbnail's width names it.
std::string makePicture(const TempDir& dir, int i) {
    std::string name = "p";
    name += std::to_string(i);
    name += ".bmp";
    const std::string path = dir.file(name);
    listtest::writeFile(path, listtest::bmp24(10 + i, 8));
    return path;
}

void select(CMainDialog& dialog, const std::vector<int>& rows) {
    QTableView* list = dialog.GetListControl();
    list->clearSelection();
    for (const int r : rows) {
        list->selectionModel()->select(list->model()->index(r, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// What a person sees of the list: each row's index and name texts and the picture its
// thumbnail shows (-1: none), checked against the entry behind it.
struct Row {
    QString index;
    QString name;
    const PictureEntry* entry;
    int thumbnail;
    bool operator==(const Row&) const = default;
};
std::vector<Row> rows(CMainDialog& dialog) {
    std::vector<Row> out;
    QAbstractItemModel* model = dialog.GetListControl()->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        const PictureEntry* entry = dialog.GetPictureList().GetEntry(r);
        out.push_back({model->index(r, 0).data().toString(), model->index(r, 1).data().toString(),
                       entry,
                       entry && entry->pThumbnail ? entry->pThumbnail->GetWidth() - 10 : -1});
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.index.toStdString() << " " << row.name.toStdString() << " " << row.thumbnail;
}

QString withoutAltMark(QString text) {
    return text.remove(QLatin1Char('&'));
}

// Rows dragged in the list as the view hands them to the model.
void drag(CMainDialog& dialog, const std::vector<int>& dragged, int before) {
    CPictureListModel* model = dialog.GetListModel();
    QModelIndexList indexes;
    for (const int r : dragged) indexes << model->index(r, 0);
    std::unique_ptr<QMimeData> data(model->mimeData(indexes));
    ASSERT_TRUE(model->dropMimeData(data.get(), Qt::MoveAction, before, 0, QModelIndex()));
}

}  // namespace

// Twenty changes of every kind, each undone back to the empty list and done again, with the
// menu naming each step.
TEST(ListUndo, EveryChangeIsUndoneAndDoneAgain) {
    TempDir dir;
    FakePrompts prompts;
    CMainDialog dialog;
    dialog.show();
    QTableView* list = dialog.GetListControl();
    std::vector<std::vector<Row>> states{rows(dialog)};
    std::vector<QString> names;
    const auto changed = [&](const char* name) {
        states.push_back(rows(dialog));
        names.emplace_back(QString::fromUtf8(name));
        EXPECT_NE(states.back(), states[states.size() - 2]) << name;
        EXPECT_EQ(withoutAltMark(dialog.GetUndoAction()->text()), "Undo " + names.back());
    };
    const auto add = [&](std::vector<int> pictures, int at) {
        QStringList paths;
        for (const int p : pictures) paths << QString::fromStdString(makePicture(dir, p));
        if (at < 0) {
            prompts.filesToOpen = paths;
            QTest::mouseClick(
                qobject_cast<QPushButton*>(dialog.GetDlgItem(CMainDialog::IDC_ADD_PICTURES)),
                Qt::LeftButton);
        } else {
            dialog.AddPaths(paths, at);
        }
    };
    const auto key = [&](int k, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(list, static_cast<Qt::Key>(k), modifiers);
    };
    EXPECT_FALSE(dialog.GetUndoAction()->isEnabled());
    EXPECT_EQ(withoutAltMark(dialog.GetUndoAction()->text()), "Undo");

    add({0, 1, 2, 3, 4, 5, 6, 7}, -1);
    changed("Add 8 rows");
    select(dialog, {1, 2, 4, 5, 6, 7});
    dialog.OnDelete();
    changed("Delete 6 rows");
    add({8}, 1);
    changed("Add 1 row");
    add({9, 10, 11}, 0);
    changed("Add 3 rows");
    select(dialog, {2});
    dialog.OnMoveUp();
    changed("Move 1 row");
    dialog.OnMoveDown();
    changed("Move 1 row");
    select(dialog, {1, 3});
    key(Qt::Key_Down, Qt::ControlModifier);
    changed("Move 2 rows");
    key(Qt::Key_Up, Qt::ControlModifier);
    changed("Move 2 rows");
    key(Qt::Key_Up, Qt::ControlModifier);
    changed("Move 2 rows");
    drag(dialog, {0, 2}, 5);
    changed("Move 2 rows");
    drag(dialog, {4}, 0);
    changed("Move 1 row");
    select(dialog, {0});
    key(Qt::Key_Delete, Qt::NoModifier);
    changed("Delete 1 row");
    add({12, 13}, 2);
    changed("Add 2 rows");
    select(dialog, {5});
    dialog.OnMoveUp();
    changed("Move 1 row");
    add({14}, -1);
    changed("Add 1 row");
    select(dialog, {0, 1, 2});
    key(Qt::Key_Down, Qt::ControlModifier);
    changed("Move 3 rows");
    drag(dialog, {6}, 1);
    changed("Move 1 row");
    select(dialog, {2, 4});
    dialog.OnDelete();
    changed("Delete 2 rows");
    add({15, 16}, 3);
    changed("Add 2 rows");
    select(dialog, {0, 1, 2, 3, 4, 5, 6});
    dialog.OnDelete();
    changed("Delete 7 rows");
    ASSERT_EQ(names.size(), 20u);

    // Back to the empty list, with Ctrl+Z and the menu; every thumbnail comes back with its
    // row, and the strip shows it.
    for (size_t step = names.size(); step > 0; --step) {
        SCOPED_TRACE(testing::Message() << "undo " << step << " " << names[step - 1].toStdString());
        EXPECT_EQ(withoutAltMark(dialog.GetUndoAction()->text()), "Undo " + names[step - 1]);
        if (step % 2) {
            key(Qt::Key_Z, Qt::ControlModifier);
        } else {
            dialog.GetUndoAction()->trigger();
        }
        EXPECT_EQ(rows(dialog), states[step - 1]);
        EXPECT_EQ(withoutAltMark(dialog.GetRedoAction()->text()), "Redo " + names[step - 1]);
        const std::vector<int> selected = dialog.SelectedRows();
        if (!selected.empty()) {
            const CImagePreview* centre = dialog.GetPreview(0);
            ASSERT_TRUE(centre->HasImage());
            EXPECT_EQ(centre->GetImage()->GetWidth() - 10,
                      states[step - 1][static_cast<size_t>(selected.front())].thumbnail);
        }
    }
    EXPECT_FALSE(dialog.GetUndoAction()->isEnabled());
    key(Qt::Key_Z, Qt::ControlModifier);  // nothing left to undo
    EXPECT_TRUE(rows(dialog).empty());

    // And forward again with Ctrl+Shift+Z and Ctrl+Y.
    for (size_t step = 1; step <= names.size(); ++step) {
        SCOPED_TRACE(testing::Message() << "redo " << step << " " << names[step - 1].toStdString());
        if (step % 2) {
            key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        } else {
            key(Qt::Key_Y, Qt::ControlModifier);
        }
        EXPECT_EQ(rows(dialog), states[step]);
    }
    EXPECT_FALSE(dialog.GetRedoAction()->isEnabled());

    // A new change after an undo drops what was undone.
    dialog.OnUndo();
    dialog.OnUndo();
    select(dialog, {0});
    dialog.OnDelete();
    EXPECT_FALSE(dialog.GetRedoAction()->isEnabled());
    EXPECT_EQ(withoutAltMark(dialog.GetUndoAction()->text()), "Undo Delete 1 row");
    // The list's context menu holds the same actions.
    const QList<QAction*> menu = list->actions();
    ASSERT_GE(menu.size(), 2);
    EXPECT_EQ(menu[0], dialog.GetUndoAction());
    EXPECT_EQ(menu[1], dialog.GetRedoAction());
}

// A deleted video frame is kept without its thumbnail, which is made again when the strip
// shows it; the stack is bounded in steps and in bytes.
TEST(ListUndo, TheStackHoldsNoPicturesItCanMakeAgainAndIsBounded) {
    TempDir dir;
    const std::string clip = dir.file("clip.avi");
    ASSERT_EQ(listtest::runQuietly("ffmpeg -nostdin -v error -y -f lavfi -i "
                                   "testsrc=size=64x48:rate=10 -frames:v 12 -c:v mpeg4 -g 1 " +
                                   listtest::shellQuote(clip)),
              0);
    VideoSourceCache cache;
    SetAppVideoSourceCache(&cache);
    {
        FakePrompts prompts;
        CMainDialog dialog;
        dialog.show();
        dialog.AddPaths({QString::fromStdString(clip)});
        ASSERT_EQ(dialog.GetPictureList().GetEntryCount(), 12);
        select(dialog, {3});  // frames 1 ... 5 get their thumbnails
        QTRY_VERIFY(!dialog.ThumbnailsPending());
        CListUndo* undo = dialog.GetUndo();
        const size_t before = undo->Bytes();
        select(dialog, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
        dialog.OnDelete();
        // Twelve records, no thumbnail of 64 x 48.
        EXPECT_LT(undo->Bytes() - before, 12 * 1024u);
        dialog.OnUndo();
        ASSERT_EQ(dialog.GetPictureList().GetEntryCount(), 12);
        select(dialog, {3});
        QTRY_VERIFY(!dialog.ThumbnailsPending());
        for (int offset = -2; offset <= 2; ++offset) {
            ASSERT_TRUE(dialog.GetPreview(offset)->HasImage()) << offset;
            EXPECT_EQ(dialog.GetPreview(offset)->GetImage()->GetWidth(), 64);
        }

        // The oldest steps go past the limit; what is left still undoes in order.
        for (int i = 0; i < CListUndo::kStepLimit + 10; ++i) {
            select(dialog, {i % 11});
            dialog.OnMoveDown();
        }
        EXPECT_EQ(undo->UndoCount(), CListUndo::kStepLimit);
        while (undo->CanUndo()) dialog.OnUndo();
        // The first ten moves stay done.
        std::vector<int> frames;
        for (int i = 0; i < 12; ++i) frames.push_back(dialog.GetPictureList().GetEntry(i)->nFrame);
        std::vector<int> expected(12);
        for (int i = 0; i < 12; ++i) expected[static_cast<size_t>(i)] = i;
        for (int i = 0; i < 10; ++i)
            std::swap(expected[static_cast<size_t>(i % 11)],
                      expected[static_cast<size_t>(i % 11 + 1)]);
        EXPECT_EQ(frames, expected);
    }
    SetAppVideoSourceCache(nullptr);
}

// Every press of a button's Alt key counts, however fast they come; Ctrl+Up and Ctrl+Down
// move every selected row.
TEST(MainWindowKeys, EveryAltPressCountsAndCtrlArrowsMoveTheSelection) {
    TempDir dir;
    FakePrompts prompts;
    CMainDialog dialog;
    QStringList paths;
    for (int i = 0; i < 12; ++i) paths << QString::fromStdString(makePicture(dir, i));
    dialog.show();
    dialog.AddPaths(paths);
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    select(dialog, {0});
    for (int i = 0; i < 10; ++i) QTest::keyClick(&dialog, Qt::Key_N, Qt::AltModifier);  // Move Down
    EXPECT_EQ(dialog.SelectedRows(), std::vector<int>{10});
    EXPECT_EQ(dialog.GetPictureList().GetEntry(10)->szPath, paths[0].toStdString());
    for (int i = 0; i < 3; ++i) QTest::keyClick(&dialog, Qt::Key_U, Qt::AltModifier);  // Move Up
    EXPECT_EQ(dialog.SelectedRows(), std::vector<int>{7});

    // Rows 1, 2 and 5 two places down: the gap between them stays; against the end they stop.
    select(dialog, {1, 2, 5});
    QTest::keyClick(dialog.GetListControl(), Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(dialog.GetListControl(), Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(dialog.SelectedRows(), (std::vector<int>{3, 4, 7}));
    select(dialog, {0, 3});
    QTest::keyClick(dialog.GetListControl(), Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(dialog.SelectedRows(), (std::vector<int>{0, 2}));
}
