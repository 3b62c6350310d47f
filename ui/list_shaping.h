// SPDX-License-Identifier: GPL-2.0-or-later
// Shaping the list on its selected rows, each change one step of the undo stack named after
// it ("Reverse 30 rows"): how long they last ("Set duration..."; a title frame held for 2 s,
// used with the sources' timing), keeping only them, keeping every n-th of them with the
// durations of those dropped added to the one kept before them so that the length stays,
// playing them backward, and forward then backward with the two turning rows once.
//
// The selected rows stand in their places, in list order; the rows between them are left
// where they are. A duration is summed only where every row of a group has one: a still
// without one keeps none.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

#include "imaging/codecs/frame_sequence.h"

class CListUndo;
class CPictureListModel;
class QAction;
class QTableView;
class QWidget;

class CListShaping : public QObject {
    Q_OBJECT
  public:
    // Works on `view`'s selected rows of `model`, recording into `undo`; all are borrowed.
    // `busy` (may be empty) says when the list must not change (an add is running).
    CListShaping(QTableView& view, CPictureListModel& model, CListUndo& undo,
                 std::function<bool()> busy, QWidget* parent);

    // "Set duration...", "Keep only these", "Keep every N-th...", "Reverse", "Bounce", in
    // that order, enabled while rows are selected.
    const std::vector<QAction*>& Actions() const { return m_actions; }

    // The changes themselves, each on `rows` (any order) and recorded as one step; nothing
    // changes, and no step is recorded, where the list would stay as it is. Each returns the
    // rows to select afterwards.
    std::vector<int> SetDuration(const std::vector<int>& rows, codecs::FrameTime duration);
    std::vector<int> KeepOnly(const std::vector<int>& rows);
    std::vector<int> KeepEvery(const std::vector<int>& rows, int n);
    std::vector<int> Reverse(const std::vector<int>& rows);
    std::vector<int> Bounce(const std::vector<int>& rows);

  signals:
    // An action changed the list: these rows are to be selected.
    void shaped(const std::vector<int>& rows);

  private:
    std::vector<int> Selected() const;
    void UpdateActions();
    // Asks for the duration or the N, then runs the change on the selection.
    void AskDuration();
    void AskEvery();
    void Done(const std::vector<int>& rows);

    QTableView& m_view;
    CPictureListModel& m_model;
    CListUndo& m_undo;
    std::function<bool()> m_busy;
    QWidget* m_parent;
    std::vector<QAction*> m_actions;
};
