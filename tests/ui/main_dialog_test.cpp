// SPDX-License-Identifier: GPL-2.0-or-later
// The main window driven through its own buttons and list, with pictures made for each test.
#include "ui/main_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <mutex>
#include <set>

#include "fake_prompts.h"
#include "list/folder_listing.h"
#include "list/list_fixtures.h"
#include "scratch_settings.h"
#include "support/patience.h"
#include "ui/dialog_units.h"
#include "ui/file_reader.h"
#include "ui/image_preview.h"
#include "ui/picture_list_model.h"
#include "video/video_source.h"

namespace {

using listtest::TempDir;

// Picture i of a test is a BMP of (10 + i) x 8 pixels: its thumbnail's width names it.
std::string makePicture(const TempDir& dir, int i) {
    std::string name = "p";  // built in steps: GCC 12 warns falsely on one long concatenation
    name += std::to_string(i);
    name += ".bmp";
    const std::string path = dir.file(name);
    listtest::writeFile(path, listtest::bmp24(10 + i, 8));
    return path;
}

bool makeClip(const std::string& out, int frames, const std::string& format) {
    return listtest::runQuietly(
               "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -frames:v " +
               std::to_string(frames) + " -c:v mpeg4 -g 1 -f " + format + " " +
               listtest::shellQuote(out)) == 0;
}

QPushButton* button(CMainDialog& dialog, int id) {
    return qobject_cast<QPushButton*>(dialog.GetDlgItem(id));
}

void click(CMainDialog& dialog, int id) {
    QPushButton* b = button(dialog, id);
    ASSERT_NE(b, nullptr) << id;
    QTest::mouseClick(b, Qt::LeftButton);
}

QString cell(CMainDialog& dialog, int row, int column) {
    const QModelIndex index = dialog.GetListControl()->model()->index(row, column);
    return index.isValid() ? index.data().toString() : QStringLiteral("<none>");
}

int rowCount(CMainDialog& dialog) {
    return dialog.GetListControl()->model()->rowCount();
}

void select(CMainDialog& dialog, const std::vector<int>& rows) {
    QTableView* list = dialog.GetListControl();
    list->clearSelection();
    for (const int r : rows) {
        list->selectionModel()->select(list->model()->index(r, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// Which test picture each row shows (by its file name), after checking that every row
// matches its entry and carries its own index.
std::vector<int> rowPictures(CMainDialog& dialog) {
    CPictureList& list = dialog.GetPictureList();
    const int rows = rowCount(dialog);
    EXPECT_EQ(rows, list.GetEntryCount());
    std::vector<int> pictures;
    for (int r = 0; r < rows; ++r) {
        EXPECT_EQ(cell(dialog, r, 0), QString::number(r));
        const PictureEntry* entry = list.GetEntry(r);
        if (!entry) break;
        EXPECT_EQ(cell(dialog, r, 1).toStdString(), entry->szPath);
        const std::string name = std::filesystem::path(entry->szPath).stem().string();  // "p3"
        pictures.push_back(std::stoi(name.substr(1)));
    }
    return pictures;
}

// The test picture a strip slot shows, -1 when it shows none.
int slotPicture(CMainDialog& dialog, int offset) {
    const CImagePreview* preview = dialog.GetPreview(offset);
    if (!preview->HasImage()) return -1;
    return preview->GetImage()->GetWidth() - 10;
}

std::vector<int> strip(CMainDialog& dialog) {
    std::vector<int> shown;
    for (int offset = -2; offset <= 2; ++offset) shown.push_back(slotPicture(dialog, offset));
    return shown;
}

// A window holding test pictures 0 ... n-1, added with "Add Pictures".
struct Fixture {
    explicit Fixture(int n) {
        for (int i = 0; i < n; ++i)
            prompts.filesToOpen << QString::fromStdString(makePicture(dir, i));
        dialog.show();
        if (n > 0) click(dialog, CMainDialog::IDC_ADD_PICTURES);
        prompts.filesToOpen.clear();
    }
    TempDir dir;
    FakePrompts prompts;
    CMainDialog dialog;
};

}  // namespace

TEST(MainDialog, WindowAsLaidOut) {
    CMainDialog dialog;
    EXPECT_EQ(dialog.windowTitle(),
              QStringLiteral("Lumetra Quorvane--Convert pictures to animation file 1.1"));
    const DialogUnits du(dialog.font());
    // The laid-out size is where the window starts and the smallest it gets.
    EXPECT_EQ(dialog.size(), QSize(du.x(367), du.y(273)));
    EXPECT_EQ(dialog.minimumSize(), QSize(du.x(367), du.y(273)));
    EXPECT_GT(dialog.maximumWidth(), dialog.width());
    const struct {
        int id;
        const char* text;
        QRect units;
    } buttons[] = {
        {CMainDialog::IDC_CONVERT_NOW, "Convert Now", {100, 250, 71, 17}},
        {CMainDialog::IDC_ADD_PICTURES, "Add Pictures", {7, 205, 55, 14}},
        {CMainDialog::IDC_DELETE, "Delete", {184, 205, 55, 14}},
        {CMainDialog::IDC_SELECT_PREVIOUS, "<=", {153, 91, 50, 14}},
        {CMainDialog::IDC_SELECT_NEXT, "=>", {208, 91, 50, 14}},
        {CMainDialog::IDC_ADD_DIR, "Add Dir", {66, 205, 55, 14}},
        {CMainDialog::IDC_SCAN, "Scan", {125, 205, 55, 14}},
        {CMainDialog::IDC_MOVE_DOWN, "Move Down", {302, 205, 55, 14}},
        {CMainDialog::IDC_MOVE_UP, "Move Up", {243, 205, 55, 14}},
        {CMainDialog::IDC_ABOUT, "About", {184, 249, 71, 18}},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.text);
        QPushButton* control = button(dialog, b.id);
        ASSERT_NE(control, nullptr);
        // The text as shown; the "&" marks the Alt key.
        EXPECT_EQ(QString(control->text()).remove(QLatin1Char('&')), QString::fromLatin1(b.text));
        EXPECT_EQ(control->geometry(),
                  du.rect(b.units.x(), b.units.y(), b.units.width(), b.units.height()));
        EXPECT_EQ(control->isEnabled(), b.id != CMainDialog::IDC_SCAN);
        EXPECT_EQ(control->isDefault(), b.id == CMainDialog::IDC_CONVERT_NOW);
    }
    // The strip, left to right in slot order, the centre one the largest.
    for (int offset = -2; offset < 2; ++offset) {
        EXPECT_LT(dialog.GetPreview(offset)->geometry().right(),
                  dialog.GetPreview(offset + 1)->geometry().left());
    }
    EXPECT_EQ(dialog.GetPreview(0)->geometry(), du.rect(142, 7, 84, 76));
    QTableView* list = dialog.GetListControl();
    EXPECT_EQ(list->geometry(), du.rect(7, 107, 353, 92));
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    const char* headings[] = {"index", "File Name", "Width*Height*Color"};
    for (int c = 0; c < 3; ++c) {
        const QString heading = list->model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(heading, QString::fromLatin1(headings[c]));
        // Every heading fits; the name takes the room the others leave.
        EXPECT_GE(list->columnWidth(c), list->fontMetrics().horizontalAdvance(heading));
    }
    EXPECT_EQ(list->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
    EXPECT_EQ(list->textElideMode(), Qt::ElideMiddle);
    // The window's context menu: undo, redo, a separator and the about item.
    ASSERT_EQ(dialog.actions().size(), 4);
    EXPECT_TRUE(dialog.actions()[2]->isSeparator());
    EXPECT_EQ(dialog.actions()[3]->text(), QStringLiteral("&About Lumetra Velmora..."));
}

// A larger window grows the strip, its slots keeping their shape, and gives the rest to the
// list: the controls above the list stay centred, those under it keep their order and follow
// its lower edge.
TEST(MainDialog, ALargerWindowGrowsTheStripAndTheList) {
    CMainDialog dialog;
    dialog.show();
    const QRect list = dialog.GetListControl()->geometry();
    const auto at = [&](int id) { return dialog.GetDlgItem(id)->geometry(); };
    const QRect convert = at(CMainDialog::IDC_CONVERT_NOW);
    const QRect addPictures = at(CMainDialog::IDC_ADD_PICTURES);
    const QRect moveDown = at(CMainDialog::IDC_MOVE_DOWN);
    const QRect next = at(CMainDialog::IDC_SELECT_NEXT);
    std::vector<QRect> laidOut;
    for (int offset = -2; offset <= 2; ++offset)
        laidOut.push_back(dialog.GetPreview(offset)->geometry());
    EXPECT_DOUBLE_EQ(dialog.StripScale(), 1.0);

    // Wider only: the strip keeps its size (it grows with half the added height too).
    dialog.resize(dialog.width() + 300, dialog.height());
    EXPECT_EQ(dialog.GetPreview(0)->geometry(), laidOut[2].translated(150, 0));
    EXPECT_EQ(dialog.GetListControl()->geometry().size(), list.size() + QSize(300, 0));

    dialog.resize(dialog.minimumWidth() * 2, dialog.minimumHeight() * 2);
    const double scale = dialog.StripScale();
    EXPECT_GT(scale, 1.5);
    EXPECT_LE(scale, CMainDialog::kMaxStripScale);
    const int dx = dialog.width() - dialog.minimumWidth();
    const int dy = dialog.height() - dialog.minimumHeight();
    int previousRight = -1;
    for (int offset = -2; offset <= 2; ++offset) {
        SCOPED_TRACE(offset);
        const QRect was = laidOut[static_cast<size_t>(offset + 2)];
        const QRect now = dialog.GetPreview(offset)->geometry();
        // The same shape, larger; left to right without overlapping, inside the window.
        EXPECT_NEAR(now.width(), was.width() * scale, 1.0);
        EXPECT_NEAR(now.height(), was.height() * scale, 1.0);
        EXPECT_GT(now.left(), previousRight);
        previousRight = now.right();
        EXPECT_LE(now.right(), dialog.width());
    }
    const QRect grownList = dialog.GetListControl()->geometry();
    const int strip = grownList.top() - list.top();  // what the strip grew
    EXPECT_GT(strip, 0);
    EXPECT_GT(grownList.top(), dialog.GetPreview(0)->geometry().bottom());
    EXPECT_EQ(grownList.size(), list.size() + QSize(dx, dy - strip));
    EXPECT_GT(grownList.height(), list.height());
    EXPECT_EQ(at(CMainDialog::IDC_SELECT_NEXT), next.translated(dx / 2, strip));
    EXPECT_EQ(at(CMainDialog::IDC_ADD_PICTURES), addPictures.translated(0, dy));
    EXPECT_EQ(at(CMainDialog::IDC_MOVE_DOWN), moveDown.translated(dx, dy));
    EXPECT_EQ(at(CMainDialog::IDC_CONVERT_NOW), convert.translated(dx / 2, dy));
    // Never smaller than laid out.
    dialog.resize(10, 10);
    EXPECT_EQ(dialog.size(), dialog.minimumSize());
}

// The note's tip gives each file that could not be read with the reason: a sound file, a
// video in a coding the installed FFmpeg lacks, a file damaged from its start, a HEIF photo.
TEST(MainDialog, TheNoteSaysWhyEachFileCannotBeRead) {
    VideoSourceCache cache;
    SetAppVideoSourceCache(&cache);
    Fixture f(0);
    const auto make = [&](const std::string& arguments) {
        return listtest::runQuietly("cd " + listtest::shellQuote(f.dir.path().string()) +
                                    " && ffmpeg -nostdin -v error -y " + arguments) == 0;
    };
    ASSERT_TRUE(make("-f lavfi -i sine=duration=0.5 sound.mkv"));
    ASSERT_TRUE(make("-f lavfi -i testsrc=size=32x32:rate=10 -frames:v 3 -c:v mpeg4 m.avi"));
    std::string avi = testsupport::readText(f.dir.file("m.avi"));
    for (size_t at = avi.find("FMP4"); at != std::string::npos; at = avi.find("FMP4", at))
        avi.replace(at, 4, "AVS2");
    listtest::writeFile(f.dir.file("avs2.avi"), avi);
    listtest::writeFile(f.dir.file("junk.webm"), std::string(3000, '\x5a'));
    listtest::writeFile(f.dir.file("photo.heic"), std::string("\0\0\0\x18"
                                                              "ftypheic\0\0\0\0mif1heic",
                                                              24) +
                                                      std::string(100, '\0'));
    for (const char* name : {"sound.mkv", "avs2.avi", "junk.webm", "photo.heic"})
        f.prompts.filesToOpen << QString::fromStdString(f.dir.file(name));
    click(f.dialog, CMainDialog::IDC_ADD_PICTURES);
    EXPECT_EQ(rowCount(f.dialog), 0);
    EXPECT_TRUE(f.dialog.GetNoteLabel()->text().startsWith("4 files could not be read"));
    const QString tip = f.dialog.GetNoteLabel()->toolTip();
    for (const std::string& line : {
             f.dir.file("sound.mkv") + ": no video stream",
             f.dir.file("avs2.avi") +
                 ": its video is AVS2-P2/IEEE1857.4 (avs2), which the installed FFmpeg cannot "
                 "decode",
             f.dir.file("junk.webm") + ": damaged at the start: no container that can be read",
             f.dir.file("photo.heic") + ": a picture format that is not supported (HEIF)",
         }) {
        EXPECT_TRUE(tip.contains(QString::fromStdString(line))) << line << "\n"
                                                                << tip.toStdString();
    }
    SetAppVideoSourceCache(nullptr);
}

TEST(MainDialog, RowsOfAddedFiles) {
    Fixture f(3);
    ASSERT_EQ(listtest::runQuietly("convert -size 7x5 xc:red xc:lime xc:blue xc:yellow xc:white " +
                                   listtest::shellQuote(f.dir.file("five.gif"))),
              0);
    listtest::writeFile(f.dir.file("notes.txt"), std::string("not a picture"));
    f.prompts.filesToOpen << f.dir.file("notes.txt").c_str() << f.dir.file("five.gif").c_str()
                          << f.dir.file("missing.png").c_str();
    click(f.dialog, CMainDialog::IDC_ADD_PICTURES);

    // The filters: everything first, then pictures, then videos, which together are the
    // accepted extensions, as the first is alone.
    ASSERT_EQ(f.prompts.openFilters.size(), 3);
    EXPECT_TRUE(f.prompts.openFilters[0].startsWith("All supported ("));
    EXPECT_TRUE(f.prompts.openFilters[1].startsWith("Image files"));
    EXPECT_TRUE(f.prompts.openFilters[2].startsWith("Video files"));
    const auto extensionsOf = [](const QStringList& filters) {
        std::set<std::string> extensions;
        for (const QString& filter : filters) {
            const QString patterns = filter.section('(', 1).chopped(1);
            for (const QString& p : patterns.split(' ')) extensions.insert(p.mid(2).toStdString());
        }
        return extensions;
    };
    const std::set<std::string> accepted(kAcceptedExtensions.begin(), kAcceptedExtensions.end());
    EXPECT_EQ(extensionsOf(f.prompts.openFilters.mid(0, 1)), accepted);
    EXPECT_EQ(extensionsOf(f.prompts.openFilters.mid(1)), accepted);

    const std::string gif = f.dir.file("five.gif");
    ASSERT_EQ(rowCount(f.dialog), 8);
    // The two files that could not be read are named under the list, the paths in its tip.
    EXPECT_TRUE(f.dialog.GetNoteLabel()->isVisible());
    EXPECT_TRUE(f.dialog.GetNoteLabel()->text().startsWith("2 files could not be read"));
    EXPECT_TRUE(f.dialog.GetNoteLabel()->text().contains("notes.txt"));
    EXPECT_TRUE(f.dialog.GetNoteLabel()->text().contains("missing.png"));
    EXPECT_TRUE(f.dialog.GetNoteLabel()->toolTip().contains(f.dir.file("notes.txt").c_str()));
    EXPECT_EQ(cell(f.dialog, 0, 1).toStdString(), f.dir.file("p0.bmp"));
    EXPECT_EQ(cell(f.dialog, 0, 2), QStringLiteral("10x8x24"));
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cell(f.dialog, 3 + i, 0), QString::number(3 + i));
        EXPECT_EQ(cell(f.dialog, 3 + i, 1).toStdString(), "5-" + std::to_string(i) + " " + gif);
        const PictureEntry* entry = f.dialog.GetPictureList().GetEntry(3 + i);
        EXPECT_EQ(cell(f.dialog, 3 + i, 2),
                  QString::asprintf("%dx%dx%d", entry->nWidth, entry->nHeight, entry->nBpp));
        EXPECT_EQ(entry->nWidth, 7);
    }
    // Adding selects nothing, so the strip stays empty.
    EXPECT_TRUE(f.dialog.SelectedRows().empty());
    EXPECT_EQ(strip(f.dialog), (std::vector<int>{-1, -1, -1, -1, -1}));

    // A cancelled dialog adds nothing.
    f.prompts.filesToOpen.clear();
    click(f.dialog, CMainDialog::IDC_ADD_PICTURES);
    EXPECT_EQ(rowCount(f.dialog), 8);
}

TEST(MainDialog, DeleteRemovesTheSelectedRowsAndRenumbers) {
    const struct {
        std::vector<int> selected;
        std::vector<int> remaining;
    } cases[] = {
        {{1}, {0, 2, 3, 4}}, {{1, 3}, {0, 2, 4}},   {{0, 1, 2, 3, 4}, {}},
        {{4}, {0, 1, 2, 3}}, {{}, {0, 1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "selected " << c.selected.size() << " first "
                                        << (c.selected.empty() ? -1 : c.selected[0]));
        Fixture f(5);
        select(f.dialog, c.selected);
        std::vector<int> shown = strip(f.dialog);
        click(f.dialog, CMainDialog::IDC_DELETE);
        EXPECT_EQ(rowPictures(f.dialog), c.remaining);
        EXPECT_TRUE(f.dialog.SelectedRows().empty());
        // Nothing is selected afterwards: the strip keeps what is still in the list and
        // clears the slots of the deleted rows.
        for (int& picture : shown) {
            if (std::find(c.selected.begin(), c.selected.end(), picture) != c.selected.end())
                picture = -1;
        }
        EXPECT_EQ(strip(f.dialog), shown);
    }
    // With an empty list Delete does nothing; the Delete key does what the button does.
    Fixture empty(0);
    click(empty.dialog, CMainDialog::IDC_DELETE);
    EXPECT_EQ(rowCount(empty.dialog), 0);
    Fixture f(3);
    select(f.dialog, {0, 2});
    QTest::keyClick(f.dialog.GetListControl(), Qt::Key_Delete);
    EXPECT_EQ(rowPictures(f.dialog), std::vector<int>{1});
}

TEST(MainDialog, MoveUpAndDown) {
    enum Op { Up, Down };
    const struct {
        std::vector<int> selected;
        Op op;
        std::vector<int> order;
        std::vector<int> selectedAfter;
    } cases[] = {
        {{0}, Up, {0, 1, 2, 3, 4}, {0}},         {{4}, Down, {0, 1, 2, 3, 4}, {4}},
        {{2}, Down, {0, 1, 3, 2, 4}, {3}},       {{3}, Up, {0, 1, 3, 2, 4}, {2}},
        {{1}, Up, {1, 0, 2, 3, 4}, {0}},         {{3}, Down, {0, 1, 2, 4, 3}, {4}},
        {{2, 3}, Down, {0, 1, 3, 2, 4}, {2, 3}},  // the neighbour keeps its selection
        {{1, 4}, Up, {1, 0, 2, 3, 4}, {0, 4}},    // other selected rows stay selected
        {{}, Up, {0, 1, 2, 3, 4}, {}},           {{}, Down, {0, 1, 2, 3, 4}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.op == Up ? "up " : "down ")
                                        << (c.selected.empty() ? -1 : c.selected[0]));
        Fixture f(5);
        select(f.dialog, c.selected);
        click(f.dialog, c.op == Up ? CMainDialog::IDC_MOVE_UP : CMainDialog::IDC_MOVE_DOWN);
        EXPECT_EQ(rowPictures(f.dialog), c.order);
        EXPECT_EQ(f.dialog.SelectedRows(), c.selectedAfter);
        if (!c.selectedAfter.empty()) {
            // The strip centres on the first selected row.
            const int s = c.selectedAfter[0];
            EXPECT_EQ(slotPicture(f.dialog, 0), c.order[static_cast<size_t>(s)]);
        }
    }
    Fixture empty(0);
    click(empty.dialog, CMainDialog::IDC_MOVE_UP);
    click(empty.dialog, CMainDialog::IDC_MOVE_DOWN);
    EXPECT_EQ(rowCount(empty.dialog), 0);
}

TEST(MainDialog, SelectPreviousAndNext) {
    const struct {
        std::vector<int> selected;
        int id;
        std::vector<int> after;
    } cases[] = {
        {{2, 3}, CMainDialog::IDC_SELECT_NEXT, {3}},
        {{2, 3}, CMainDialog::IDC_SELECT_PREVIOUS, {1, 3}},
        {{0}, CMainDialog::IDC_SELECT_PREVIOUS, {0}},
        {{4}, CMainDialog::IDC_SELECT_NEXT, {4}},
        {{1}, CMainDialog::IDC_SELECT_NEXT, {2}},
        {{}, CMainDialog::IDC_SELECT_NEXT, {}},
        {{}, CMainDialog::IDC_SELECT_PREVIOUS, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.id << " from " << (c.selected.empty() ? -1 : c.selected[0]));
        Fixture f(5);
        select(f.dialog, c.selected);
        click(f.dialog, c.id);
        EXPECT_EQ(f.dialog.SelectedRows(), c.after);
        EXPECT_EQ(rowPictures(f.dialog), (std::vector<int>{0, 1, 2, 3, 4}));
    }
}

TEST(MainDialog, StripAroundTheFirstSelectedRow) {
    const struct {
        int rows;
        std::vector<int> selected;
        std::vector<int> strip;  // test picture per slot -2 ... +2, -1 for an empty slot
    } cases[] = {
        {5, {2}, {0, 1, 2, 3, 4}},     {5, {0}, {-1, -1, 0, 1, 2}},   {5, {4}, {2, 3, 4, -1, -1}},
        {1, {0}, {-1, -1, 0, -1, -1}}, {5, {1, 4}, {-1, 0, 1, 2, 3}}, {2, {1}, {-1, 0, 1, -1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, row " << c.selected[0]);
        Fixture f(c.rows);
        // Fill every slot first, so that emptied slots show.
        if (c.rows == 5) select(f.dialog, {2});
        select(f.dialog, c.selected);
        EXPECT_EQ(strip(f.dialog), c.strip);
    }
    {
        // Rows appended after the selected one enter the strip once they are there.
        Fixture g(5);
        select(g.dialog, {4});
        EXPECT_EQ(strip(g.dialog), (std::vector<int>{2, 3, 4, -1, -1}));
        g.prompts.filesToOpen << QString::fromStdString(makePicture(g.dir, 5))
                              << QString::fromStdString(makePicture(g.dir, 6));
        click(g.dialog, CMainDialog::IDC_ADD_PICTURES);
        EXPECT_EQ(strip(g.dialog), (std::vector<int>{2, 3, 4, 5, 6}));
    }
    // A click on a row and the list's own keys move the strip like a selection.
    Fixture f(5);
    QTableView* list = f.dialog.GetListControl();
    const QRect row3 = list->visualRect(list->model()->index(3, 1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row3.center());
    EXPECT_EQ(f.dialog.SelectedRows(), std::vector<int>{3});
    EXPECT_EQ(slotPicture(f.dialog, 0), 3);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(slotPicture(f.dialog, 0), 2);
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(f.dialog.SelectedRows(), (std::vector<int>{0, 1, 2, 3, 4}));
}

// A window whose list is given the 12 frames of a made clip, with the program's video cache
// in place for the test's length.
class MainDialogClip : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(makeClip(clip, 12, "avi"));
        SetAppVideoSourceCache(&cache);
    }
    void TearDown() override { SetAppVideoSourceCache(nullptr); }
    // Adds the clip through the window's Add button.
    void addClip(CMainDialog& dialog) {
        prompts.filesToOpen << QString::fromStdString(clip);
        click(dialog, CMainDialog::IDC_ADD_PICTURES);
        ASSERT_EQ(dialog.GetPictureList().GetEntryCount(), 12);
    }

    TempDir dir;
    const std::string clip = dir.file("clip.avi");
    VideoSourceCache cache;
    FakePrompts prompts;
};

TEST_F(MainDialogClip, VideoThumbnailsAreMadeWhenTheStripShowsThem) {
    CMainDialog dialog;
    ASSERT_NO_FATAL_FAILURE(addClip(dialog));
    CPictureList& list = dialog.GetPictureList();
    EXPECT_EQ(cell(dialog, 11, 1).toStdString(), "12-11 " + clip);
    EXPECT_EQ(cell(dialog, 0, 2), QStringLiteral("64x48x24"));
    auto made = [&] {
        std::vector<int> rows;
        for (int i = 0; i < list.GetEntryCount(); ++i)
            if (list.GetEntry(i)->pThumbnail) rows.push_back(i);
        return rows;
    };
    EXPECT_EQ(made(), std::vector<int>{0});
    select(dialog, {5});
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.ThumbnailsPending(), testsupport::kPatienceMs);
    EXPECT_EQ(made(), (std::vector<int>{0, 3, 4, 5, 6, 7}));
    for (int offset = -2; offset <= 2; ++offset) {
        ASSERT_TRUE(dialog.GetPreview(offset)->HasImage());
        EXPECT_EQ(dialog.GetPreview(offset)->GetImage()->GetWidth(), 64);
    }
    select(dialog, {11});
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.ThumbnailsPending(), testsupport::kPatienceMs);
    EXPECT_EQ(made(), (std::vector<int>{0, 3, 4, 5, 6, 7, 9, 10, 11}));
}

// Video thumbnails are made on a thread: while one is on its way its slot says so and the
// window goes on; rows deleted or moved meanwhile never get, or show, a thumbnail that is
// not theirs.
TEST_F(MainDialogClip, VideoThumbnailsComeFromAThreadAndOnlyToTheirOwnRows) {
    CMainDialog dialog;
    ASSERT_NO_FATAL_FAILURE(addClip(dialog));
    CPictureList& list = dialog.GetPictureList();
    // Every frame's own thumbnail, made apart; the test pattern moves, so they differ.
    const auto bytesOf = [](const CxImage& image) {
        return QByteArray(reinterpret_cast<const char*>(image.GetDib().data()),
                          static_cast<qsizetype>(image.GetDib().size()));
    };
    std::vector<QByteArray> own;
    for (int i = 0; i < 12; ++i) own.push_back(bytesOf(MakeVideoFrameThumbnail(clip, i, 64, 48)));
    ASSERT_EQ(std::set<QByteArray>(own.begin(), own.end()).size(), own.size());
    const auto frameShown = [&](int offset) {
        const CImagePreview* preview = dialog.GetPreview(offset);
        if (!preview->HasImage()) return -1;
        const QByteArray dib = bytesOf(*preview->GetImage());
        return static_cast<int>(std::find(own.begin(), own.end(), dib) - own.begin());
    };
    // Each slot shows its row's own frame, and every thumbnail made is its entry's.
    const auto expectTheirOwn = [&](int centre) {
        for (int offset = -2; offset <= 2; ++offset) {
            const PictureEntry* entry = list.GetEntry(centre + offset);
            EXPECT_EQ(frameShown(offset), entry ? entry->nFrame : -1) << offset;
        }
        for (int r = 0; r < list.GetEntryCount(); ++r) {
            const PictureEntry* entry = list.GetEntry(r);
            if (!entry->pThumbnail || entry->nKind != EntryKind::VideoFrame) continue;
            EXPECT_TRUE(bytesOf(*entry->pThumbnail) == own[static_cast<size_t>(entry->nFrame)])
                << "row " << r;
        }
    };

    {
        // The clip's decoder is busy (as while the render reads it): nothing can come.
        std::unique_lock<std::mutex> busy = GetAppVideoSourceCache()->HoldDecoder(clip.c_str());
        ASSERT_TRUE(busy.owns_lock());
        select(dialog, {5});
        EXPECT_TRUE(dialog.ThumbnailsPending());
        for (int offset = -2; offset <= 2; ++offset)
            EXPECT_TRUE(dialog.GetPreview(offset)->IsWaiting()) << offset;
        // The centre's frame and its right neighbour go while theirs are on the way; the
        // last row moves to the top.
        select(dialog, {5, 6});
        click(dialog, CMainDialog::IDC_DELETE);
        ASSERT_EQ(list.GetEntryCount(), 10);
        // New entries made now are likely to take the deleted entries' memory: a thumbnail
        // meant for those must not reach them.
        CPictureList pictures;
        for (int i = 0; i < 2; ++i) ASSERT_EQ(pictures.AddFile(makePicture(dir, i).c_str()), 1);
        dialog.GetListModel()->InsertEntries(10, pictures);
        dialog.GetListModel()->MoveRows({9}, 0);
        select(dialog, {5});  // frames 2, 3, 4, 7, 8 around frame 4
        EXPECT_EQ(list.GetEntry(0)->nFrame, 11);
        QApplication::processEvents();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.ThumbnailsPending(), testsupport::kPatienceMs);
    ASSERT_EQ(list.GetEntryCount(), 12);
    for (int r = 10; r < 12; ++r) {
        ASSERT_TRUE(list.GetEntry(r)->pThumbnail) << r;
        EXPECT_EQ(list.GetEntry(r)->pThumbnail->GetWidth(), 10u + (r - 10)) << r;
    }
    expectTheirOwn(5);
    for (int r = 0; r < 10; ++r) {
        EXPECT_NE(list.GetEntry(r)->nFrame, 5);
        EXPECT_NE(list.GetEntry(r)->nFrame, 6);
    }
    // The moved row gets its own thumbnail where it now stands.
    select(dialog, {0});
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.ThumbnailsPending(), testsupport::kPatienceMs);
    expectTheirOwn(0);
}

