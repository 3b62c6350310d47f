// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/list_shaping.h"

#include <QAction>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QTableView>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_set>
#include <utility>

#include "list/picture_list.h"
#include "list/timeline.h"
#include "ui/list_undo.h"
#include "ui/picture_list_model.h"
#include "ui/prompts.h"

namespace {

using codecs::FrameTime;

// Both texts arrive untranslated, marked by QT_TRANSLATE_NOOP where they are written, and are
// looked up here when the step is made. Only the plural carries %1, so three rows give "Keep only
// 3 rows" while one row uses its own sentence.
QString stepName(const char* one, const char* many, size_t count) {
    return count == 1 ? QCoreApplication::translate("CListShaping", one)
                      : QCoreApplication::translate("CListShaping", many).arg(count);
}

// The list as a step leaves it: the entries in order, their durations and the rows selected.
struct ListState {
    // Entries are known by address, and the pointers own nothing: each entry belongs to the list
    // or to the step's pool. The durations run parallel to the order, and the selected rows are
    // numbered within this same order.
    std::vector<PictureEntry*> order;
    std::vector<FrameTime> durations;
    std::vector<int> selected;
};

// Durations are copied as values because a step may change them on entries that stay in the list;
// the pointers alone could not bring the old times back.
ListState stateOf(CPictureListModel& model, std::vector<int> selected) {
    ListState state;
    state.order = model.Order();
    for (const PictureEntry* entry : state.order) state.durations.push_back(entry->duration);
    state.selected = std::move(selected);
    return state;
}

size_t entryBytes(const PictureEntry& entry) {
    size_t bytes = sizeof(PictureEntry) + entry.szPath.capacity();
    // An estimate for the undo memory count: effective row width times height for the pixels. The
    // height is held at zero or above, since a negative one would turn into a huge size_t.
    if (entry.pThumbnail)
        bytes +=
            sizeof(CxImage) + static_cast<size_t>(entry.pThumbnail->GetEffWidth()) *
                                  static_cast<size_t>(std::max(entry.pThumbnail->GetHeight(), 0));
    return bytes;
}

// A copy of an entry for a second place in the list: a still keeps a copy of its thumbnail
// (making it again means decoding the file), a video frame's is made again when shown.
std::unique_ptr<PictureEntry> copyOf(const PictureEntry& source) {
    std::unique_ptr<PictureEntry> copy = CopyEntryRecord(source);
    if (source.pThumbnail && source.nKind == EntryKind::Still)
        copy->pThumbnail = std::make_unique<CxImage>(*source.pThumbnail);
    return copy;
}

// One change of the list's shape: undone and done again by bringing the list to the state
// before or after it. The entries out of the list meanwhile (those a change dropped, or the
// copies it added, while undone) are kept here.
class ShapeStep : public CListStep {
  public:
    // Building the step changes nothing in the list. The maker calls Redo once to carry out the
    // change, then pushes the step.
    ShapeStep(QString name, ListState before, ListState after)
        : m_name(std::move(name)), m_before(std::move(before)), m_after(std::move(after)) {}

    // The entries the change brings in, kept until it is done.
    CPictureList& Pool() { return m_pool; }

    QString Name() const override { return m_name; }
    std::vector<int> Undo(CPictureListModel& model) override { return Apply(model, m_before); }
    std::vector<int> Redo(CPictureListModel& model) override { return Apply(model, m_after); }
    // The result varies over the step's life, because entries move between the list and the pool:
    // after a "keep only" the dropped rows count here, and once it is undone they are back in the
    // list and do not.
    size_t Bytes() const override {
        size_t bytes = sizeof(*this);
        for (const ListState* state : {&m_before, &m_after})
            bytes += state->order.capacity() * sizeof(PictureEntry*) +
                     state->durations.capacity() * sizeof(FrameTime) +
                     state->selected.capacity() * sizeof(int);
        for (int i = 0; i < m_pool.GetEntryCount(); ++i) bytes += entryBytes(*m_pool.GetEntry(i));
        return bytes;
    }

