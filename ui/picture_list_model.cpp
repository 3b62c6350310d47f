// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/picture_list_model.h"

#include <QColor>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <unordered_map>

#include "list/picture_list.h"

// Shows a borrowed picture list as a four-column table and turns what the user does in the view
// into edits of that list. Texts are made from the entries on demand, so nothing is cached and an
// edit only has to announce which rows came, went, moved or were renumbered. Drops enter through
// dropMimeData, which moves dragged rows itself but passes file paths on by signal. Methods that
// add, remove or move rows change the list inside the matching Qt notifications, then refresh the
// index column, whose text depends on position. The list is held by reference and must outlive the
// model.
CPictureListModel::CPictureListModel(CPictureList& list, QObject* parent)
    : QAbstractTableModel(parent), m_list(list) {}

int CPictureListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children; answering zero keeps the table flat.
    return parent.isValid() ? 0 : m_list.GetEntryCount();
}

int CPictureListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString CPictureListModel::NameText(const CPictureList& list, int row) {
    const PictureEntry* entry = list.GetEntry(row);
    if (!entry) return {};
    const QString path = QString::fromStdString(entry->szPath);
    // A file of several frames: "frames-frame path".
    if (entry->nNumFrames < 2) return path;
    // Frame 3 of 12 reads "12-3 " and then the path. The path is appended outside the format
    // string, so a percent sign in it stays as it is.
    return QString::asprintf("%d-%d ", entry->nNumFrames, entry->nFrame) + path;
}

QString CPictureListModel::SizeText(const CPictureList& list, int row) {
    const PictureEntry* entry = list.GetEntry(row);
    if (!entry) return {};
    return QString::asprintf("%dx%dx%d", entry->nWidth, entry->nHeight, entry->nBpp);
}

QString CPictureListModel::DurationText(const CPictureList& list, int row) {
    const PictureEntry* entry = list.GetEntry(row);
    // Zero and negative durations count as none, like an unknown one.
    if (!entry || !entry->duration.known() || entry->duration.num <= 0) return {};
    const double seconds =
        static_cast<double>(entry->duration.num) / static_cast<double>(entry->duration.den);
    // Three fixed decimals, then trimmed: 1/30 stays "0.033", 1/2 goes from "0.500" to "0.5". The
    // decimal point stops the trimming, so 10 becomes "10." and then "10", never "1". Positive
    // times that round to "0.000" show as "0 s".
    QString number = QString::number(seconds, 'f', 3);
    while (number.endsWith(QLatin1Char('0'))) number.chop(1);
    if (number.endsWith(QLatin1Char('.'))) number.chop(1);
    return tr("%1 s").arg(number);
}

void CPictureListModel::SetDuration(int row, codecs::FrameTime duration) {
    PictureEntry* entry = m_list.GetEntry(row);
    if (!entry) return;
    entry->duration = duration;
    emit dataChanged(index(row, DurationColumn), index(row, DurationColumn), {Qt::DisplayRole});
}

QVariant CPictureListModel::data(const QModelIndex& index, int role) const {
    // The row is checked against the list here because the tooltip and colour branches below use
    // the entry without a null test.
    if (!index.isValid() || index.row() >= m_list.GetEntryCount()) return {};
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
            case IndexColumn:
                return QString::number(index.row());
            case NameColumn:
                return NameText(m_list, index.row());
            case SizeColumn:
                return SizeText(m_list, index.row());
            case DurationColumn:
                return DurationText(m_list, index.row());
            default:
                return {};
        }
    }
    if (role == Qt::ToolTipRole) {
        // The name column elides the middle of long paths; the whole one is a hover away,
        // with the reason a picture shows no size.
        const PictureEntry* entry = m_list.GetEntry(index.row());
        QString tip = QString::fromStdString(entry->szPath);
        if (entry->nWidth <= 0) tip += tr("\ncould not be read: the render makes it a black frame");
        return tip;
    }
    // The same width test as in the tooltip, so the dark red row and its explanation go together.
    // The colour applies to the whole row, whatever the column.
    if (role == Qt::ForegroundRole && m_list.GetEntry(index.row())->nWidth <= 0) {
        return QColor(Qt::darkRed);
    }
    return {};
}

