#include "ui/main_dialog.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QUrl>
#include <memory>

#include "imaging/codecs/formats.h"
#include "list/folder_listing.h"
#include "ui/about_dialog.h"
#include "ui/app_icon.h"
#include "ui/convert_flow.h"
#include "ui/dialog_units.h"
#include "ui/folder_picker.h"
#include "ui/image_preview.h"
#include "ui/prompts.h"

namespace {

const char* const kCaption = "Lumetra Quorvane--Convert pictures to animation file 1.1";
const char* const kAboutItem = "About Lumetra Velmora(&A)...";

// The two filters of "Add Pictures", "Image files" first.
const QStringList& pictureFilters() {
    static const QStringList filters{
        QStringLiteral("Image files (%1)")
            .arg(QString::fromStdString(codecs::ExtensionPatterns(codecs::MediaKind::Picture))),
        QStringLiteral("Video files (%1)")
            .arg(QString::fromStdString(codecs::ExtensionPatterns(codecs::MediaKind::Video))),
    };
    return filters;
}

// A picture static of the strip: a preview with a sunken edge.
constexpr int kSlotIds[5] = {CMainDialog::IDC_PREVIEW_MINUS2, CMainDialog::IDC_PREVIEW_MINUS1,
                             CMainDialog::IDC_PREVIEW_CENTRE, CMainDialog::IDC_PREVIEW_PLUS1,
                             CMainDialog::IDC_PREVIEW_PLUS2};

}  // namespace

CMainDialog::CMainDialog(QWidget* parent) : QDialog(parent), m_hIcon(ProgramIcon()) {
    OnInitDialog();
}

CMainDialog::~CMainDialog() = default;