  private:
    // Works the same in both directions, since it looks only at the target: take out what is not
    // wanted, bring in what is missing, then set order and durations. Every pointer in the target
    // must be in the list or in this pool at that moment, so steps have to be undone and redone in
    // sequence, and entries must keep their address while they move.
    std::vector<int> Apply(CPictureListModel& model, const ListState& target) {
        const std::unordered_set<const PictureEntry*> wanted(target.order.begin(),
                                                             target.order.end());
        const std::vector<PictureEntry*> now = model.Order();
        std::unordered_set<const PictureEntry*> present;
        std::vector<int> going;
        for (size_t i = 0; i < now.size(); ++i) {
            if (wanted.count(now[i])) {
                present.insert(now[i]);
            } else {
                going.push_back(static_cast<int>(i));
            }
        }
        if (!going.empty()) {
            model.TakeRows(going, m_pool);
            // A video frame's thumbnail is made again when the strip shows it.
            for (int i = 0; i < m_pool.GetEntryCount(); ++i) {
                PictureEntry* kept = m_pool.GetEntry(i);
                if (kept->nKind == EntryKind::VideoFrame) kept->pThumbnail.reset();
            }
        }
        CPictureList coming;
        // Runs from the end because extracting an entry shifts the ones after it, and those have
        // been looked at already. The order in which they reach the temporary list does not
        // matter, as ApplyOrder places them afterwards.
        for (int i = m_pool.GetEntryCount() - 1; i >= 0; --i) {
            if (wanted.count(m_pool.GetEntry(i))) m_pool.ExtractEntries(i, 1, coming);
        }
        // Returning entries are simply appended; the list then holds just the target's entries and
        // can be reordered. With A B C D cut down to B D, undo appends A and C behind B D, and
        // ApplyOrder makes it A B C D again.
        model.InsertEntries(model.rowCount(), coming);
        model.ApplyOrder(target.order);
        for (size_t i = 0; i < target.order.size(); ++i) {
            const int row = static_cast<int>(i);
            // Must come after the reordering, when row i is the entry that durations[i] belongs
            // to. Rows whose time already matches are left alone, which spares the model a call
            // for each.
            if (!(model.List().GetEntry(row)->duration == target.durations[i]))
                model.SetDuration(row, target.durations[i]);
        }
        return target.selected;
    }

    QString m_name;
    ListState m_before;
    ListState m_after;
    // Owns the entries that belong to one of the two states but are not in the list now, which
    // keeps the pointers in both states valid.
    CPictureList m_pool;
};

// The rows in the list, ascending, each once.
std::vector<int> validRows(std::vector<int> rows, int count) {
    // Sorting comes first because unique removes only neighbouring duplicates. Callers count on
    // the ascending order too: KeepEvery searches the rows by halves and Bounce takes the last one
    // as the highest. With a count of 5, the rows 5, 2, 2, -1 come out as just 2.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(
        std::remove_if(rows.begin(), rows.end(), [count](int r) { return r < 0 || r >= count; }),
        rows.end());
    return rows;
}

// The entries' places as a timeline of their own, 0..n-1 with their durations.
timeline::Timeline placesOf(const ListState& state, const std::vector<int>& rows) {
    // The entry number is a position within the given rows, not a row of the list, so callers map
    // results back through rows[]. For rows 2, 5 and 7 the places are 0, 1 and 2, and place 1
    // means row 5.
    timeline::Timeline places;
    for (size_t i = 0; i < rows.size(); ++i)
        places.push_back({static_cast<int>(i), state.durations[static_cast<size_t>(rows[i])]});
    return places;
}

}  // namespace

