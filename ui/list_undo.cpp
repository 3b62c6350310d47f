// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/list_undo.h"

#include <QCoreApplication>
#include <algorithm>
#include <numeric>

#include "list/picture_list.h"
#include "ui/picture_list_model.h"

namespace {

QString rowsName(const char* one, const char* many, size_t count) {
    return count == 1 ? QCoreApplication::translate("CListUndo", one)
                      : QCoreApplication::translate("CListUndo", many).arg(count);
}

// What a kept entry costs: the record, its path and its thumbnail's pixels.
size_t entryBytes(const PictureEntry& entry) {
    size_t bytes = sizeof(PictureEntry) + entry.szPath.capacity();
    for (const CxImage* image : {entry.pThumbnail.get(), entry.pSecondImage.get()}) {
        if (image)
            bytes += sizeof(CxImage) + static_cast<size_t>(image->GetEffWidth()) *
                                           static_cast<size_t>(std::max(image->GetHeight(), 0));
    }
    return bytes;
}

size_t keptBytes(const CPictureList& kept) {
    size_t bytes = 0;
    for (int i = 0; i < kept.GetEntryCount(); ++i) bytes += entryBytes(*kept.GetEntry(i));
    return bytes;
}

// A video frame's thumbnail is made again when the strip shows it; a still's would need the
// file decoded again, and stays.
void dropRemakeable(CPictureList& kept) {
    for (int i = 0; i < kept.GetEntryCount(); ++i) {
        PictureEntry* entry = kept.GetEntry(i);
        if (entry->nKind == EntryKind::VideoFrame) entry->pThumbnail.reset();
        entry->pSecondImage.reset();
    }
}

// Rows taken out of the list, kept while the step is done (a delete) or undone (an add).
class RowsStep : public CListStep {
  public:
    RowsStep(QString name, std::vector<int> rows, bool removedWhenDone)
        : m_name(std::move(name)), m_rows(std::move(rows)), m_removedWhenDone(removedWhenDone) {}

    QString Name() const override { return m_name; }
    std::vector<int> Undo(CPictureListModel& model) override {
        return m_removedWhenDone ? PutBack(model) : Take(model);
    }
    std::vector<int> Redo(CPictureListModel& model) override {
        return m_removedWhenDone ? Take(model) : PutBack(model);
    }
    size_t Bytes() const override {
        return sizeof(*this) + m_rows.capacity() * sizeof(int) + keptBytes(m_kept);
    }
    // For the delete, which takes the rows itself the first time.
    std::vector<int> Take(CPictureListModel& model) {
        model.TakeRows(m_rows, m_kept);
        dropRemakeable(m_kept);
        return {};
    }

  private:
    std::vector<int> PutBack(CPictureListModel& model) {
        model.PutBackRows(m_rows, m_kept);
        return m_rows;
    }

    QString m_name;
    std::vector<int> m_rows;  // ascending, the places the rows have in the list
    bool m_removedWhenDone;
    CPictureList m_kept;
};

// Rows moved by MoveRows: undone by putting them back at their rows, done again by the same
// move.
class MoveStep : public CListStep {
  public:
    MoveStep(std::vector<int> rows, int destination, int first)
        : m_rows(std::move(rows)), m_destination(destination), m_first(first) {}

    QString Name() const override {
        return rowsName(QT_TRANSLATE_NOOP("CListUndo", "Move 1 row"),
                        QT_TRANSLATE_NOOP("CListUndo", "Move %1 rows"), m_rows.size());
    }
    std::vector<int> Undo(CPictureListModel& model) override {
        // The moved entries stand together from m_first on; the others keep their order.
        std::vector<PictureEntry*> now = model.Order();
        const auto movedBegin = now.begin() + m_first;
        const auto movedEnd = movedBegin + static_cast<std::ptrdiff_t>(m_rows.size());
        std::vector<PictureEntry*> moved(movedBegin, movedEnd);
        now.erase(movedBegin, movedEnd);
        for (size_t i = 0; i < m_rows.size(); ++i) now.insert(now.begin() + m_rows[i], moved[i]);
        model.ApplyOrder(now);
        return m_rows;
    }
    std::vector<int> Redo(CPictureListModel& model) override {
        const int first = model.MoveRows(m_rows, m_destination);
        std::vector<int> rows(m_rows.size());
        std::iota(rows.begin(), rows.end(), first);
        return rows;
    }
    size_t Bytes() const override { return sizeof(*this) + m_rows.capacity() * sizeof(int); }

  private:
    std::vector<int> m_rows;  // ascending, before the move
    int m_destination;
    int m_first;  // where the moved rows begin after it
};

// A new order of the whole list.
class OrderStep : public CListStep {
  public:
    OrderStep(QString name, std::vector<PictureEntry*> before, std::vector<PictureEntry*> after)
        : m_name(std::move(name)), m_before(std::move(before)), m_after(std::move(after)) {}