QVariant CPictureListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The order must follow the Column enum. The texts are only marked for translation here; tr()
    // below looks them up on each call.
    static const char* const kHeadings[ColumnCount] = {QT_TR_NOOP("index"), QT_TR_NOOP("File Name"),
                                                       QT_TR_NOOP("Width*Height*Color"),
                                                       QT_TR_NOOP("Duration")};
    if (section < 0 || section >= ColumnCount) return {};
    return tr(kHeadings[section]);
}

Qt::ItemFlags CPictureListModel::flags(const QModelIndex& index) const {
    // Rows are dragged; drops land between rows (on the list itself), never on a row.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
           Qt::ItemNeverHasChildren;
}

Qt::DropActions CPictureListModel::supportedDropActions() const {
    // Rows of the list are dragged as moves, while files from other programs often arrive as
    // copies, so both are accepted.
    return Qt::MoveAction | Qt::CopyAction;
}

Qt::DropActions CPictureListModel::supportedDragActions() const {
    return Qt::MoveAction;
}

QStringList CPictureListModel::mimeTypes() const {
    return {QString::fromLatin1(kRowsMimeType), QStringLiteral("text/uri-list")};
}

QMimeData* CPictureListModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<int> rows;
    for (const QModelIndex& index : indexes) {
        if (index.isValid()) rows.push_back(index.row());
    }
    // Views pass one index per selected cell, so a row selected across all columns arrives four
    // times. Sorting and dropping repeats leaves each row once: cells of rows 5 and 2 give "2 5".
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QStringList numbers;
    for (const int row : rows) numbers << QString::number(row);
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kRowsMimeType), numbers.join(QLatin1Char(' ')).toLatin1());
    return data;
}

bool CPictureListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                        const QModelIndex& parent) const {
    if (!data || parent.isValid()) return false;
    return data->hasFormat(QString::fromLatin1(kRowsMimeType)) || data->hasUrls();
}

bool CPictureListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                     int column, const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent)) return false;
    // Below the last row, or on no row at all: the end.
    const int count = m_list.GetEntryCount();
    const int at = row < 0 || row > count ? count : row;
    if (data->hasFormat(QString::fromLatin1(kRowsMimeType))) {
        std::vector<int> rows;
        const QList<QByteArray> numbers = data->data(QString::fromLatin1(kRowsMimeType)).split(' ');
        for (const QByteArray& number : numbers) {
            bool ok = false;
            const int r = number.toInt(&ok);
            // The numbers come as text and are checked against the present list; an empty piece or
            // a row that no longer exists is passed over.
            if (ok && r >= 0 && r < count) rows.push_back(r);
        }
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        if (rows.empty()) return false;
        // The move is complete after this call. The model does not override removeRows, whose base
        // version does nothing, so a view that tries to delete the source rows after a move drag
        // deletes nothing. Listeners get rowsMovedTo from inside this call, before rowsDragged.
        const int first = MoveRows(rows, at);
        emit rowsDragged(first, static_cast<int>(rows.size()));
        return true;
    }
    QStringList paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) paths << url.toLocalFile();
    }
    if (paths.isEmpty()) return false;
    // The list is not changed here: the receiver of the signal gets the resolved place, with "no
    // row" already turned into the end.
    emit pathsDropped(paths, at);
    return true;
}

void CPictureListModel::MoveOne(int from, int before) {
    // A row moved to just before itself or its successor stays where it is.
    if (before == from || before == from + 1) return;
    // Qt can refuse a move; the list must then stay untouched, since endMoveRows may only follow
    // an accepted begin.
    if (!beginMoveRows(QModelIndex(), from, from, QModelIndex(), before)) return;
    // `before` counts rows as they stand before the move, as beginMoveRows expects, but MoveEntry
    // takes the final place. Row 1 put before row 4 ends at 3, because taking it out shifts the
    // rows between up by one.
    m_list.MoveEntry(from, before > from ? before - 1 : before);
    endMoveRows();
    // The index column numbers rows by place: every row between the two places changed.
    const int top = std::min(from, before);
    // Row 1 before 4 renumbers rows 1 to 3; row 4 before 1 renumbers rows 1 to 4.
    const int bottom = std::max(from, before - 1);
    emit dataChanged(index(top, IndexColumn), index(bottom, IndexColumn), {Qt::DisplayRole});
}

