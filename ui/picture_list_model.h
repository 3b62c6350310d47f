// SPDX-License-Identifier: GPL-2.0-or-later
// The picture list as a table for a view: one row per entry, the texts worked out from the
// entry itself whenever the view asks, so row i always shows entry i. Every change of the
// list that a view shows goes through here, inside the model's begin/end notifications.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

#include "imaging/codecs/frame_sequence.h"

class CPictureList;
struct PictureEntry;

class CPictureListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column {
        IndexColumn = 0,
        NameColumn = 1,
        SizeColumn = 2,
        DurationColumn = 3,  // the entry's time on screen in its source; empty for a still
        ColumnCount = 4
    };
    // The MIME type of rows dragged inside the list: their numbers, as text.
    static constexpr const char* kRowsMimeType = "application/x-tessaline-rows";

    explicit CPictureListModel(CPictureList& list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Dragging rows, and dropping rows or files between rows.
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // The texts of a row, as the view shows them.
    static QString NameText(const CPictureList& list, int row);
    static QString SizeText(const CPictureList& list, int row);
    // "0.033 s": the entry's duration in seconds to the millisecond; empty when it has none.
    static QString DurationText(const CPictureList& list, int row);

    // Moves `rows` (any order, no repeats) together, in their order, to stand before the row
    // that is now `destination` (the count: the end). Views keep their selection on the moved
    // rows. Returns where the first moved row ends.
    int MoveRows(std::vector<int> rows, int destination);
    // Removes `rows` (any order).
    void RemoveRows(std::vector<int> rows);
    // Moves the entries of `other` into the list before row `row` (the count: the end).
    void InsertEntries(int row, CPictureList& other);

    // Sets the duration of the entry at `row` (unknown: none), and the view's cell with it.
    void SetDuration(int row, codecs::FrameTime duration);

    // The entries in list order.
    std::vector<PictureEntry*> Order() const;
    // Puts the list's entries in `order` (the same entries, each once); views keep their
    // selection on the entries. False, and nothing changed, when `order` is not such.
    bool ApplyOrder(const std::vector<PictureEntry*>& order);
    // Removes `rows` (any order) and moves their entries, kept as they are, to the end of
    // `into` in row order.
    void TakeRows(std::vector<int> rows, CPictureList& into);
    // The reverse of TakeRows: puts the entries of `from`, in order, back at `rows` (the
    // places they had, ascending).
    void PutBackRows(const std::vector<int>& rows, CPictureList& from);

    CPictureList& List() { return m_list; }

  signals:
    // Files or folders dropped at `row` (the count: after the last row).
    void pathsDropped(const QStringList& paths, int row);
    // Rows were moved by a drag; `first` is where they now begin, `count` how many.
    void rowsDragged(int first, int count);
    // MoveRows moved `rows` (ascending, the rows before the move) to stand before
    // `destination`: what an undo needs to take them back.
    void rowsMovedTo(const std::vector<int>& rows, int destination);

  private:
    void MoveOne(int from, int before);

    CPictureList& m_list;
};