CListShaping::CListShaping(QTableView& view, CPictureListModel& model, CListUndo& undo,
                           std::function<bool()> busy, QWidget* parent)
    : QObject(parent),
      m_view(view),
      m_model(model),
      m_undo(undo),
      m_busy(std::move(busy)),
      m_parent(parent) {
    const auto add = [this](const QString& text, auto slot) {
        auto* action = new QAction(text, this);
        connect(action, &QAction::triggered, this, slot);
        m_actions.push_back(action);
    };
    add(tr("Set &duration\u2026"), &CListShaping::AskDuration);
    add(tr("&Keep only these"), [this] { Done(KeepOnly(Selected())); });
    add(tr("Keep every &N-th"), &CListShaping::AskEvery);
    add(tr("Re&verse"), [this] { Done(Reverse(Selected())); });
    add(tr("&Bounce"), [this] { Done(Bounce(Selected())); });
    // The view must have its model set before this object is made: the selection model is fetched
    // here once, and setting another model on the view later would leave this connection on the
    // old one.
    connect(m_view.selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CListShaping::UpdateActions);
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this, &CListShaping::UpdateActions);
    UpdateActions();
}

std::vector<int> CListShaping::Selected() const {
    std::vector<int> rows;
    for (const QModelIndex& index : m_view.selectionModel()->selectedRows())
        rows.push_back(index.row());
    return validRows(std::move(rows), m_model.rowCount());
}

void CListShaping::UpdateActions() {
    // Any selection enables all the actions, even where an operation needs more rows. The minimum,
    // two rows for Reverse and three for Bounce, is checked by the operation itself, which then
    // returns no rows.
    const bool any = m_view.selectionModel()->hasSelection();
    for (QAction* action : m_actions) action->setEnabled(any);
}

void CListShaping::Done(const std::vector<int>& rows) {
    // An empty result means that the operation declined or had nothing to change, so no signal
    // goes out.
    if (!rows.empty()) emit shaped(rows);
}

void CListShaping::AskDuration() {
    const std::vector<int> rows = Selected();
    // Asked before the prompt so that no dialog opens in vain; SetDuration asks again and checks
    // the rows again once the prompt has closed.
    if (rows.empty() || (m_busy && m_busy())) return;
    // The first row's own time is offered; a still's hold of 2 s otherwise.
    const FrameTime own = m_model.List().GetEntry(rows.front())->duration;
    double seconds = own.known() && own.num > 0
                         ? static_cast<double>(own.num) / static_cast<double>(own.den)
                         : 2.0;
    if (!CurrentPrompts().AskNumber(m_parent, tr("Set duration"),
                                    tr("Seconds each selected row is shown:"), seconds, 0.001, 3600,
                                    3))
        return;
    // To the millisecond, as the dialog shows it.
    const int64_t ms = std::max<int64_t>(1, std::llround(seconds * 1000));
    // Reduced to lowest terms: 2.5 s is 2500 ms, the divisor is 500 and the duration becomes 5/2;
    // 0.04 s becomes 1/25. The floor of 1 ms above keeps the duration from being zero.
    const int64_t divisor = std::gcd(ms, int64_t{1000});
    Done(SetDuration(rows, {ms / divisor, 1000 / divisor}));
}

void CListShaping::AskEvery() {
    const std::vector<int> rows = Selected();
    // With fewer than two rows the prompt's range, from 2 to the number of rows, would be empty.
    if (rows.size() < 2 || (m_busy && m_busy())) return;
    double n = 2;
    if (!CurrentPrompts().AskNumber(m_parent, tr("Keep every N-th"), tr("Keep one row in every:"),
                                    n, 2, static_cast<double>(rows.size()), 0))
        return;
    Done(KeepEvery(rows, static_cast<int>(std::llround(n))));
}

