// SPDX-License-Identifier: GPL-2.0-or-later
// Undo and redo of the changes to the picture list. Every change is made first and then
// recorded as one step; Undo brings the list back to how it was before the newest step, Redo
// forward again. Steps run strictly in stack order, so each finds the list exactly as it left
// it (the same entries, in the same order).
//
// Adding a kind of change:
//   - a reordering (sort, reverse, ...): take `model.Order()` before it, make it, then call
//     `Reordered(tr("Sort %n rows", ...), before)`; undo and redo put the whole order back;
//   - anything else: derive from CListStep (Undo, Redo, Name, Bytes) and Push() the step
//     after the change is made. A step that changes entries in place (a duration, say) keeps
//     the old and new values, never a pointer it does not own beyond the entries themselves,
//     which stay alive as long as the stack can reach them.
// Moves through CPictureListModel::MoveRows (buttons, keys, drags) are recorded on their own
// through the model's rowsMovedTo signal.
//
// Memory stays bounded: a deleted entry is kept with its path and sizes (a video frame's
// thumbnail is dropped, it is made again when shown), steps beyond kStepLimit or beyond
// kByteBudget go, oldest first (the newest step is always kept).
#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

class CPictureListModel;
struct PictureEntry;

class CListStep {
  public:
    virtual ~CListStep() = default;
    // What the step did, as the menu shows it after "Undo " and "Redo ": "Delete 6 rows".
    virtual QString Name() const = 0;
    // Each returns the rows to select afterwards (empty: the selection is left as it is).
    virtual std::vector<int> Undo(CPictureListModel& model) = 0;
    virtual std::vector<int> Redo(CPictureListModel& model) = 0;
    // What the step holds in memory, in bytes (entries and thumbnails it keeps included).
    virtual size_t Bytes() const = 0;
};

class CListUndo : public QObject {
    Q_OBJECT
  public:
    static constexpr int kStepLimit = 100;
    static constexpr size_t kByteBudget = size_t{64} << 20;

    // Records the moves of `model`, which it borrows.
    explicit CListUndo(CPictureListModel& model, QObject* parent = nullptr);
    ~CListUndo() override;

    // The changes the window makes, each one step:
    // `count` rows were just added from `first` on.
    void Added(int first, int count);
    // Removes `rows` (any order), keeping their entries for an undo.
    void Delete(const std::vector<int>& rows);
    // The list was put in a new order; `before` is model.Order() as it was.
    void Reordered(const QString& name, std::vector<PictureEntry*> before);
    // A step of another kind, pushed after its change was made.
    void Push(std::unique_ptr<CListStep> step);

    bool CanUndo() const { return m_done > 0; }
    bool CanRedo() const { return m_done < m_steps.size(); }
    // The name of the step Undo or Redo would run; empty when none.
    QString UndoName() const;
    QString RedoName() const;
    // Runs the step; returns the rows to select afterwards.
    std::vector<int> Undo();
    std::vector<int> Redo();
    // Forgets every step.
    void Clear();

    // Steps that can be undone, and what the whole stack holds in bytes.
    int UndoCount() const { return static_cast<int>(m_done); }
    size_t Bytes() const;

  signals:
    // A step was pushed, undone, redone or dropped.
    void changed();

  private:
    void OnMoved(const std::vector<int>& rows, int destination);

    CPictureListModel& m_model;
    std::deque<std::unique_ptr<CListStep>> m_steps;
    size_t m_done = 0;         // steps [0, m_done) are done, the rest undone
    bool m_replaying = false;  // a step is running: its own moves are not recorded
};
