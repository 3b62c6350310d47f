// SPDX-License-Identifier: GPL-2.0-or-later
// The list as the window shows it: a model over the picture list whose rows are the entries,
// through every change the window makes, with drags and drops between rows and adds on
// worker threads.
#include "ui/picture_list_model.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

#include "fake_prompts.h"
#include "list/list_fixtures.h"
#include "support/patience.h"
#include "ui/file_reader.h"
#include "ui/image_preview.h"
#include "ui/main_dialog.h"
#include "video/video_source.h"

namespace {

using listtest::TempDir;

// Holds the window's readers at a chosen point until the read is stopped, so that a Cancel
// lands in the middle of the read however fast the machine is.
class HeldReads {
  public:
    explicit HeldReads(std::function<bool(size_t index, int64_t frames)> holdAt) {
        CFileReader::SetReadGateForTesting(
            [holdAt = std::move(holdAt)](size_t index, int64_t frames,
                                         const std::stop_token& stop) {
                if (!holdAt(index, frames)) return;
                std::mutex mutex;
                std::condition_variable_any stopped;
                std::unique_lock lock(mutex);
                stopped.wait(lock, stop, [] { return false; });
            });
    }
    ~HeldReads() { CFileReader::SetReadGateForTesting({}); }
    HeldReads(const HeldReads&) = delete;
    HeldReads& operator=(const HeldReads&) = delete;
};

// Picture i is a BMP of (10 + i) x 8 pixels named p<i>.bmp.
std::string makePicture(const TempDir& dir, int i, int height = 8) {
    std::string name = "p";
    name += std::to_string(i);
    name += ".bmp";
    const std::string path = dir.file(name);
    listtest::writeFile(path, listtest::bmp24(10 + i, height));
    return path;
}

// Checks that every row shows its own entry (number, name, size) and returns the test
// picture of each row.
std::vector<int> rowPictures(const CPictureListModel& model) {
    CPictureList& list = const_cast<CPictureListModel&>(model).List();
    EXPECT_EQ(model.rowCount(), list.GetEntryCount());
    std::vector<int> pictures;
    for (int r = 0; r < model.rowCount(); ++r) {
        const PictureEntry* entry = list.GetEntry(r);
        const auto text = [&](int column) { return model.index(r, column).data().toString(); };
        EXPECT_EQ(text(CPictureListModel::IndexColumn), QString::number(r));
        EXPECT_EQ(text(CPictureListModel::NameColumn).toStdString(), entry->szPath);
        EXPECT_EQ(text(CPictureListModel::SizeColumn),
                  QString::asprintf("%dx%dx%d", entry->nWidth, entry->nHeight, entry->nBpp));
        EXPECT_EQ(model.index(r, CPictureListModel::NameColumn)
                      .data(Qt::ToolTipRole)
                      .toString()
                      .toStdString(),
                  entry->szPath);
        const std::string stem = std::filesystem::path(entry->szPath).stem().string();
        pictures.push_back(std::stoi(stem.substr(1)));
    }
    return pictures;
}

struct Window {
    explicit Window(int n) {
        for (int i = 0; i < n; ++i)
            prompts.filesToOpen << QString::fromStdString(makePicture(dir, i));
        dialog.show();
        if (n > 0)
            QTest::mouseClick(
                qobject_cast<QPushButton*>(dialog.GetDlgItem(CMainDialog::IDC_ADD_PICTURES)),
                Qt::LeftButton);
        prompts.filesToOpen.clear();
    }
    void select(const std::vector<int>& rows) {
        QTableView* list = dialog.GetListControl();
        list->clearSelection();
        for (const int r : rows)
            list->selectionModel()->select(list->model()->index(r, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Drops `data` on the list at the upper or lower half of `row` (the count: under the last).
    void dropAt(QMimeData& data, int row, bool lowerHalf, Qt::DropAction action) {
        QTableView* list = dialog.GetListControl();
        QPoint at;
        if (row >= list->model()->rowCount()) {
            at = QPoint(10, list->viewport()->height() - 2);
        } else {
            const QRect cell = list->visualRect(list->model()->index(row, 1));
            at = QPoint(cell.center().x(), lowerHalf ? cell.bottom() - 1 : cell.top() + 1);
        }
        QDragEnterEvent enter(at, action, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &enter);
        QDragMoveEvent move(at, action, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &move);
        QDropEvent drop(at, action, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &drop);
    }
    CPictureListModel& model() { return *dialog.GetListModel(); }
    TempDir dir;
    FakePrompts prompts;
    CMainDialog dialog;
};

}  // namespace

TEST(PictureListModel, DraggedRowsGoWhereTheyAreDroppedAndStaySelected) {
    const struct {
        std::vector<int> dragged;
        int row;  // dropped on this row's upper half; the count: under the last row
        std::vector<int> order;
    } cases[] = {
        {{4}, 0, {4, 0, 1, 2, 3, 5}},
        {{0}, 6, {1, 2, 3, 4, 5, 0}},
        {{1, 3}, 5, {0, 2, 4, 1, 3, 5}},
        {{1, 4}, 3, {0, 2, 1, 4, 3, 5}},     // from above and below the place
        {{0, 1, 2}, 1, {0, 1, 2, 3, 4, 5}},  // onto itself: nothing moves
        {{5}, 5, {0, 1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "to row " << c.row << ", first " << c.dragged[0]);
        Window w(6);
        w.select(c.dragged);
        QModelIndexList indexes;
        for (const int r : c.dragged) indexes << w.model().index(r, 0) << w.model().index(r, 1);
        std::unique_ptr<QMimeData> data(w.model().mimeData(indexes));
        w.dropAt(*data, c.row, false, Qt::MoveAction);
        EXPECT_EQ(rowPictures(w.model()), c.order);
        // The dragged rows are still the selected ones, wherever they went.
        std::vector<int> selected;
        for (const int r : w.dialog.SelectedRows())
            selected.push_back(c.order[static_cast<size_t>(r)]);
        EXPECT_EQ(selected, c.dragged);
    }
}

TEST(PictureListModel, FilesDroppedBetweenRowsGoThereInOrder) {
    Window w(3);
    const std::string a = makePicture(w.dir, 7);
    const std::string b = makePicture(w.dir, 8);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(a)),
                  QUrl::fromLocalFile(QString::fromStdString(b))});
    w.dropAt(data, 1, true, Qt::CopyAction);  // the lower half of row 1: before row 2
    QTRY_COMPARE_WITH_TIMEOUT(w.model().rowCount(), 5, testsupport::kPatienceMs);
    EXPECT_EQ(rowPictures(w.model()), (std::vector<int>{0, 1, 7, 8, 2}));
    w.dropAt(data, 0, false, Qt::CopyAction);
    QTRY_COMPARE_WITH_TIMEOUT(w.model().rowCount(), 7, testsupport::kPatienceMs);
    EXPECT_EQ(rowPictures(w.model()), (std::vector<int>{7, 8, 0, 1, 7, 8, 2}));
}

TEST(PictureListModel, DeletingTheShownRowsClearsTheirSlots) {
    Window w(5);
    w.select({2});
    // Slots -2 ... +2 show pictures 0 ... 4; 1 and 3 go.
    w.select({1, 3});
    w.dialog.OnDelete();
    EXPECT_EQ(rowPictures(w.model()), (std::vector<int>{0, 2, 4}));
    std::vector<int> shown;
    for (int offset = -2; offset <= 2; ++offset) {
        const CImagePreview* p = w.dialog.GetPreview(offset);
        shown.push_back(p->HasImage() ? p->GetImage()->GetWidth() - 10 : -1);
    }
    // Selected row 1 had picture 0 at -1; row 3's neighbours are what is left.
    EXPECT_EQ(shown, (std::vector<int>{-1, 0, -1, 2, -1}));
}

TEST(PictureListModel, TwentyThousandRows) {
    TempDir dir;
    const std::string path = makePicture(dir, 1);
    FakePrompts prompts;
    CMainDialog dialog;
    dialog.show();
    constexpr int kRows = 20000;
    {
        CPictureList many;
        for (int i = 0; i < kRows; ++i) ASSERT_EQ(many.AddFile(path.c_str()), 1);
        dialog.GetListModel()->InsertEntries(0, many);
    }
    QTableView* list = dialog.GetListControl();
    ASSERT_EQ(list->model()->rowCount(), kRows);
    EXPECT_EQ(list->model()->index(kRows - 1, 0).data().toString(), QString::number(kRows - 1));
    // The index column holds its largest number; the view keeps no widget per row.
    const int widest = list->fontMetrics().horizontalAdvance(QString::number(kRows - 1));
    EXPECT_GE(list->columnWidth(CPictureListModel::IndexColumn), widest);
    EXPECT_LT(list->findChildren<QWidget*>().size(), 40);

    // The last row moved up is shown, with its new number, and scrolled to.
    list->selectionModel()->select(list->model()->index(kRows - 1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    dialog.OnMoveUp();
    EXPECT_EQ(dialog.SelectedRows(), std::vector<int>{kRows - 2});
    const QRect shown = list->visualRect(list->model()->index(kRows - 2, 0));
    EXPECT_TRUE(list->viewport()->rect().intersects(shown));
    // Everything selected and deleted in one go.
    list->selectAll();
    dialog.OnDelete();
    EXPECT_EQ(list->model()->rowCount(), 0);
    EXPECT_EQ(dialog.GetPictureList().GetEntryCount(), 0);
}

// Files of very different sizes, so that the workers finish out of order, and one that is no
// picture: the results still come back in the order given.
TEST(FileReader, HandsResultsBackInOrderAndStopsOnCancel) {
    TempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i) {
        files.push_back(makePicture(dir, i, i % 3 == 0 ? 900 : 1));  // tall ones take longer
    }
    listtest::writeFile(dir.file("notes.bmp"), std::string("not a picture"));
    files.insert(files.begin() + 5, dir.file("notes.bmp"));
    for (const int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        CFileReader reader(files, workers, nullptr);
        std::vector<std::string> order;
        while (!reader.Done()) {
            reader.WaitForNext();
            for (auto& result : reader.TakeReady()) {
                EXPECT_EQ(result->index, static_cast<int>(order.size()));
                // A picture file that does not decode is still an entry, of no size.
                ASSERT_EQ(result->added, 1);
                ASSERT_EQ(result->entries.GetEntryCount(), 1);
                EXPECT_EQ(result->entries.GetEntry(0)->nWidth == 0,
                          result->path == dir.file("notes.bmp"));
                order.push_back(result->path);
            }
        }
        EXPECT_EQ(order, files);
    }
    // Cancelled after the first result: nothing more is handed back, and the workers end.
    CFileReader reader(files, 3, nullptr);
    reader.WaitForNext();
    EXPECT_EQ(reader.TakeReady().front()->index, 0);
    reader.Cancel();
    EXPECT_TRUE(reader.Done());
    EXPECT_TRUE(reader.TakeReady().empty());
}

TEST(PictureListModel, AddingOnWorkersKeepsTheOrderAndCanBeCancelled) {
    TempDir dir;
    FakePrompts prompts;
    for (int i = 0; i < 40; ++i) {
        prompts.filesToOpen << QString::fromStdString(makePicture(dir, i, i % 5 == 0 ? 600 : 2));
    }
    listtest::writeFile(dir.file("notes.txt"), std::string("not a picture"));
    prompts.filesToOpen.insert(3, QString::fromStdString(dir.file("notes.txt")));
    std::vector<int> all(40);
    for (int i = 0; i < 40; ++i) all[static_cast<size_t>(i)] = i;
    {
        CMainDialog dialog;
        dialog.show();
        dialog.SetReaderCount(4);
        dialog.OnAddPictures();
        EXPECT_EQ(rowPictures(*dialog.GetListModel()), all);
        // The file that is no picture is named under the list.
        EXPECT_TRUE(dialog.GetNoteLabel()->isVisible());
        EXPECT_TRUE(dialog.GetNoteLabel()->text().contains("notes.txt"));
        EXPECT_TRUE(dialog.GetNoteLabel()->toolTip().contains(
            QString::fromStdString(dir.file("notes.txt"))));
    }
    // Cancel as soon as the progress dialog shows: the rows in are the first files, in order.
    // The reads from the ninth file on wait for the Cancel.
    std::optional<HeldReads> held;
    held.emplace([](size_t index, int64_t) { return index >= 8; });
    CMainDialog dialog;
    dialog.show();
    dialog.SetReaderCount(4);
    dialog.SetProgressDelay(0);
    bool sawProgress = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* progress = dialog.findChild<QProgressDialog*>()) {
            sawProgress = true;
            progress->cancel();
        }
    });
    watcher.start(0);
    dialog.OnAddPictures();
    watcher.stop();
    EXPECT_TRUE(sawProgress);
    const std::vector<int> rows = rowPictures(*dialog.GetListModel());
    EXPECT_LT(rows.size(), all.size());
    EXPECT_EQ(rows, std::vector<int>(all.begin(), all.begin() + static_cast<long>(rows.size())));
    EXPECT_EQ(dialog.findChild<QProgressDialog*>(), nullptr);
    // The window takes the next add as usual.
    held.reset();
    prompts.filesToOpen = {QString::fromStdString(dir.file("p39.bmp"))};
    dialog.OnAddPictures();
    EXPECT_EQ(rowPictures(*dialog.GetListModel()).back(), 39);
}

