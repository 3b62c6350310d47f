// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/main_dialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>

#include "imaging/codecs/formats.h"
#include "list/folder_listing.h"
#include "ui/about_dialog.h"
#include "ui/app_icon.h"
#include "ui/convert_flow.h"
#include "ui/dialog_units.h"
#include "ui/file_reader.h"
#include "ui/folder_picker.h"
#include "ui/image_preview.h"
#include "ui/instant_button.h"
#include "ui/list_player.h"
#include "ui/list_shaping.h"
#include "ui/list_undo.h"
#include "ui/option_memory.h"
#include "ui/picture_list_model.h"
#include "ui/project_info.h"
#include "ui/prompts.h"
#include "ui/thumbnail_maker.h"

namespace {

// The window's texts, translated where they are shown.
const char* const kCaptionTail =
    QT_TRANSLATE_NOOP("CMainDialog", "--Convert pictures to animation file 1.1");
const char* const kAboutItem = QT_TRANSLATE_NOOP("CMainDialog", "&About Lumetra Velmora...");
// The strip's lower edge (its etched frame's) in dialog units, as laid out.
constexpr int kStripBottom = 87;
// How many unreadable files the note under the list names.
constexpr int kNotedNames = 3;

// The filters of "Add Pictures": everything the list takes first, then pictures and videos.
const QStringList& pictureFilters() {
    static const QStringList filters{
        CMainDialog::tr("All supported (%1 %2)")
            .arg(QString::fromStdString(codecs::ExtensionPatterns(codecs::MediaKind::Picture)),
                 QString::fromStdString(codecs::ExtensionPatterns(codecs::MediaKind::Video))),
        CMainDialog::tr("Image files (%1)")
            .arg(QString::fromStdString(codecs::ExtensionPatterns(codecs::MediaKind::Picture))),
        CMainDialog::tr("Video files (%1)")
            .arg(QString::fromStdString(codecs::ExtensionPatterns(codecs::MediaKind::Video))),
    };
    return filters;
}

// A picture static of the strip: a preview with a sunken edge.
constexpr int kSlotIds[5] = {CMainDialog::IDC_PREVIEW_MINUS2, CMainDialog::IDC_PREVIEW_MINUS1,
                             CMainDialog::IDC_PREVIEW_CENTRE, CMainDialog::IDC_PREVIEW_PLUS1,
                             CMainDialog::IDC_PREVIEW_PLUS2};

bool isKey(QEvent* event, std::initializer_list<int> keys) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    return std::find(keys.begin(), keys.end(), key->key()) != keys.end();
}

}  // namespace

void CPictureTable::dropEvent(QDropEvent* event) {
    QTableView::dropEvent(event);
    // Rows dragged inside the list were moved by the model already; a move reported back to
    // the drag would have the view delete the rows it started from.
    if (event->isAccepted() && event->source() == this) event->setDropAction(Qt::CopyAction);
}

void CPictureTable::ShowRow(int row) {
    if (row < 0 || row >= model()->rowCount()) return;
    // The scroll range follows new rows only at the view's next layout; the row is shown now.
    updateGeometries();
    scrollTo(model()->index(row, 0), QAbstractItemView::EnsureVisible);
}

CMainDialog::CMainDialog(QWidget* parent) : QDialog(parent), m_hIcon(ProgramIcon()) {
    OnInitDialog();
}

CMainDialog::~CMainDialog() {
    // The thumbnail thread copies what it needs, but no thumbnail may arrive once the list
    // is gone.
    m_thumbs->Stop();
}

bool CMainDialog::ThumbnailsPending() const {
    return m_thumbs->HasPending();
}