int CPictureListModel::MoveRows(std::vector<int> rows, int destination) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const int count = m_list.GetEntryCount();
    rows.erase(
        std::remove_if(rows.begin(), rows.end(), [count](int r) { return r < 0 || r >= count; }),
        rows.end());
    if (rows.empty()) return -1;
    destination = std::clamp(destination, 0, count);
    // The rows above the destination go, last first, each just above the one moved before
    // it; those below go, first first, each just under the one moved before it. Rows not yet
    // moved keep their numbers throughout.
    const std::vector<int> moved = rows;
    // Take rows 1, 4 and 6 with destination 5. Row 4 already stands just before 5 and stays, row 1
    // lands at 3, then row 6 lands at 5. The block fills 3 to 5 and the result is 3: the
    // destination less the number of moved rows that stood above it.
    const auto split = std::lower_bound(rows.begin(), rows.end(), destination);
    int before = destination;
    for (auto it = split; it != rows.begin();) {
        --it;
        MoveOne(*it, before);
        --before;
    }
    const int first = before;
    int place = destination;
    for (auto it = split; it != rows.end(); ++it) {
        MoveOne(*it, place);
        ++place;
    }
    emit rowsMovedTo(moved, destination);
    return first;
}

void CPictureListModel::RemoveRows(std::vector<int> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Runs of neighbouring rows go in one step, the lowest run last so that the numbers of
    // the runs still to go stay right.
    size_t end = rows.size();
    while (end > 0) {
        size_t begin = end - 1;
        while (begin > 0 && rows[begin - 1] == rows[begin] - 1) --begin;
        const int first = rows[begin];
        const int last = rows[end - 1];
        // A run reaching outside the list is skipped whole, not trimmed.
        if (first >= 0 && last < m_list.GetEntryCount()) {
            beginRemoveRows(QModelIndex(), first, last);
            m_list.RemoveEntries(first, last - first + 1);
            endRemoveRows();
        }
        end = begin;
    }
    if (!rows.empty() && rows.front() < m_list.GetEntryCount()) {
        // The rows after the first removed one are numbered anew.
        emit dataChanged(index(rows.front(), IndexColumn),
                         index(m_list.GetEntryCount() - 1, IndexColumn), {Qt::DisplayRole});
    }
}

void CPictureListModel::InsertEntries(int row, CPictureList& other) {
    const int added = other.GetEntryCount();
    // An empty insertion has no valid row range to announce, so it must stop before
    // beginInsertRows.
    if (added == 0) return;
    const int at = std::clamp(row, 0, m_list.GetEntryCount());
    beginInsertRows(QModelIndex(), at, at + added - 1);
    m_list.InsertEntries(at, other);
    endInsertRows();
    // Rows pushed down by the insertion get new numbers; after an append there are none.
    if (at + added < m_list.GetEntryCount()) {
        emit dataChanged(index(at + added, IndexColumn),
                         index(m_list.GetEntryCount() - 1, IndexColumn), {Qt::DisplayRole});
    }
}

// The pointers are borrowed from the list and identify the entries, so a result kept from earlier
// can be given to ApplyOrder as long as the list still holds the same entries.
std::vector<PictureEntry*> CPictureListModel::Order() const {
    std::vector<PictureEntry*> order;
    order.reserve(static_cast<size_t>(m_list.GetEntryCount()));
    for (int i = 0; i < m_list.GetEntryCount(); ++i) order.push_back(m_list.GetEntry(i));
    return order;
}