TEST(MainDialog, AddDirTakesTheAcceptedFilesOfTheFolder) {
    ScratchSettings nothingRemembered;
    TempDir dir;
    const std::filesystem::path folder = dir / "pictures";
    std::filesystem::create_directories(folder / "d.png");
    listtest::writeFile((folder / "A.JPG").string(),
                        listtest::bmp24(12, 8));  // detected by content
    listtest::writeFile((folder / "b.txt").string(), std::string("text"));
    listtest::writeFile((folder / "c").string(), listtest::bmp24(13, 8));
    listtest::writeFile((folder / "d.png" / "inner.png").string(), listtest::bmp24(14, 8));
    ASSERT_TRUE(makeClip((folder / "e.Mov").string(), 3, "mov"));
    VideoSourceCache cache;
    SetAppVideoSourceCache(&cache);
    {
        FakePrompts prompts;
        CMainDialog dialog;
        click(dialog, CMainDialog::IDC_ADD_DIR);  // cancelled: nothing
        EXPECT_EQ(rowCount(dialog), 0);
        EXPECT_EQ(prompts.pickerCaption, QStringLiteral("Add image files"));
        EXPECT_EQ(prompts.pickerTitle, QStringLiteral("Choose a directory to add image files"));

        prompts.folderToChoose = QString::fromStdString((dir / "missing").string());
        click(dialog, CMainDialog::IDC_ADD_DIR);  // cannot be listed: nothing
        EXPECT_EQ(rowCount(dialog), 0);

        prompts.folderToChoose = QString::fromStdString(folder.string());
        EXPECT_EQ(prompts.pickerInitial, "");
        click(dialog, CMainDialog::IDC_ADD_DIR);
        ASSERT_EQ(rowCount(dialog), 4);
        EXPECT_EQ(cell(dialog, 0, 1).toStdString(), (folder / "A.JPG").string());
        EXPECT_EQ(cell(dialog, 0, 2), QStringLiteral("12x8x24"));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(cell(dialog, 1 + i, 1).toStdString(),
                      "3-" + std::to_string(i) + " " + (folder / "e.Mov").string());
        }
    }
    // The next add starts where this one found its files, after a restart too.
    {
        FakePrompts prompts;
        CMainDialog dialog;
        click(dialog, CMainDialog::IDC_ADD_DIR);
        EXPECT_EQ(prompts.pickerInitial.toStdString(), folder.string());
        click(dialog, CMainDialog::IDC_ADD_PICTURES);
        EXPECT_EQ(prompts.openFolder.toStdString(), folder.string());
    }
    SetAppVideoSourceCache(nullptr);
}