void CMainDialog::OnInitDialog() {
    setWindowTitle(QString::fromLatin1(kProgramName) + tr(kCaptionTail));
    setFont(DialogFont(QStringLiteral("Verdana"), 8));
    const DialogUnits du(font());
    // The laid-out size is the smallest; a larger window gives the list the room.
    setMinimumSize(du.x(367), du.y(273));
    resize(minimumSize());
    setSizeGripEnabled(true);

    // The window system's menu is not ours to extend on most desktops: the about item lives
    // in the window's context menu, and F1 opens the box as well.
    m_aboutAction = new QAction(tr(kAboutItem), this);
    connect(m_aboutAction, &QAction::triggered, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
    addAction(m_aboutAction);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, &CMainDialog::OnAbout);

    setWindowIcon(m_hIcon);
    m_thumbs = new CThumbnailMaker(this);
    connect(m_thumbs, &CThumbnailMaker::made, this, &CMainDialog::RefreshStrip);

    const auto place = [&](QWidget* widget, QRect units, Anchor anchor) {
        m_placed.push_back({widget, units, anchor});
        du.place(widget, units.x(), units.y(), units.width(), units.height());
    };
    auto button = [&](int id, const QString& text, QRect units, Anchor anchor) {
        auto* b = new CInstantButton(text, this);
        place(b, units, anchor);
        m_controls.emplace_back(id, b);
        return b;
    };

    // The etched frame goes under the centre preview.
    auto* etched = new QFrame(this);
    etched->setFrameStyle(QFrame::Box | QFrame::Sunken);
    place(etched, {138, 3, 92, 84}, Anchor::Strip);
    const QRect strip[5] = {
        {7, 16, 62, 62}, {74, 16, 60, 62}, {142, 7, 84, 76}, {233, 16, 60, 62}, {301, 16, 60, 62}};
    for (int i = 0; i < 5; ++i) {
        m_preview[i] = new CImagePreview(this);
        place(m_preview[i], strip[i], Anchor::Strip);
        m_preview[i]->setFocusPolicy(Qt::NoFocus);
        m_controls.emplace_back(kSlotIds[i], m_preview[i]);
    }

    // Created, and so in the tab order, as they stand: top to bottom, left to right. Every
    // button has its Alt key; "<=" and "=>" are the list's own arrow keys.
    connect(button(IDC_SELECT_PREVIOUS, QStringLiteral("<="), {153, 91, 50, 14}, Anchor::Centre),
            &QPushButton::clicked, this, &CMainDialog::OnSelectPrevious);
    connect(button(IDC_SELECT_NEXT, QStringLiteral("=>"), {208, 91, 50, 14}, Anchor::Centre),
            &QPushButton::clicked, this, &CMainDialog::OnSelectNext);
    auto* caption = new QLabel(tr("Still picture list:"), this);
    caption->setTextFormat(Qt::PlainText);
    place(caption, {8, 96, 77, 8}, Anchor::Fixed);

    m_ctlList = new CPictureTable(this);
    m_model = new CPictureListModel(m_PictureList, this);
    m_ctlList->setModel(m_model);
    place(m_ctlList, {7, 107, 353, 92}, Anchor::Grow);
    m_controls.emplace_back(IDC_LIST, m_ctlList);
    m_ctlList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_ctlList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_ctlList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_ctlList->setSortingEnabled(false);
    m_ctlList->setShowGrid(true);
    m_ctlList->setWordWrap(false);
    m_ctlList->setTabKeyNavigation(false);
    m_ctlList->setTextElideMode(Qt::ElideMiddle);  // the file's own name stays in sight
    // Rows are dragged to a new place; files and folders dropped between rows go there.
    m_ctlList->setDragEnabled(true);
    m_ctlList->setAcceptDrops(true);
    m_ctlList->setDropIndicatorShown(true);
    m_ctlList->setDragDropOverwriteMode(false);
    m_ctlList->setDragDropMode(QAbstractItemView::DragDrop);
    m_ctlList->setDefaultDropAction(Qt::MoveAction);
    // The selection shows as strongly when the list does not have the focus.
    QPalette listPalette = m_ctlList->palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
        listPalette.setColor(QPalette::Inactive, role, listPalette.color(QPalette::Active, role));
    }
    m_ctlList->setPalette(listPalette);
    m_ctlList->verticalHeader()->setVisible(false);
    m_ctlList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_ctlList->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 4);
    QHeaderView* header = m_ctlList->horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(CPictureListModel::NameColumn, QHeaderView::Stretch);
    m_ctlList->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    FitColumns();

    // A change of the selection or of a row rebuilds the strip; rows going clear the slots
    // that showed them.
    connect(m_ctlList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CMainDialog::OnListItemChanged);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &CMainDialog::OnListItemChanged);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] {
        FitColumns();
        OnListItemChanged();
    });
    connect(m_model, &QAbstractItemModel::rowsMoved, this, &CMainDialog::OnListItemChanged);
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { ForgetRemovedRows(first, last); });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &CMainDialog::FitColumns);
    connect(m_model, &CPictureListModel::pathsDropped, this,
            [this](const QStringList& paths, int row) {
                // Added once the drop is over, so that the drag's source is not kept waiting.
                QTimer::singleShot(0, this, [this, paths, row] { AddPaths(paths, row); });
            });
    connect(m_model, &CPictureListModel::rowsDragged, this,
            [this](int first, int) { ShowRow(first); });
    m_ctlList->installEventFilter(this);  // Delete, Escape, Enter and Space

    // Play/Pause beside the strip plays the list in the centre slot; paused, the row of the
    // frame shown is selected. Any edit of the list stops it (the player hears the model).
    m_player = new CListPlayer(m_PictureList, m_model, m_preview[2], this);
    place(m_player->PositionLabel(), {88, 94, 62, 10}, Anchor::Centre);
    place(m_player->PlayButton(), {262, 91, 38, 14}, Anchor::Centre);
    place(m_player->AsOutputBox(), {303, 92, 62, 12}, Anchor::Centre);
    m_controls.emplace_back(IDC_PLAY, m_player->PlayButton());
    m_controls.emplace_back(IDC_PLAY_AS_OUTPUT, m_player->AsOutputBox());
    setTabOrder(GetDlgItem(IDC_SELECT_NEXT), m_player->PlayButton());
    setTabOrder(m_player->PlayButton(), m_player->AsOutputBox());
    setTabOrder(m_player->AsOutputBox(), m_ctlList);
    connect(m_player->PlayButton(), &QPushButton::clicked, this,
            [this] { m_player->Toggle(FirstSelectedRow()); });
    connect(m_player, &CListPlayer::started, this, [this] { m_shown[2] = nullptr; });
    connect(m_player, &CListPlayer::stopped, this, [this] {
        if (FirstSelectedRow() < 0) m_preview[2]->Clear();  // no frame of the old list stays
        RefreshStrip();
    });
    connect(m_player, &CListPlayer::paused, this, [this](int row) {
        SelectRows({row});
        m_shown[2] = m_PictureList.GetEntry(row);  // the frame shown stays in the centre
    });

    // Every change of the list can be undone: from the keyboard and from the list's context
    // menu, which names the step.
    m_undo = new CListUndo(*m_model, this);
    m_undoAction = new QAction(this);
    m_undoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    connect(m_undoAction, &QAction::triggered, this, &CMainDialog::OnUndo);
    m_redoAction = new QAction(this);
    m_redoAction->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    connect(m_redoAction, &QAction::triggered, this, &CMainDialog::OnRedo);
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    insertActions(m_aboutAction, {m_undoAction, m_redoAction, separator});
    m_ctlList->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_ctlList->addActions({m_undoAction, m_redoAction, separator, m_aboutAction});
    // The changes of the selected rows, between undo and the about item.
    m_shaping = new CListShaping(
        *m_ctlList, *m_model, *m_undo, [this] { return m_bAdding; }, this);
    connect(m_shaping, &CListShaping::shaped, this, &CMainDialog::SelectRows);
    auto* shapingEnd = new QAction(this);
    shapingEnd->setSeparator(true);
    for (QAction* action : m_shaping->Actions()) m_ctlList->insertAction(m_aboutAction, action);
    m_ctlList->insertAction(m_aboutAction, shapingEnd);
    connect(m_undo, &CListUndo::changed, this, &CMainDialog::UpdateUndoActions);
    UpdateUndoActions();
    connect(m_model, &QAbstractItemModel::layoutChanged, this, &CMainDialog::OnListItemChanged);

    // What an add could not read, under the list.
    m_note = new QLabel(this);
    m_note->setTextFormat(Qt::PlainText);
    m_note->setVisible(false);
    place(m_note, {7, 224, 353, 10}, Anchor::BelowGrow);

    connect(button(IDC_ADD_PICTURES, tr("&Add Pictures"), {7, 205, 55, 14}, Anchor::Below),
            &QPushButton::clicked, this, &CMainDialog::OnAddPictures);
    connect(button(IDC_ADD_DIR, tr("Add &Dir"), {66, 205, 55, 14}, Anchor::Below),
            &QPushButton::clicked, this, &CMainDialog::OnAddDir);
    QPushButton* scan = button(IDC_SCAN, tr("&Scan"), {125, 205, 55, 14}, Anchor::Below);
    scan->setEnabled(false);
    connect(button(IDC_DELETE, tr("D&elete"), {184, 205, 55, 14}, Anchor::Below),
            &QPushButton::clicked, this, &CMainDialog::OnDelete);
    connect(button(IDC_MOVE_UP, tr("Move &Up"), {243, 205, 55, 14}, Anchor::BelowRight),
            &QPushButton::clicked, this, &CMainDialog::OnMoveUp);
    connect(button(IDC_MOVE_DOWN, tr("Move Dow&n"), {302, 205, 55, 14}, Anchor::BelowRight),
            &QPushButton::clicked, this, &CMainDialog::OnMoveDown);
    QPushButton* convert =
        button(IDC_CONVERT_NOW, tr("&Convert Now"), {100, 250, 71, 17}, Anchor::BelowCentre);
    convert->setDefault(true);
    connect(convert, &QPushButton::clicked, this, &CMainDialog::OnConvertNow);
    connect(button(IDC_ABOUT, tr("A&bout"), {184, 249, 71, 18}, Anchor::BelowCentre),
            &QPushButton::clicked, this, &CMainDialog::OnAbout);

    setAcceptDrops(true);
    convert->setFocus();
}

void CMainDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const DialogUnits du(font());
    const int dx = std::max(0, width() - minimumWidth());
    const int dy = std::max(0, height() - minimumHeight());
    // The strip grows about its centre line from the window's top; below it, everything moves
    // down by what it grew and the list takes the rest.
    const double scale = StripScale();
    const int grown = static_cast<int>((scale - 1.0) * du.y(kStripBottom));
    const double centre = du.x(184);
    for (const Placed& p : m_placed) {
        QRect r = du.rect(p.units.x(), p.units.y(), p.units.width(), p.units.height());
        switch (p.anchor) {
            case Anchor::Fixed:
                r.translate(0, grown);
                break;
            case Anchor::Centre:
                r.translate(dx / 2, grown);
                break;
            case Anchor::Strip:
                r = QRect(static_cast<int>(centre + (r.x() - centre) * scale) + dx / 2,
                          static_cast<int>(r.y() * scale), static_cast<int>(r.width() * scale),
                          static_cast<int>(r.height() * scale));
                break;
            case Anchor::Grow:
                r.translate(0, grown);
                r.setSize(r.size() + QSize(dx, dy - grown));
                break;
            case Anchor::Below:
                r.translate(0, dy);
                break;
            case Anchor::BelowRight:
                r.translate(dx, dy);
                break;
            case Anchor::BelowCentre:
                r.translate(dx / 2, dy);
                break;
            case Anchor::BelowGrow:
                r.translate(0, dy);
                r.setWidth(r.width() + dx);
                break;
        }
        p.widget->setGeometry(r);
    }
}