std::vector<int> CListShaping::SetDuration(const std::vector<int>& given, FrameTime duration) {
    const std::vector<int> rows = validRows(given, m_model.rowCount());
    if (rows.empty() || (m_busy && m_busy())) return {};
    ListState before = stateOf(m_model, rows);
    ListState after = before;
    bool changed = false;
    for (const int r : rows) {
        FrameTime& d = after.durations[static_cast<size_t>(r)];
        // The comparison has to come before the overwrite. If every row already has this duration,
        // no step is made and the undo list stays as it was.
        changed = changed || !(d == duration);
        d = duration;
    }
    if (!changed) return {};
    auto step = std::make_unique<ShapeStep>(
        stepName(QT_TRANSLATE_NOOP("CListShaping", "Set duration of 1 row"),
                 QT_TRANSLATE_NOOP("CListShaping", "Set duration of %1 rows"), rows.size()),
        std::move(before), std::move(after));
    // The first run goes through the same Apply as a later redo. The rows to select are taken
    // before the step is handed over, already done, to the undo list.
    std::vector<int> selected = step->Redo(m_model);
    m_undo.Push(std::move(step));
    return selected;
}

std::vector<int> CListShaping::KeepOnly(const std::vector<int>& given) {
    const std::vector<int> rows = validRows(given, m_model.rowCount());
    // Keeping every row would change nothing, and keeping none would empty the list, so both are
    // declined.
    if (rows.empty() || static_cast<int>(rows.size()) == m_model.rowCount() || (m_busy && m_busy()))
        return {};
    ListState before = stateOf(m_model, rows);
    ListState after;
    for (const int r : rows) {
        after.order.push_back(before.order[static_cast<size_t>(r)]);
        after.durations.push_back(before.durations[static_cast<size_t>(r)]);
    }
    // The kept rows are now the whole list, so all of it is selected: keeping rows 1 and 3 selects
    // rows 0 and 1.
    after.selected.resize(rows.size());
    std::iota(after.selected.begin(), after.selected.end(), 0);
    auto step = std::make_unique<ShapeStep>(
        stepName(QT_TRANSLATE_NOOP("CListShaping", "Keep only 1 row"),
                 QT_TRANSLATE_NOOP("CListShaping", "Keep only %1 rows"), rows.size()),
        std::move(before), std::move(after));
    std::vector<int> selected = step->Redo(m_model);
    m_undo.Push(std::move(step));
    return selected;
}

std::vector<int> CListShaping::KeepEvery(const std::vector<int>& given, int n) {
    const std::vector<int> rows = validRows(given, m_model.rowCount());
    if (rows.size() < 2 || n < 2 || (m_busy && m_busy())) return {};
    ListState before = stateOf(m_model, rows);
    const timeline::Timeline places = placesOf(before, rows);
    // Each kept row lasts its own time and that of the rows dropped after it, where all of
    // them have one.
    std::vector<char> dropped(before.order.size(), 0);
    std::vector<FrameTime> durations = before.durations;
    // Each pass takes one group of n selected rows, the last possibly shorter. Five rows of 0.1 s
    // with n = 2 form groups of 2, 2 and 1; the first of each stays, lasting 0.2, 0.2 and 0.1 s,
    // so the total length is unchanged. One unknown duration in a group leaves its kept row with
    // its own time.
    for (size_t g = 0; g < places.size(); g += static_cast<size_t>(n)) {
        const size_t end = std::min(places.size(), g + static_cast<size_t>(n));
        bool known = true;
        FrameTime sum{0, 1};
        for (size_t i = g; i < end; ++i) {
            known = known && places[i].duration.known();
            if (known) sum = timeline::Add(sum, places[i].duration);
            if (i > g) dropped[static_cast<size_t>(rows[i])] = 1;
        }
        if (known) durations[static_cast<size_t>(rows[g])] = sum;
    }
    ListState after;
    // Goes over the whole list, so unselected rows pass through untouched. A kept row's new number
    // is the size of the order before it is added: with rows 1, 2 and 3 of four selected and n =
    // 2, row 2 is dropped and rows 1 and 2 end up selected.
    for (size_t r = 0; r < before.order.size(); ++r) {
        if (dropped[r]) continue;
        if (std::binary_search(rows.begin(), rows.end(), static_cast<int>(r)))
            after.selected.push_back(static_cast<int>(after.order.size()));
        after.order.push_back(before.order[r]);
        after.durations.push_back(durations[r]);
    }
    auto step = std::make_unique<ShapeStep>(
        QCoreApplication::translate("CListShaping", "Keep every %1-th of %2 rows")
            .arg(n)
            .arg(rows.size()),
        std::move(before), std::move(after));
    std::vector<int> selected = step->Redo(m_model);
    m_undo.Push(std::move(step));
    return selected;
}