TEST(MainDialog, DroppedAndNamedPathsAreAddedInOrder) {
    TempDir dir;
    const std::filesystem::path folder = dir / "folder";
    std::filesystem::create_directories(folder);
    listtest::writeFile((folder / "img10.bmp").string(), listtest::bmp24(20, 8));
    listtest::writeFile((folder / "img2.bmp").string(), listtest::bmp24(12, 8));
    const std::string single = makePicture(dir, 5);
    FakePrompts prompts;
    CMainDialog dialog;

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(single)),
                  QUrl::fromLocalFile(QString::fromStdString(folder.string())),
                  QUrl(QStringLiteral("https://example.org/remote.png"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &drop);
    std::vector<std::string> names;
    for (int r = 0; r < rowCount(dialog); ++r)
        names.push_back(
            std::filesystem::path(cell(dialog, r, 1).toStdString()).filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"p5.bmp", "img2.bmp", "img10.bmp"}));

    // The command line's paths go the same way.
    dialog.AddPaths({QString::fromStdString(folder.string()), QString::fromStdString(single)});
    EXPECT_EQ(rowCount(dialog), 6);
    EXPECT_EQ(cell(dialog, 5, 1).toStdString(), single);
    EXPECT_EQ(prompts.calls(), 0);
}

TEST(MainDialog, LongAddShowsProgressAndCancelKeepsWhatWasAdded) {
    TempDir dir;
    FakePrompts prompts;
    for (int i = 0; i < 20; ++i) prompts.filesToOpen << QString::fromStdString(makePicture(dir, i));
    CMainDialog dialog;
    dialog.show();
    dialog.SetProgressDelay(0);
    dialog.SetReaderCount(1);
    // Cancel as soon as the dialog names a file: the files before it are in, in order, and
    // none from it on.
    QString label;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* progress = dialog.findChild<QProgressDialog*>();
        if (!progress || progress->labelText().isEmpty()) return;
        label = progress->labelText();
        progress->cancel();
    });
    watcher.start(0);
    click(dialog, CMainDialog::IDC_ADD_PICTURES);
    watcher.stop();
    ASSERT_TRUE(label.startsWith("Reading p")) << label.toStdString();
    const int named = label.mid(9).section('.', 0, 0).toInt();
    std::vector<int> before(static_cast<size_t>(named));
    for (int i = 0; i < named; ++i) before[static_cast<size_t>(i)] = i;
    EXPECT_EQ(rowPictures(dialog), before);
    EXPECT_EQ(dialog.findChild<QProgressDialog*>(), nullptr);
}