void CMainDialog::OnInitDialog() {
    setWindowTitle(QString::fromLatin1(kCaption));
    setFont(DialogFont(QStringLiteral("Verdana"), 8));
    const DialogUnits du(font());
    setFixedSize(du.x(367), du.y(273));
    setSizeGripEnabled(false);

    // The window system's menu is not ours to extend on most desktops: the about item lives
    // in the window's context menu, and F1 opens the box as well.
    m_aboutAction = new QAction(QString::fromLatin1(kAboutItem), this);
    connect(m_aboutAction, &QAction::triggered, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
    addAction(m_aboutAction);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, &CMainDialog::OnAbout);

    setWindowIcon(m_hIcon);

    auto button = [&](int id, const char* text, int x, int y, int w, int h) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        du.place(b, x, y, w, h);
        m_controls.emplace_back(id, b);
        return b;
    };

    // In the window's tab order.
    QPushButton* convert = button(IDC_CONVERT_NOW, "Convert Now", 100, 250, 71, 17);
    convert->setDefault(true);
    connect(convert, &QPushButton::clicked, this, &CMainDialog::OnConvertNow);
    connect(button(IDC_ADD_PICTURES, "Add Pictures", 7, 205, 55, 14), &QPushButton::clicked, this,
            &CMainDialog::OnAddPictures);

    m_ctlList = new QTableWidget(0, 3, this);
    du.place(m_ctlList, 7, 107, 353, 92);
    m_controls.emplace_back(IDC_LIST, m_ctlList);
    m_ctlList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_ctlList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_ctlList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_ctlList->setSortingEnabled(false);
    m_ctlList->setShowGrid(true);
    m_ctlList->setWordWrap(false);
    m_ctlList->setTabKeyNavigation(false);
    m_ctlList->setAcceptDrops(false);
    // The selection shows as strongly when the list does not have the focus.
    QPalette listPalette = m_ctlList->palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
        listPalette.setColor(QPalette::Inactive, role, listPalette.color(QPalette::Active, role));
    }
    m_ctlList->setPalette(listPalette);
    m_ctlList->verticalHeader()->setVisible(false);
    m_ctlList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_ctlList->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 4);
    m_ctlList->horizontalHeader()->setHighlightSections(false);
    m_ctlList->horizontalHeader()->setSectionsClickable(false);
    m_ctlList->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_ctlList->horizontalHeader()->setStretchLastSection(false);
    m_ctlList->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    const struct {
        const char* heading;
        int width;
    } columns[3] = {{"index", 30}, {"File Name", 300}, {"Width*Height*Color", 120}};
    for (int c = 0; c < 3; ++c) {
        m_ctlList->setHorizontalHeaderItem(
            c, new QTableWidgetItem(QString::fromLatin1(columns[c].heading)));
        m_ctlList->setColumnWidth(c, columns[c].width);
    }
    // Any change of a row, its selection or its texts, rebuilds the strip.
    connect(m_ctlList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CMainDialog::OnListItemChanged);
    connect(m_ctlList->model(), &QAbstractItemModel::dataChanged, this,
            &CMainDialog::OnListItemChanged);
    m_ctlList->installEventFilter(this);  // the Delete key

    connect(button(IDC_DELETE, "Delete", 184, 205, 55, 14), &QPushButton::clicked, this,
            &CMainDialog::OnDelete);
    connect(button(IDC_SELECT_PREVIOUS, "<=", 153, 91, 50, 14), &QPushButton::clicked, this,
            &CMainDialog::OnSelectPrevious);
    connect(button(IDC_SELECT_NEXT, "=>", 208, 91, 50, 14), &QPushButton::clicked, this,
            &CMainDialog::OnSelectNext);
    auto* caption = new QLabel(QStringLiteral("Still picture list:"), this);
    caption->setTextFormat(Qt::PlainText);
    du.place(caption, 8, 96, 77, 8);
    connect(button(IDC_ADD_DIR, "Add Dir", 66, 205, 55, 14), &QPushButton::clicked, this,
            &CMainDialog::OnAddDir);

    // The etched frame goes under the centre preview.
    auto* etched = new QFrame(this);
    etched->setFrameStyle(QFrame::Box | QFrame::Sunken);
    du.place(etched, 138, 3, 92, 84);
    etched->lower();
    const struct {
        int x, y, w, h;
    } strip[5] = {
        {7, 16, 62, 62}, {74, 16, 60, 62}, {142, 7, 84, 76}, {233, 16, 60, 62}, {301, 16, 60, 62}};
    for (int i = 0; i < 5; ++i) {
        m_preview[i] = new CImagePreview(this);
        du.place(m_preview[i], strip[i].x, strip[i].y, strip[i].w, strip[i].h);
        m_preview[i]->setFocusPolicy(Qt::NoFocus);
        m_controls.emplace_back(kSlotIds[i], m_preview[i]);
    }

    QPushButton* scan = button(IDC_SCAN, "Scan", 125, 205, 55, 14);
    scan->setEnabled(false);
    connect(button(IDC_MOVE_DOWN, "Move Down", 302, 205, 55, 14), &QPushButton::clicked, this,
            &CMainDialog::OnMoveDown);
    connect(button(IDC_MOVE_UP, "Move Up", 243, 205, 55, 14), &QPushButton::clicked, this,
            &CMainDialog::OnMoveUp);
    connect(button(IDC_ABOUT, "About", 184, 249, 71, 18), &QPushButton::clicked, this,
            &CMainDialog::OnAbout);

    setAcceptDrops(true);
    convert->setFocus();
}

QWidget* CMainDialog::GetDlgItem(int id) const {
    for (const auto& [controlId, widget] : m_controls) {
        if (controlId == id) return widget;
    }
    return nullptr;
}

CImagePreview* CMainDialog::GetPreview(int offset) const {
    if (offset < -2 || offset > 2) return nullptr;
    return m_preview[static_cast<size_t>(offset + 2)];
}

QString CMainDialog::CellText(int row, int column) const {
    const QTableWidgetItem* item = m_ctlList->item(row, column);
    return item ? item->text() : QString();
}

void CMainDialog::SetCellText(int row, int column, const QString& text) {
    if (QTableWidgetItem* item = m_ctlList->item(row, column)) {
        item->setText(text);
    } else {
        m_ctlList->setItem(row, column, new QTableWidgetItem(text));
    }
}

int CMainDialog::FirstSelectedRow() const {
    int first = -1;
    for (const QItemSelectionRange& range : m_ctlList->selectionModel()->selection()) {
        if (range.isValid() && (first < 0 || range.top() < first)) first = range.top();
    }
    return first;
}