double CMainDialog::StripScale() const {
    const DialogUnits du(font());
    const int dy = std::max(0, height() - minimumHeight());
    const double byWidth = static_cast<double>(width()) / std::max(1, minimumWidth());
    const double byHeight = 1.0 + dy / 2.0 / std::max(1, du.y(kStripBottom));
    return std::clamp(std::min(byWidth, byHeight), 1.0, kMaxStripScale);
}

void CMainDialog::FitColumns() {
    // The index column: its heading or the largest number, whichever is wider; the size
    // column: its heading or the widest size seen. The name takes the rest.
    const QFontMetrics metrics(m_ctlList->font());
    const int padding = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this) + 8;
    const auto widthOf = [&](const QString& text) {
        return metrics.horizontalAdvance(text) + padding;
    };
    const auto heading = [&](int column) {
        return m_model->headerData(column, Qt::Horizontal).toString();
    };
    const int count = m_PictureList.GetEntryCount();
    const int indexWidth = std::max(widthOf(heading(CPictureListModel::IndexColumn)),
                                    widthOf(QString::number(std::max(0, count - 1))));
    if (m_ctlList->columnWidth(CPictureListModel::IndexColumn) != indexWidth)
        m_ctlList->setColumnWidth(CPictureListModel::IndexColumn, indexWidth);
    // Only the newest rows can be wider than what was measured before.
    int sizeWidth = std::max(m_sizeColumnWidth, widthOf(heading(CPictureListModel::SizeColumn)));
    for (int r = std::max(0, count - 64); r < count; ++r) {
        sizeWidth = std::max(sizeWidth, widthOf(CPictureListModel::SizeText(m_PictureList, r)));
    }
    m_sizeColumnWidth = sizeWidth;
    if (m_ctlList->columnWidth(CPictureListModel::SizeColumn) != sizeWidth)
        m_ctlList->setColumnWidth(CPictureListModel::SizeColumn, sizeWidth);
    const int durationWidth = std::max(widthOf(heading(CPictureListModel::DurationColumn)),
                                       widthOf(CPictureListModel::tr("%1 s").arg("00.000")));
    if (m_ctlList->columnWidth(CPictureListModel::DurationColumn) != durationWidth)
        m_ctlList->setColumnWidth(CPictureListModel::DurationColumn, durationWidth);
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