    QString Name() const override { return m_name; }
    std::vector<int> Undo(CPictureListModel& model) override {
        model.ApplyOrder(m_before);
        return {};
    }
    std::vector<int> Redo(CPictureListModel& model) override {
        model.ApplyOrder(m_after);
        return {};
    }
    size_t Bytes() const override {
        return sizeof(*this) + (m_before.capacity() + m_after.capacity()) * sizeof(PictureEntry*);
    }

  private:
    QString m_name;
    std::vector<PictureEntry*> m_before;
    std::vector<PictureEntry*> m_after;
};

}  // namespace

CListUndo::CListUndo(CPictureListModel& model, QObject* parent) : QObject(parent), m_model(model) {
    connect(&m_model, &CPictureListModel::rowsMovedTo, this, &CListUndo::OnMoved);
}

CListUndo::~CListUndo() = default;

void CListUndo::Added(int first, int count) {
    if (count <= 0) return;
    std::vector<int> rows(static_cast<size_t>(count));
    std::iota(rows.begin(), rows.end(), first);
    Push(std::make_unique<RowsStep>(
        rowsName(QT_TRANSLATE_NOOP("CListUndo", "Add 1 row"),
                 QT_TRANSLATE_NOOP("CListUndo", "Add %1 rows"), rows.size()),
        std::move(rows), false));
}

void CListUndo::Delete(const std::vector<int>& rows) {
    std::vector<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    const int count = m_model.rowCount();
    sorted.erase(std::remove_if(sorted.begin(), sorted.end(),
                                [count](int r) { return r < 0 || r >= count; }),
                 sorted.end());
    if (sorted.empty()) return;
    const size_t n = sorted.size();
    auto step =
        std::make_unique<RowsStep>(rowsName(QT_TRANSLATE_NOOP("CListUndo", "Delete 1 row"),
                                            QT_TRANSLATE_NOOP("CListUndo", "Delete %1 rows"), n),
                                   std::move(sorted), true);
    m_replaying = true;
    step->Take(m_model);
    m_replaying = false;
    Push(std::move(step));
}

void CListUndo::Reordered(const QString& name, std::vector<PictureEntry*> before) {
    std::vector<PictureEntry*> after = m_model.Order();
    if (after == before) return;
    Push(std::make_unique<OrderStep>(name, std::move(before), std::move(after)));
}

void CListUndo::OnMoved(const std::vector<int>& rows, int destination) {
    if (m_replaying || rows.empty()) return;
    // Where the rows begin now: the destination less the moved rows that stood above it.
    const int above =
        static_cast<int>(std::lower_bound(rows.begin(), rows.end(), destination) - rows.begin());
    const int first = destination - above;
    // A move that left every row where it was is no step.
    bool still = true;
    for (size_t i = 0; i < rows.size(); ++i)
        still = still && rows[i] == first + static_cast<int>(i);
    if (still) return;
    Push(std::make_unique<MoveStep>(rows, destination, first));
}

void CListUndo::Push(std::unique_ptr<CListStep> step) {
    if (!step) return;
    // What was undone cannot be done again once something new is done.
    m_steps.erase(m_steps.begin() + static_cast<std::ptrdiff_t>(m_done), m_steps.end());
    m_steps.push_back(std::move(step));
    m_done = m_steps.size();
    while (m_steps.size() > 1 &&
           (m_steps.size() > static_cast<size_t>(kStepLimit) || Bytes() > kByteBudget)) {
        m_steps.pop_front();
        --m_done;
    }
    emit changed();
}

QString CListUndo::UndoName() const {
    return CanUndo() ? m_steps[m_done - 1]->Name() : QString();
}

QString CListUndo::RedoName() const {
    return CanRedo() ? m_steps[m_done]->Name() : QString();
}

std::vector<int> CListUndo::Undo() {
    if (!CanUndo()) return {};
    m_replaying = true;
    std::vector<int> rows = m_steps[m_done - 1]->Undo(m_model);
    m_replaying = false;
    --m_done;
    emit changed();
    return rows;
}

std::vector<int> CListUndo::Redo() {
    if (!CanRedo()) return {};
    m_replaying = true;
    std::vector<int> rows = m_steps[m_done]->Redo(m_model);
    m_replaying = false;
    ++m_done;
    emit changed();
    return rows;
}

void CListUndo::Clear() {
    m_steps.clear();
    m_done = 0;
    emit changed();
}

size_t CListUndo::Bytes() const {
    size_t bytes = 0;
    for (const auto& step : m_steps) bytes += step->Bytes();
    return bytes;
}