std::vector<int> CMainDialog::SelectedRows() const {
    std::vector<int> rows;
    for (int r = 0; r < m_ctlList->rowCount(); ++r) {
        if (m_ctlList->selectionModel()->isRowSelected(r, QModelIndex())) rows.push_back(r);
    }
    return rows;
}

void CMainDialog::SetRowSelected(int row, bool selected) {
    const QModelIndex index = m_ctlList->model()->index(row, 0);
    m_ctlList->selectionModel()->select(
        index, (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                   QItemSelectionModel::Rows);
}

void CMainDialog::DeleteRow(int row) {
    // Deleting a row is not a change of a row: the strip is left as it is, even when the
    // deleted row was selected.
    m_bRemovingRow = true;
    m_ctlList->removeRow(row);
    m_bRemovingRow = false;
}

void CMainDialog::AppendRowsForFile(const std::string& path) {
    const int n = m_PictureList.AddFile(path.c_str());
    if (n <= 0) return;
    // Every cell set below is a change of a row and would rebuild the strip; with a row
    // selected and a long video coming in, that is thousands of rebuilds ending in the same
    // strip. They are gathered into one, run once the file's rows are all there.
    m_bDeferRefresh = true;
    m_bRefreshPending = false;
    for (int i = 0; i < n; ++i) {
        const int r = m_ctlList->rowCount();
        m_ctlList->insertRow(r);
        SetCellText(r, 0, QString::asprintf("%d", r));
        const PictureEntry* entry = m_PictureList.GetEntry(m_PictureList.GetEntryCount() - n + i);
        if (!entry) continue;
        const QString filePath = QString::fromStdString(entry->szPath);
        SetCellText(r, 1,
                    entry->nNumFrames < 2
                        ? filePath
                        : QString::asprintf("%d-%d ", entry->nNumFrames, i) + filePath);
        SetCellText(r, 2,
                    QString::asprintf("%dx%dx%d", entry->nWidth, entry->nHeight, entry->nBpp));
    }
    m_bDeferRefresh = false;
    if (m_bRefreshPending) RefreshStrip();
}

void CMainDialog::AddFiles(const std::vector<std::string>& files) {
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QProgressDialog> progress;
    const int total = static_cast<int>(files.size());
    for (int i = 0; i < total; ++i) {
        const std::string& file = files[static_cast<size_t>(i)];
        if (!progress && clock.elapsed() >= m_progressDelay) {
            progress = std::make_unique<QProgressDialog>(this);
            progress->setWindowTitle(windowTitle());
            progress->setWindowModality(Qt::WindowModal);
            progress->setMinimumDuration(0);
            progress->setAutoClose(false);
            progress->setAutoReset(false);
            progress->setRange(0, total);
            progress->setMinimumWidth(DialogUnits(font()).x(220));
            progress->show();
        }
        if (progress) {
            progress->setLabelText(
                tr("Reading %1").arg(QFileInfo(QString::fromStdString(file)).fileName()));
            progress->setValue(i);
            QCoreApplication::processEvents();  // lets the window paint and Cancel answer
            if (progress->wasCanceled()) break;
        }
        AppendRowsForFile(file);
    }
}

void CMainDialog::OnAddPictures() {
    const QStringList chosen =
        CurrentPrompts().OpenFiles(this, tr("Open"), QString(), pictureFilters());
    std::vector<std::string> files;
    for (const QString& path : chosen) files.push_back(path.toStdString());
    AddFiles(files);
}

void CMainDialog::OnAddDir() {
    CFolderPicker picker;
    picker.m_strCaption = QStringLiteral("Add image files");
    picker.m_strTitle = QStringLiteral("Choose a directory to add image files");
    picker.m_pOwner = this;
    QString folder;
    if (CurrentPrompts().BrowseFolder(picker, folder) != 1) return;
    std::vector<std::string> files;
    std::string error;
    if (!ListFolderFiles(folder.toStdString(), files, error)) return;
    AddFiles(files);
}

void CMainDialog::AddPaths(const QStringList& paths) {
    std::vector<std::string> files;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            std::string error;
            ListFolderFiles(path.toStdString(), files, error);
        } else {
            files.push_back(path.toStdString());
        }
    }
    AddFiles(files);
}