bool CPictureListModel::ApplyOrder(const std::vector<PictureEntry*>& order) {
    const int count = m_list.GetEntryCount();
    if (static_cast<int>(order.size()) != count) return false;
    std::unordered_map<const PictureEntry*, int> newRow;
    newRow.reserve(order.size());
    for (int i = 0; i < count; ++i) newRow.emplace(order[static_cast<size_t>(i)], i);
    // emplace ignores a repeated pointer, so a duplicate leaves the map smaller than the list.
    // With equal sizes and each present entry found below, `order` is a true rearrangement, and
    // all of this is settled before anything is changed.
    if (static_cast<int>(newRow.size()) != count) return false;
    std::vector<int> oldToNew(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto found = newRow.find(m_list.GetEntry(i));
        if (found == newRow.end()) return false;
        oldToNew[static_cast<size_t>(i)] = found->second;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after layoutAboutToBeChanged, because views may create persistent indexes in answer to
    // it. They are mapped by old row: going from A B C to C A B, oldToNew is 1, 2, 0.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from) {
        to << (index.isValid()
                   ? this->index(oldToNew[static_cast<size_t>(index.row())], index.column())
                   : QModelIndex());
    }
    // Each place in turn gets its entry, found among those not yet placed; entries already
    // in place (most of them after a small move) cost one comparison.
    for (int p = 0; p < count; ++p) {
        if (m_list.GetEntry(p) == order[static_cast<size_t>(p)]) continue;
        // Places before p are settled, so the wanted entry stands further down. The search has no
        // bound of its own and relies on the checks above to end.
        int at = p + 1;
        while (m_list.GetEntry(at) != order[static_cast<size_t>(p)]) ++at;
        m_list.MoveEntry(at, p);
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    if (count > 0)
        emit dataChanged(index(0, IndexColumn), index(count - 1, IndexColumn), {Qt::DisplayRole});
    return true;
}

void CPictureListModel::TakeRows(std::vector<int> rows, CPictureList& into) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [this](int r) { return r < 0 || r >= m_list.GetEntryCount(); }),
               rows.end());
    if (rows.empty()) return;
    // Runs of neighbouring rows go in one step, the lowest run last; each run goes in front
    // of those taken before it, so that `into` ends in row order.
    const int base = into.GetEntryCount();
    // With rows 1, 2 and 5 and four entries already in `into`, row 5 goes in at 4, then rows 1 and
    // 2 go in at 4 and push it to 6.
    size_t end = rows.size();
    while (end > 0) {
        size_t begin = end - 1;
        while (begin > 0 && rows[begin - 1] == rows[begin] - 1) --begin;
        const int first = rows[begin];
        const int last = rows[end - 1];
        CPictureList run;
        beginRemoveRows(QModelIndex(), first, last);
        // The temporary list carries the run, so the removal is fully announced before `into`
        // changes.
        m_list.ExtractEntries(first, last - first + 1, run);
        endRemoveRows();
        into.InsertEntries(base, run);
        end = begin;
    }
    if (rows.front() < m_list.GetEntryCount()) {
        emit dataChanged(index(rows.front(), IndexColumn),
                         index(m_list.GetEntryCount() - 1, IndexColumn), {Qt::DisplayRole});
    }
}

void CPictureListModel::PutBackRows(const std::vector<int>& rows, CPictureList& from) {
    // With fewer entries than places nothing is put back at all; surplus entries stay in `from`.
    if (rows.empty() || static_cast<int>(rows.size()) > from.GetEntryCount()) return;
    // Runs of neighbouring places go in one step, the lowest first: every place is then
    // the one it had, with the places before it already filled.
    size_t begin = 0;
    while (begin < rows.size()) {
        size_t end = begin + 1;
        while (end < rows.size() && rows[end] == rows[end - 1] + 1) ++end;
        const int n = static_cast<int>(end - begin);
        const int at = std::clamp(rows[begin], 0, m_list.GetEntryCount());
        CPictureList run;
        // Extraction shortens `from`, so the next run's entries are again at its front. For places
        // 1, 2 and 5, the first two entries go in at 1, then the third at 5; descending places
        // would break this pairing.
        from.ExtractEntries(0, n, run);
        beginInsertRows(QModelIndex(), at, at + n - 1);
        m_list.InsertEntries(at, run);
        endInsertRows();
        begin = end;
    }
    const int first = std::clamp(rows.front(), 0, m_list.GetEntryCount());
    if (first < m_list.GetEntryCount()) {
        emit dataChanged(index(first, IndexColumn), index(m_list.GetEntryCount() - 1, IndexColumn),
                         {Qt::DisplayRole});
    }
}
