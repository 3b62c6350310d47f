// SPDX-License-Identifier: GPL-2.0-or-later
// Shaping the selected rows from the list's context menu in the real window: each change
// gives the rows, their order and durations it says, is one step named after it, and is
// undone and done again exactly.
#include "ui/list_shaping.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTableView>
#include <string>
#include <vector>

#include "list/list_fixtures.h"
#include "list/timeline.h"
#include "ui/image_preview.h"
#include "ui/list_undo.h"
#include "ui/main_dialog.h"
#include "ui/picture_list_model.h"
#include "ui/recording_prompts.h"
#include "video/video_source.h"

namespace {

using listtest::TempDir;

// Picture i is a BMP of (10 + i) x 8 pixels: its thumbnail's width names it.
QStringList makePictures(const TempDir& dir, int count) {
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        std::string name = "p";
        name += std::to_string(i);
        name += ".bmp";
        const std::string path = dir.file(name);
        listtest::writeFile(path, listtest::bmp24(10 + i, 8));
        paths << QString::fromStdString(path);
    }
    return paths;
}

void select(CMainDialog& dialog, const std::vector<int>& rows) {
    QTableView* list = dialog.GetListControl();
    list->clearSelection();
    for (const int r : rows) {
        list->selectionModel()->select(list->model()->index(r, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// A row as a person sees it: the picture its thumbnail shows and its Duration cell.
struct Row {
    int picture;
    QString duration;
    bool operator==(const Row&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.picture << " '" << row.duration.toStdString() << "'";
}
std::vector<Row> rows(CMainDialog& dialog) {
    std::vector<Row> out;
    QAbstractItemModel* model = dialog.GetListControl()->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        const PictureEntry* entry = dialog.GetPictureList().GetEntry(r);
        out.push_back({entry->pThumbnail ? entry->pThumbnail->GetWidth() - 10 : -1,
                       model->index(r, CPictureListModel::DurationColumn).data().toString()});
    }
    return out;
}

QString withoutAltMark(QString text) {
    return text.remove(QLatin1Char('&'));
}

QAction* action(CMainDialog& dialog, const char* text) {
    for (QAction* a : dialog.GetShaping()->Actions())
        if (withoutAltMark(a->text()) == QString::fromUtf8(text)) return a;
    return nullptr;
}

}  // namespace

// Six changes through the context menu, each checked, then undone back to the first list and
// done again.
TEST(ListShaping, EachChangeOfTheSelectedRowsIsOneStep) {
    TempDir dir;
    RecordingPrompts prompts;
    CMainDialog dialog;
    dialog.show();
    dialog.AddPaths(makePictures(dir, 10));
    QTableView* list = dialog.GetListControl();
    EXPECT_EQ(list->model()->headerData(CPictureListModel::DurationColumn, Qt::Horizontal),
              QStringLiteral("Duration"));
    // The menu holds them between undo and the about item, each needing a selection.
    const char* texts[] = {"Set duration\u2026", "Keep only these", "Keep every N-th", "Reverse",
                           "Bounce"};
    const QList<QAction*> menu = list->actions();
    for (const char* text : texts) {
        QAction* a = action(dialog, text);
        ASSERT_NE(a, nullptr) << text;
        EXPECT_TRUE(menu.contains(a)) << text;
        EXPECT_LT(menu.indexOf(a), menu.size() - 1) << text;
    }
    list->clearSelection();
    EXPECT_FALSE(action(dialog, "Reverse")->isEnabled());

    std::vector<std::vector<Row>> states{rows(dialog)};
    std::vector<QString> names;
    const auto changed = [&](const char* name, const std::vector<Row>& expected,
                             const std::vector<int>& selected) {
        SCOPED_TRACE(name);
        EXPECT_EQ(rows(dialog), expected);
        EXPECT_EQ(dialog.SelectedRows(), selected);
        EXPECT_EQ(withoutAltMark(dialog.GetUndoAction()->text()),
                  QStringLiteral("Undo ") + QString::fromUtf8(name));
        states.push_back(rows(dialog));
        names.push_back(QString::fromUtf8(name));
    };
    ASSERT_EQ(states[0].size(), 10u);

    // A title frame held for 2 s; the offer is 2 s for a still.
    select(dialog, {0});
    prompts.numberAnswers = {2.0};
    action(dialog, "Set duration\u2026")->trigger();
    ASSERT_EQ(prompts.numberOffers, (std::vector<double>{2.0}));
    std::vector<Row> expect = states[0];
    expect[0].duration = "2 s";
    changed("Set duration of 1 row", expect, {0});
    select(dialog, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    prompts.numberAnswers = {0.1};
    action(dialog, "Set duration\u2026")->trigger();
    for (size_t r = 1; r < 10; ++r) expect[r].duration = "0.1 s";
    changed("Set duration of 9 rows", expect, {1, 2, 3, 4, 5, 6, 7, 8, 9});

    // Of rows 1..7 every third: 1, 4 and 7 kept, each with the time of those it stands for.
    select(dialog, {1, 2, 3, 4, 5, 6, 7});
    prompts.numberAnswers = {3};
    action(dialog, "Keep every N-th")->trigger();
    changed("Keep every 3-th of 7 rows",
            {{0, "2 s"}, {1, "0.3 s"}, {4, "0.3 s"}, {7, "0.1 s"}, {8, "0.1 s"}, {9, "0.1 s"}},
            {1, 2, 3});
    action(dialog, "Reverse")->trigger();
    changed("Reverse 3 rows",
            {{0, "2 s"}, {7, "0.1 s"}, {4, "0.3 s"}, {1, "0.3 s"}, {8, "0.1 s"}, {9, "0.1 s"}},
            {1, 2, 3});
    // Forward then backward, the way back after the last selected row, the turns once.
    select(dialog, {0, 1, 2, 3});
    action(dialog, "Bounce")->trigger();
    changed("Bounce 4 rows",
            {{0, "2 s"},
             {7, "0.1 s"},
             {4, "0.3 s"},
             {1, "0.3 s"},
             {4, "0.3 s"},
             {7, "0.1 s"},
             {8, "0.1 s"},
             {9, "0.1 s"}},
            {0, 1, 2, 3, 4, 5});
    select(dialog, {1, 2, 3, 4, 5});
    action(dialog, "Keep only these")->trigger();
    changed("Keep only 5 rows",
            {{7, "0.1 s"}, {4, "0.3 s"}, {1, "0.3 s"}, {4, "0.3 s"}, {7, "0.1 s"}},
            {0, 1, 2, 3, 4});
    // The strip shows a copy's picture.
    select(dialog, {4});
    ASSERT_TRUE(dialog.GetPreview(0)->HasImage());
    EXPECT_EQ(dialog.GetPreview(0)->GetImage()->GetWidth(), 17);

    // Nothing to change is no step: a cancelled question, one row reversed, every row kept,
    // the same duration again.
    const int steps = dialog.GetUndo()->UndoCount();
    prompts.numberAnswers = {std::nullopt};
    action(dialog, "Set duration\u2026")->trigger();
    action(dialog, "Reverse")->trigger();
    select(dialog, {0, 1, 2, 3, 4});
    action(dialog, "Keep only these")->trigger();
    select(dialog, {1, 2});
    prompts.numberAnswers = {0.3};
    action(dialog, "Set duration\u2026")->trigger();
    EXPECT_EQ(dialog.GetUndo()->UndoCount(), steps);
    EXPECT_EQ(rows(dialog), states.back());

    for (size_t step = names.size(); step > 0; --step) {
        SCOPED_TRACE(names[step - 1].toStdString());
        EXPECT_EQ(withoutAltMark(dialog.GetUndoAction()->text()), "Undo " + names[step - 1]);
        dialog.OnUndo();
        EXPECT_EQ(rows(dialog), states[step - 1]);
    }
    for (size_t step = 1; step <= names.size(); ++step) {
        SCOPED_TRACE(names[step - 1].toStdString());
        EXPECT_EQ(withoutAltMark(dialog.GetRedoAction()->text()), "Redo " + names[step - 1]);
        dialog.OnRedo();
        EXPECT_EQ(rows(dialog), states[step]);
    }
}

// On a video's frames and a selection with gaps: the rows between stay, and keeping every
// n-th keeps the length exactly.
TEST(ListShaping, VideoFramesKeepTheirLengthAndGapsStay) {
    TempDir dir;
    const std::string clip = dir.file("clip.mkv");
    ASSERT_EQ(listtest::runQuietly("ffmpeg -nostdin -v error -y -f lavfi -i "
                                   "testsrc=size=32x24:rate=30 -frames:v 12 -c:v mpeg4 " +
                                   listtest::shellQuote(clip)),
              0);
    VideoSourceCache cache;
    SetAppVideoSourceCache(&cache);
    {
        RecordingPrompts prompts;
        CMainDialog dialog;
        dialog.AddPaths({QString::fromStdString(clip)});
        CPictureList& list = dialog.GetPictureList();
        ASSERT_EQ(list.GetEntryCount(), 12);
        const auto frames = [&] {
            std::vector<int> out;
            for (int i = 0; i < list.GetEntryCount(); ++i) out.push_back(list.GetEntry(i)->nFrame);
            return out;
        };
        const auto length = [&] {
            codecs::FrameTime total{0, 1};
            for (int i = 0; i < list.GetEntryCount(); ++i)
                total = timeline::Add(total, list.GetEntry(i)->duration);
            return total;
        };
        ASSERT_EQ(length(), (codecs::FrameTime{12, 30}));
        std::vector<codecs::FrameTime> own;
        for (int i = 0; i < 12; ++i) own.push_back(list.GetEntry(i)->duration);
        CListShaping& shaping = *dialog.GetShaping();
        EXPECT_EQ(shaping.Reverse({1, 3, 5}), (std::vector<int>{1, 3, 5}));
        EXPECT_EQ(frames(), (std::vector<int>{0, 5, 2, 3, 4, 1, 6, 7, 8, 9, 10, 11}));
        EXPECT_EQ(shaping.Bounce({0, 2, 4}), (std::vector<int>{0, 2, 4, 5}));
        EXPECT_EQ(frames(), (std::vector<int>{0, 5, 2, 3, 4, 2, 1, 6, 7, 8, 9, 10, 11}));
        dialog.OnUndo();
        dialog.OnUndo();
        EXPECT_EQ(frames(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        std::vector<int> all(12);
        for (int i = 0; i < 12; ++i) all[static_cast<size_t>(i)] = i;
        EXPECT_EQ(shaping.KeepEvery(all, 5), (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(frames(), (std::vector<int>{0, 5, 10}));
        // Each kept frame lasts the times of the five it stands for (Matroska's milliseconds).
        const auto sum = [&](int from, int to) {
            codecs::FrameTime total{0, 1};
            for (int i = from; i < to; ++i)
                total = timeline::Add(total, own[static_cast<size_t>(i)]);
            return total;
        };
        EXPECT_EQ(list.GetEntry(0)->duration, sum(0, 5));
        EXPECT_EQ(list.GetEntry(1)->duration, sum(5, 10));
        EXPECT_EQ(list.GetEntry(2)->duration, sum(10, 12));
        EXPECT_EQ(length(), (codecs::FrameTime{12, 30}));
        EXPECT_EQ(withoutAltMark(dialog.GetUndoAction()->text()),
                  "Undo Keep every 5-th of 12 rows");
        dialog.OnUndo();
        EXPECT_EQ(frames().size(), 12u);
        EXPECT_EQ(length(), (codecs::FrameTime{12, 30}));
    }
    SetAppVideoSourceCache(nullptr);
}