bool CMainDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ctlList && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        OnDelete();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CMainDialog::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    if (!data || !data->hasUrls()) return;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            return;
        }
    }
}

void CMainDialog::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    if (!data || !data->hasUrls()) return;
    QStringList paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) paths << url.toLocalFile();
    }
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    AddPaths(paths);
}

void CMainDialog::OnDelete() {
    bool deleted = false;
    for (int r = FirstSelectedRow(); r >= 0; r = FirstSelectedRow()) {
        DeleteRow(r);
        m_PictureList.RemoveEntry(r);
        deleted = true;
    }
    if (deleted) RenumberRows();
}

void CMainDialog::RenumberRows() {
    for (int i = 0; i < m_ctlList->rowCount(); ++i) {
        // Only the texts that changed are rewritten.
        const QString text = QString::asprintf("%d", i);
        if (CellText(i, 0) != text) SetCellText(i, 0, text);
    }
}

void CMainDialog::OnMoveUp() {
    const int f = FirstSelectedRow();
    if (f <= 0) return;
    m_PictureList.MoveEntryUp(f);
    // The row goes the same way: a copy before its neighbour, then the old one deleted.
    m_ctlList->insertRow(f - 1);
    for (int c = 0; c < 3; ++c) SetCellText(f - 1, c, CellText(f + 1, c));
    DeleteRow(f + 1);
    SetRowSelected(f - 1, true);
    RenumberRows();
}

void CMainDialog::OnMoveDown() {
    const int f = FirstSelectedRow();
    if (f < 0 || f >= m_ctlList->rowCount() - 1) return;
    m_PictureList.MoveEntryDown(f);
    m_ctlList->insertRow(f + 2);
    for (int c = 0; c < 3; ++c) SetCellText(f + 2, c, CellText(f, c));
    DeleteRow(f);
    SetRowSelected(f + 1, true);
    RenumberRows();
}

void CMainDialog::OnSelectPrevious() {
    const int f = FirstSelectedRow();
    if (f <= 0) return;
    SetRowSelected(f, false);
    SetRowSelected(f - 1, true);
}

void CMainDialog::OnSelectNext() {
    const int f = FirstSelectedRow();
    if (f < 0 || f >= m_ctlList->rowCount() - 1) return;
    SetRowSelected(f, false);
    SetRowSelected(f + 1, true);
}

void CMainDialog::OnListItemChanged() {
    if (m_bRemovingRow) return;
    if (m_bDeferRefresh) {
        m_bRefreshPending = true;
        return;
    }
    RefreshStrip();
}

void CMainDialog::RefreshStrip() {
    const int s = FirstSelectedRow();
    if (s < 0) return;
    if (s >= m_ctlList->rowCount()) return;
    // The centre first, then outwards to the left, then to the right.
    static constexpr int kVisitOrder[5] = {0, -1, -2, 1, 2};
    for (const int offset : kVisitOrder) {
        CImagePreview* slot = GetPreview(offset);
        const int k = s + offset;
        if (k < 0 || k > m_ctlList->rowCount() - 1) {
            slot->Clear();
            continue;
        }
        PictureEntry* entry = m_PictureList.GetEntry(k);
        if (!entry) continue;  // the list and the rows are briefly out of step
        if (!entry->pThumbnail) m_PictureList.MakeVideoThumbnail(k);
        if (entry->pThumbnail) {
            slot->SetImage(*entry->pThumbnail);
        } else {
            slot->Clear();
        }
    }
}

void CMainDialog::OnConvertNow() {
    if (m_PictureList.GetEntryCount() == 0) return;
    RunConvertNow(this, m_PictureList);
}

void CMainDialog::OnAbout() {
    CAboutDialog about(this);
    about.exec();
}

void CMainDialog::OnSysCommand(int command) {
    if ((command & 0xFFF0) == IDM_ABOUTBOX) OnAbout();
}