std::vector<int> CListShaping::Reverse(const std::vector<int>& given) {
    const std::vector<int> rows = validRows(given, m_model.rowCount());
    if (rows.size() < 2 || (m_busy && m_busy())) return {};
    ListState before = stateOf(m_model, rows);
    ListState after = before;
    // The selected places get their entries backward, each with its duration.
    const timeline::Timeline backward = timeline::Reverse(placesOf(before, rows));
    for (size_t i = 0; i < rows.size(); ++i) {
        const size_t to = static_cast<size_t>(rows[i]);
        // Reads from the state before and writes to the one after, so no entry is overwritten
        // before it is used. For rows 1, 4 and 6, row 1 gets the entry of row 6, row 6 that of row
        // 1, and row 4 keeps its own; rows in between do not move.
        const size_t from = static_cast<size_t>(rows[static_cast<size_t>(backward[i].entry)]);
        after.order[to] = before.order[from];
        after.durations[to] = before.durations[from];
    }
    auto step = std::make_unique<ShapeStep>(
        QCoreApplication::translate("CListShaping", "Reverse %1 rows").arg(rows.size()),
        std::move(before), std::move(after));
    std::vector<int> selected = step->Redo(m_model);
    m_undo.Push(std::move(step));
    return selected;
}

std::vector<int> CListShaping::Bounce(const std::vector<int>& given) {
    const std::vector<int> rows = validRows(given, m_model.rowCount());
    // With two rows both are turning rows, so there would be nothing to copy for the way back.
    if (rows.size() < 3 || (m_busy && m_busy())) return {};
    ListState before = stateOf(m_model, rows);
    // Forward then backward: the way back, without either turning row, goes in as copies
    // right after the last selected row.
    const timeline::Timeline there = timeline::Bounce(placesOf(before, rows));
    // One past the last selected row, where the copies go in. With rows 1, 2 and 4 of six selected
    // this is 5: a copy of row 2 becomes row 5, the old row 5 becomes row 6, and rows 1, 2, 4 and
    // 5 end up selected.
    const auto last = static_cast<std::ptrdiff_t>(rows.back()) + 1;
    ListState after;
    after.order.assign(before.order.begin(), before.order.begin() + last);
    after.durations.assign(before.durations.begin(), before.durations.begin() + last);
    after.selected = rows;
    CPictureList copies;
    for (size_t i = rows.size(); i < there.size(); ++i) {
        const size_t from = static_cast<size_t>(rows[static_cast<size_t>(there[i].entry)]);
        std::unique_ptr<PictureEntry> copy = copyOf(*before.order[from]);
        after.selected.push_back(static_cast<int>(after.order.size()));
        // The address is noted while the copy is still held here; the next lines pass its
        // ownership on, and the order finds it by that address.
        after.order.push_back(copy.get());
        after.durations.push_back(before.durations[from]);
        copies.AppendEntry(std::move(copy));
    }
    after.order.insert(after.order.end(), before.order.begin() + last, before.order.end());
    after.durations.insert(after.durations.end(), before.durations.begin() + last,
                           before.durations.end());
    auto step = std::make_unique<ShapeStep>(
        QCoreApplication::translate("CListShaping", "Bounce %1 rows").arg(rows.size()),
        std::move(before), std::move(after));
    // Must happen before Redo: Apply looks in the pool for entries that the order names and the
    // list does not have. After an undo the copies return to the pool, ready for the next redo.
    step->Pool().InsertEntries(0, copies);
    std::vector<int> selected = step->Redo(m_model);
    m_undo.Push(std::move(step));
    return selected;
}