int CMainDialog::FirstSelectedRow() const {
    int first = -1;
    for (const QItemSelectionRange& range : m_ctlList->selectionModel()->selection()) {
        if (range.isValid() && (first < 0 || range.top() < first)) first = range.top();
    }
    return first;
}

std::vector<int> CMainDialog::SelectedRows() const {
    std::vector<int> rows;
    for (const QItemSelectionRange& range : m_ctlList->selectionModel()->selection()) {
        if (!range.isValid()) continue;
        for (int r = range.top(); r <= range.bottom(); ++r) rows.push_back(r);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void CMainDialog::SetRowSelected(int row, bool selected) {
    const QModelIndex index = m_model->index(row, 0);
    m_ctlList->selectionModel()->select(
        index, (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                   QItemSelectionModel::Rows);
}

void CMainDialog::ShowRow(int row) {
    m_ctlList->ShowRow(row);
}

void CMainDialog::SetNote(const QStringList& unreadable, const QStringList& reasons) {
    if (unreadable.isEmpty()) {
        m_note->clear();
        m_note->setToolTip(QString());
        m_note->setVisible(false);
        return;
    }
    QStringList names;
    for (const QString& path : unreadable.mid(0, kNotedNames)) names << QFileInfo(path).fileName();
    QString text =
        (unreadable.size() == 1 ? tr("1 file could not be read: ")
                                : tr("%1 files could not be read: ").arg(unreadable.size())) +
        names.join(QStringLiteral(", "));
    if (unreadable.size() > kNotedNames) text += QStringLiteral(", ...");
    m_note->setText(text);
    // Each file with the reason the loader gave, where it gave one.
    QStringList lines;
    for (int i = 0; i < unreadable.size(); ++i) {
        const QString why = i < reasons.size() ? reasons[i] : QString();
        lines << (why.isEmpty() ? unreadable[i] : unreadable[i] + QStringLiteral(": ") + why);
    }
    m_note->setToolTip(lines.join(QLatin1Char('\n')) +
                       tr("\n\nnot a picture or video that can be read"));
    m_note->setVisible(true);
}

void CMainDialog::AddFiles(const std::vector<std::string>& files, int row) {
    if (m_bAdding || files.empty()) return;
    m_bAdding = true;
    m_retired.clear();  // a reader still inside a cancelled file is waited for here
    int at = row < 0 ? m_PictureList.GetEntryCount() : std::min(row, m_PictureList.GetEntryCount());
    QStringList unreadable;
    const int firstAdded = at;
    QStringList reasons;  // the loader's, one for each unreadable file

    QEventLoop loop;
    QPointer<QEventLoop> wake(&loop);
    auto reader = std::make_unique<CFileReader>(files, m_readers, [wake] {
        // From a worker: only a wake-up is posted to the window's thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [wake] {
                if (wake) wake->wakeUp();
            },
            Qt::QueuedConnection);
    });
    QTimer tick;  // the progress dialog's time comes even when no file does
    tick.start(50);
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QProgressDialog> progress;
    const int total = reader->FileCount();
    bool cancelled = false;
    while (!reader->Done()) {
        for (auto& result : reader->TakeReady()) {
            if (result->added > 0) {
                const int added = result->entries.GetEntryCount();
                // A picture file that does not decode stays a row (the render makes it a
                // black frame), and is named under the list too.
                if (added == 1 && result->entries.GetEntry(0)->nWidth <= 0) {
                    unreadable << QString::fromStdString(result->path);
                    reasons << QString::fromStdString(result->entries.GetLastAddError());
                }
                m_model->InsertEntries(at, result->entries);
                at += added;
                ShowRow(at - 1);
            } else {
                unreadable << QString::fromStdString(result->path);
                reasons << QString::fromStdString(result->entries.GetLastAddError());
            }
        }
        if (reader->Done()) break;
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
            const int next = reader->NextIndex();
            const QString name =
                QFileInfo(QString::fromStdString(reader->FileName(next))).fileName();
            // One long video's scan says how far it got, so that a long wait is seen to move.
            const int64_t counted = reader->FramesCounted(next);
            const QString label = counted > 0
                                      ? tr("Reading %1 (%2 frames so far)").arg(name).arg(counted)
                                      : tr("Reading %1").arg(name);
            if (progress->labelText() != label) progress->setLabelText(label);
            progress->setValue(reader->NextIndex());
            if (progress->wasCanceled()) {
                cancelled = true;
                break;
            }
        }
        // Until the progress dialog is up and holds the window, clicks wait: the list is
        // growing under them.
        loop.processEvents((progress ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents) |
                           QEventLoop::WaitForMoreEvents);
        if (progress && progress->wasCanceled()) {
            cancelled = true;
            break;
        }
    }
    reader->Cancel();
    if (cancelled) {
        // A video's scan or an animation's frames stop at once; a worker still decoding one
        // large picture is not waited for.
        m_retired.push_back(std::move(reader));
    }
    reader.reset();
    progress.reset();
    SetNote(unreadable, reasons);
    m_undo->Added(firstAdded, at - firstAdded);
    m_bAdding = false;
}