TEST(MainDialog, ConvertNowOnAnEmptyListOpensNothing) {
    FakePrompts prompts;
    CMainDialog dialog;
    dialog.show();
    const auto before = QApplication::topLevelWidgets().size();
    click(dialog, CMainDialog::IDC_CONVERT_NOW);
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(prompts.calls(), 0);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(MainDialog, AboutOpensFromTheButtonTheMenuItemAndF1) {
    FakePrompts prompts;
    CMainDialog dialog;
    dialog.show();
    QStringList titles;
    auto closeAbout = [&] {
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            titles << modal->windowTitle();
            qobject_cast<QDialog*>(modal)->accept();
        });
    };
    closeAbout();
    click(dialog, CMainDialog::IDC_ABOUT);
    closeAbout();
    dialog.actions().back()->trigger();
    closeAbout();
    dialog.OnSysCommand(CMainDialog::IDM_ABOUTBOX | 0x3);  // low bits are the system's
    dialog.OnSysCommand(0xF020);                           // another command: no box
    EXPECT_EQ(titles, QStringList(3, QStringLiteral("About Lumetra Velmora")));
}

// Escape and the close box end the program; a list that is not empty goes only when the user
// says so. Inside the list, Escape and Enter do nothing: no list is lost and no conversion
// starts by surprise.
TEST(MainDialog, TheListIsThrownAwayOnlyWhenTheUserSaysSo) {
    const struct {
        const char* what;
        int pictures;
        bool closeBox;  // else Escape
        QMessageBox::StandardButton answer;
        bool asked;
        bool closed;
    } cases[] = {
        {"empty list, Escape", 0, false, QMessageBox::NoButton, false, true},
        {"empty list, close box", 0, true, QMessageBox::NoButton, false, true},
        {"Escape, keep", 2, false, QMessageBox::No, true, false},
        {"close box, keep", 2, true, QMessageBox::No, true, false},
        {"close box, throw away", 2, true, QMessageBox::Yes, true, true},
        {"Escape, default answer", 2, false, QMessageBox::NoButton, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(c.pictures);
        f.dialog.GetDlgItem(CMainDialog::IDC_CONVERT_NOW)->setFocus();
        if (c.answer != QMessageBox::NoButton) f.prompts.answers.push_back(c.answer);
        if (c.closeBox) {
            f.dialog.close();
        } else {
            QTest::keyClick(&f.dialog, Qt::Key_Escape);
        }
        EXPECT_EQ(f.prompts.messages.size(), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(f.prompts.messages[0].toStdString(),
                      "Close and throw away the list of 2 pictures?");
        }
        EXPECT_EQ(f.dialog.isVisible(), !c.closed);
        EXPECT_EQ(rowCount(f.dialog), c.pictures);
    }
    Fixture f(2);
    QTableView* list = f.dialog.GetListControl();
    list->setFocus();
    select(f.dialog, {1});
    QTest::keyClick(list, Qt::Key_Escape);
    QTest::keyClick(list, Qt::Key_Return);
    QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(f.dialog.isVisible());
    EXPECT_TRUE(f.prompts.messages.isEmpty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Tab walks the controls as they stand, top to bottom and left to right; every button but
// the arrows has an Alt key of its own.
TEST(MainDialog, KeyboardOrderAndAltKeys) {
    CMainDialog dialog;
    std::vector<int> chain;
    QWidget* start = dialog.GetDlgItem(CMainDialog::IDC_SELECT_PREVIOUS);
    QWidget* w = start;
    do {
        for (const int id :
             {CMainDialog::IDC_SELECT_PREVIOUS, CMainDialog::IDC_SELECT_NEXT, CMainDialog::IDC_PLAY,
              CMainDialog::IDC_PLAY_AS_OUTPUT, CMainDialog::IDC_LIST, CMainDialog::IDC_ADD_PICTURES,
              CMainDialog::IDC_ADD_DIR, CMainDialog::IDC_SCAN, CMainDialog::IDC_DELETE,
              CMainDialog::IDC_MOVE_UP, CMainDialog::IDC_MOVE_DOWN, CMainDialog::IDC_CONVERT_NOW,
              CMainDialog::IDC_ABOUT}) {
            if (dialog.GetDlgItem(id) == w) chain.push_back(id);
        }
        w = w->nextInFocusChain();
    } while (w != start && chain.size() < 40);
    EXPECT_EQ(chain,
              (std::vector<int>{
                  CMainDialog::IDC_SELECT_PREVIOUS, CMainDialog::IDC_SELECT_NEXT,
                  CMainDialog::IDC_PLAY, CMainDialog::IDC_PLAY_AS_OUTPUT, CMainDialog::IDC_LIST,
                  CMainDialog::IDC_ADD_PICTURES, CMainDialog::IDC_ADD_DIR, CMainDialog::IDC_SCAN,
                  CMainDialog::IDC_DELETE, CMainDialog::IDC_MOVE_UP, CMainDialog::IDC_MOVE_DOWN,
                  CMainDialog::IDC_CONVERT_NOW, CMainDialog::IDC_ABOUT}));
    std::set<QChar> keys;
    for (const auto* b : dialog.findChildren<QPushButton*>()) {
        const QString text = b->text();
        if (text == "<=" || text == "=>") continue;
        const qsizetype amp = text.indexOf('&');
        ASSERT_GE(amp, 0) << text.toStdString();
        EXPECT_TRUE(keys.insert(text.at(amp + 1).toLower()).second) << text.toStdString();
    }
    EXPECT_EQ(keys.size(), 9u);
}