// Cancel while one long video's frames are being counted: the progress dialog shows the count
// going up, Cancel returns the window with nothing of the video in the list, and the scan
// itself stops there (a scan run to its end would leave the video's decoder in the cache).
TEST(PictureListModel, CancelStopsTheScanOfALongVideo) {
    TempDir dir;
    const std::string clip = dir.file("long.avi");
    // 2,000 frames of 16 x 16; the scan is held once it has counted some until the Cancel.
    ASSERT_EQ(listtest::runQuietly("ffmpeg -nostdin -v error -y -f lavfi -i "
                                   "testsrc=size=16x16:rate=500:duration=4 -c:v mpeg4 -g 5000 "
                                   "-q:v 31 " +
                                   listtest::shellQuote(clip)),
              0);
    VideoSourceCache cache;
    SetAppVideoSourceCache(&cache);
    {
        const HeldReads held([](size_t index, int64_t frames) { return index == 1 && frames > 0; });
        FakePrompts prompts;
        prompts.filesToOpen << QString::fromStdString(makePicture(dir, 0))
                            << QString::fromStdString(clip);
        CMainDialog dialog;
        dialog.show();
        dialog.SetProgressDelay(0);
        QString counting;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            auto* progress = dialog.findChild<QProgressDialog*>();
            if (!progress || !progress->labelText().contains(QStringLiteral("frames so far")))
                return;
            counting = progress->labelText();
            progress->cancel();
        });
        watcher.start(0);
        dialog.OnAddPictures();
        watcher.stop();
        EXPECT_TRUE(counting.startsWith(QStringLiteral("Reading long.avi (")))
            << counting.toStdString();
        EXPECT_EQ(rowPictures(*dialog.GetListModel()), std::vector<int>{0});
        EXPECT_FALSE(dialog.GetNoteLabel()->isVisible());
    }
    // The window is gone and every reader with it.
    EXPECT_EQ(cache.GetRecordCount(), 0);
    SetAppVideoSourceCache(nullptr);
}