void CMainDialog::OnAddPictures() {
    // The file dialog starts where files were added last.
    const QStringList chosen =
        CurrentPrompts().OpenFiles(this, tr("Open"), LastAddFolder(), pictureFilters());
    if (!chosen.isEmpty()) RememberAddFolder(QFileInfo(chosen.first()).absolutePath());
    std::vector<std::string> files;
    for (const QString& path : chosen) files.push_back(path.toStdString());
    AddFiles(files);
}

void CMainDialog::OnAddDir() {
    CFolderPicker picker;
    picker.m_strCaption = tr("Add image files");
    picker.m_strTitle = tr("Choose a directory to add image files");
    picker.m_pOwner = this;
    picker.m_strInitial = LastAddFolder();
    QString folder;
    if (CurrentPrompts().BrowseFolder(picker, folder) != 1) return;
    std::vector<std::string> files;
    if (!ListFolderFiles(folder.toStdString(), files).ok()) return;
    RememberAddFolder(folder);
    AddFiles(files);
}

void CMainDialog::AddPaths(const QStringList& paths, int row) {
    std::vector<std::string> files;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            // A folder that cannot be read adds nothing.
            static_cast<void>(ListFolderFiles(path.toStdString(), files));
        } else {
            files.push_back(path.toStdString());
        }
    }
    AddFiles(files, row);
}

bool CMainDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ctlList && event->type() == QEvent::KeyPress) {
        // Ctrl+Up and Ctrl+Down move the selected rows rather than the current one.
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier &&
            (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            MoveSelectedRows(key->key() == Qt::Key_Up ? -1 : 1);
            return true;
        }
    }
    if (watched == m_ctlList) {
        if (isKey(event, {Qt::Key_Delete})) {
            OnDelete();
            return true;
        }
        if (isKey(event, {Qt::Key_Space})) {
            m_player->Toggle(FirstSelectedRow());
            return true;
        }
        // Inside the list, Escape does not throw the list away and Enter does not start a
        // conversion.
        if (isKey(event, {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter})) return true;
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

void CMainDialog::reject() {
    const int count = m_PictureList.GetEntryCount();
    if (count > 0 && !m_bAdding) {
        const QMessageBox::StandardButton answer = CurrentPrompts().Message(
            this, QMessageBox::Question, QString::fromLatin1(kProgramName),
            count == 1 ? tr("Close and throw away the list of 1 picture?")
                       : tr("Close and throw away the list of %1 pictures?").arg(count),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) return;
    }
    if (m_bAdding) return;
    QDialog::reject();
}

void CMainDialog::OnDelete() {
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) return;
    m_undo->Delete(rows);
}

void CMainDialog::ForgetRemovedRows(int first, int last) {
    // The strip shows nothing that has left the list, now or when a thumbnail made for it
    // comes in.
    for (int r = first; r <= last; ++r) {
        const PictureEntry* entry = m_PictureList.GetEntry(r);
        m_thumbs->Forget(entry);
        for (size_t s = 0; s < m_shown.size(); ++s) {
            if (entry && m_shown[s] == entry) {
                m_preview[s]->Clear();
                m_shown[s] = nullptr;
            }
        }
    }
}

void CMainDialog::OnMoveUp() {
    const int f = FirstSelectedRow();
    if (f <= 0) return;
    m_model->MoveRows({f}, f - 1);
    ShowRow(f - 1);
}

void CMainDialog::OnMoveDown() {
    const int f = FirstSelectedRow();
    if (f < 0 || f >= m_model->rowCount() - 1) return;
    m_model->MoveRows({f}, f + 2);
    ShowRow(f + 1);
}

void CMainDialog::OnSelectPrevious() {
    const int f = FirstSelectedRow();
    if (f <= 0) return;
    SetRowSelected(f, false);
    SetRowSelected(f - 1, true);
    ShowRow(f - 1);
}

void CMainDialog::OnSelectNext() {
    const int f = FirstSelectedRow();
    if (f < 0 || f >= m_model->rowCount() - 1) return;
    SetRowSelected(f, false);
    SetRowSelected(f + 1, true);
    ShowRow(f + 1);
}

void CMainDialog::OnListItemChanged() {
    RefreshStrip();
}

void CMainDialog::RefreshStrip() {
    const int s = FirstSelectedRow();
    if (s < 0) return;
    const int rows = m_PictureList.GetEntryCount();
    if (s >= rows) return;
    // The centre first, then outwards to the left, then to the right.
    static constexpr int kVisitOrder[5] = {0, -1, -2, 1, 2};
    std::vector<PictureEntry*> wanted;
    for (const int offset : kVisitOrder) {
        if (offset == 0 && m_player && m_player->IsPlaying()) continue;  // the player's
        const size_t slot = static_cast<size_t>(offset + 2);
        const int k = s + offset;
        PictureEntry* entry = k >= 0 && k < rows ? m_PictureList.GetEntry(k) : nullptr;
        if (entry && entry->pThumbnail) {
            if (m_shown[slot] != entry || !m_preview[slot]->HasImage())
                m_preview[slot]->SetImage(*entry->pThumbnail);
            m_shown[slot] = entry;
        } else if (entry && entry->nKind == EntryKind::VideoFrame) {
            // A video frame's thumbnail is made on a thread when first shown; the slot says
            // it is coming meanwhile.
            wanted.push_back(entry);
            m_preview[slot]->ShowWaiting();
            m_shown[slot] = nullptr;
        } else {
            m_preview[slot]->Clear();
            m_shown[slot] = nullptr;
        }
    }
    m_thumbs->Want(wanted);
}

void CMainDialog::OnConvertNow() {
    if (m_PictureList.GetEntryCount() == 0 || m_bAdding) return;
    RunConvertNow(this, m_PictureList);
}

void CMainDialog::OnAbout() {
    CAboutDialog about(this);
    about.exec();
}

void CMainDialog::OnSysCommand(int command) {
    if ((command & 0xFFF0) == IDM_ABOUTBOX) OnAbout();
}

void CMainDialog::UpdateUndoActions() {
    const bool undo = m_undo->CanUndo();
    const bool redo = m_undo->CanRedo();
    m_undoAction->setEnabled(undo);
    m_redoAction->setEnabled(redo);
    m_undoAction->setText(undo ? tr("&Undo %1").arg(m_undo->UndoName()) : tr("&Undo"));
    m_redoAction->setText(redo ? tr("&Redo %1").arg(m_undo->RedoName()) : tr("&Redo"));
}

void CMainDialog::SelectRows(const std::vector<int>& rows) {
    if (rows.empty()) return;
    QItemSelection selection;
    for (const int r : rows) {
        if (r >= 0 && r < m_model->rowCount())
            selection.select(m_model->index(r, 0),
                             m_model->index(r, CPictureListModel::ColumnCount - 1));
    }
    m_ctlList->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    ShowRow(rows.front());
}

void CMainDialog::OnUndo() {
    if (m_bAdding) return;
    SelectRows(m_undo->Undo());
}

void CMainDialog::OnRedo() {
    if (m_bAdding) return;
    SelectRows(m_undo->Redo());
}

void CMainDialog::MoveSelectedRows(int delta) {
    const std::vector<int> rows = SelectedRows();
    const int count = m_model->rowCount();
    if (rows.empty() || m_bAdding) return;
    // Each selected row trades places with its unselected neighbour; a block against the
    // end stays where it is, and the gaps between the selected rows are kept.
    std::vector<PictureEntry*> before = m_model->Order();
    std::vector<PictureEntry*> order = before;
    std::vector<char> moved(static_cast<size_t>(count), 0);
    for (const int r : rows) moved[static_cast<size_t>(r)] = 1;
    const auto swapAt = [&](int r, int to) {
        std::swap(order[static_cast<size_t>(r)], order[static_cast<size_t>(to)]);
        std::swap(moved[static_cast<size_t>(r)], moved[static_cast<size_t>(to)]);
    };
    if (delta < 0) {
        for (int r = 1; r < count; ++r) {
            if (moved[static_cast<size_t>(r)] && !moved[static_cast<size_t>(r - 1)])
                swapAt(r, r - 1);
        }
    } else {
        for (int r = count - 2; r >= 0; --r) {
            if (moved[static_cast<size_t>(r)] && !moved[static_cast<size_t>(r + 1)])
                swapAt(r, r + 1);
        }
    }
    if (order == before) return;
    m_model->ApplyOrder(order);
    const size_t n = rows.size();
    m_undo->Reordered(n == 1 ? tr("Move 1 row") : tr("Move %1 rows").arg(n), std::move(before));
    const std::vector<int> now = SelectedRows();
    if (!now.empty()) ShowRow(delta < 0 ? now.front() : now.back());
}

void CMainDialog::RestoreWindowState() {
    m_remembersGeometry = true;
    const QByteArray geometry = LastWindowGeometry();
    if (!geometry.isEmpty()) restoreGeometry(geometry);
}

void CMainDialog::done(int result) {
    if (m_remembersGeometry) RememberWindowGeometry(saveGeometry());
    QDialog::done(result);
}
