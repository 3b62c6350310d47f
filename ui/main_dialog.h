// SPDX-License-Identifier: GPL-2.0-or-later
// The program's main window: the picture list as a three-column table view on the list, the
// strip of five previews around the first selected row, and the buttons that add, delete,
// reorder, convert and open the about box. The window can be made larger than its laid-out
// size; the list takes the room.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QStringList>
#include <QTableView>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "list/picture_list.h"

class CFileReader;
class CListPlayer;
class CListUndo;
class CListShaping;
class CImagePreview;
class CThumbnailMaker;
class CPictureListModel;
class QLabel;
class QPushButton;
class QAction;
struct PictureEntry;

// The list's view: rows are dragged to a new place, files dropped between rows.
class CPictureTable : public QTableView {
    Q_OBJECT
  public:
    using QTableView::QTableView;
    // Scrolls `row` into view, rows added or moved a moment ago included.
    void ShowRow(int row);

  protected:
    void dropEvent(QDropEvent* event) override;
};

class CMainDialog : public QDialog {
    Q_OBJECT
  public:
    // Control numbers of the window's controls.
    enum ControlId {
        IDC_CONVERT_NOW = 1021,
        IDC_ADD_PICTURES = 1000,
        IDC_LIST = 1001,
        IDC_DELETE = 1002,
        IDC_SELECT_PREVIOUS = 1003,
        IDC_SELECT_NEXT = 1004,
        IDC_ADD_DIR = 1006,
        IDC_PREVIEW_MINUS2 = 1015,
        IDC_PREVIEW_MINUS1 = 1016,
        IDC_PREVIEW_CENTRE = 1017,
        IDC_PREVIEW_PLUS1 = 1018,
        IDC_PREVIEW_PLUS2 = 1019,
        IDC_SCAN = 1012,
        IDC_MOVE_DOWN = 1013,
        IDC_MOVE_UP = 1014,
        IDC_ABOUT = 1020,
        IDC_PLAY = 1022,            // Play/Pause beside the strip
        IDC_PLAY_AS_OUTPUT = 1023,  // "as the output"
    };
    // The system command of the about item.
    static constexpr int IDM_ABOUTBOX = 0x0010;

    explicit CMainDialog(QWidget* parent = nullptr);
    ~CMainDialog() override;

    CPictureList& GetPictureList() { return m_PictureList; }
    CPictureListModel* GetListModel() const { return m_model; }
    QTableView* GetListControl() const { return m_ctlList; }
    // The note under the list that names the files an add could not read.
    QLabel* GetNoteLabel() const { return m_note; }
    // The control with the given number, or nullptr.
    QWidget* GetDlgItem(int id) const;
    // How much larger than laid out the strip is drawn: 1 at the smallest window, growing
    // with its width and with half of its added height, at most kMaxStripScale.
    static constexpr double kMaxStripScale = 3.0;
    double StripScale() const;
    // The preview of strip slot `offset` (-2 ... +2).
    CImagePreview* GetPreview(int offset) const;
    // The rows selected, lowest first.
    std::vector<int> SelectedRows() const;

    // Files as "Add Pictures" adds them and folders as "Add Dir" does, in the order given,
    // before row `row` (-1: at the end): the files dropped on the window or between rows,
    // and those named on the command line.
    void AddPaths(const QStringList& paths, int row = -1);
    // How long an add runs before its progress dialog shows, in milliseconds.
    void SetProgressDelay(int milliseconds) { m_progressDelay = milliseconds; }
    // How many threads read added files (0: one per core).
    void SetReaderCount(int workers) { m_readers = workers; }
    // True while a strip slot waits for a video thumbnail being made on its thread.
    bool ThumbnailsPending() const;
    // Puts the window where, and as large (or maximised) as, it was when it last closed after
    // this call; the program makes it before the window shows.
    void RestoreWindowState();

    // The undo stack of the list's changes; other list operations push their steps here.
    CListUndo* GetUndo() const { return m_undo; }
    // The list's context menu and shortcut actions: undo, redo (their texts name the step).
    QAction* GetUndoAction() const { return m_undoAction; }
    QAction* GetRedoAction() const { return m_redoAction; }
    // The list's context menu's changes of the selected rows (durations, keep, reverse, bounce).
    CListShaping* GetShaping() const { return m_shaping; }

    // Plays the list in the strip's centre slot (Play/Pause, Space in the list).
    CListPlayer* GetPlayer() const { return m_player; }

  public slots:
    void OnAddPictures();
    void OnAddDir();
    void OnDelete();
    void OnMoveDown();
    void OnMoveUp();
    void OnListItemChanged();
    void OnSelectPrevious();
    void OnSelectNext();
    void OnConvertNow();
    void OnAbout();
    void OnSysCommand(int command);
    // Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y, and the context menu.
    void OnUndo();
    void OnRedo();
    // Ctrl+Up and Ctrl+Down: every selected row one place up or down, as one step.
    void MoveSelectedRows(int delta);
    // Escape and the close box: a list that is not empty is thrown away only when the user
    // says so.
    void reject() override;
    void done(int result) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void OnInitDialog();
    // Reads the files on worker threads and inserts their rows in order before `row` (-1: at
    // the end), with a progress dialog once it takes a while. Cancel keeps the rows already
    // in; the files that could not be read are named under the list.
    void AddFiles(const std::vector<std::string>& files, int row = -1);
    void RefreshStrip();
    int FirstSelectedRow() const;  // -1 when none
    void SetRowSelected(int row, bool selected);
    void ShowRow(int row);
    void FitColumns();
    void ForgetRemovedRows(int first, int last);
    void SetNote(const QStringList& unreadable, const QStringList& reasons = {});
    void UpdateUndoActions();
    void SelectRows(const std::vector<int>& rows);

    CPictureTable* m_ctlList = nullptr;
    CPictureListModel* m_model = nullptr;
    QLabel* m_note = nullptr;
    QIcon m_hIcon;
    std::array<CImagePreview*, 5> m_preview{};     // strip slots -2 ... +2, left to right
    std::array<const PictureEntry*, 5> m_shown{};  // the entry each slot shows
    CPictureList m_PictureList;
    CThumbnailMaker* m_thumbs = nullptr;
    CListPlayer* m_player = nullptr;

    // Every control with its place in dialog units at the smallest size, and how it follows
    // a larger window.
    // Strip: the previews and their frame, which grow with the window keeping their shape;
    // what lies under the strip moves down by what it grew.
    enum class Anchor { Fixed, Centre, Grow, Below, BelowRight, BelowCentre, BelowGrow, Strip };
    struct Placed {
        QWidget* widget;
        QRect units;
        Anchor anchor;
    };
    std::vector<Placed> m_placed;
    std::vector<std::pair<int, QWidget*>> m_controls;
    QAction* m_aboutAction = nullptr;
    CListUndo* m_undo = nullptr;
    bool m_remembersGeometry = false;
    QAction* m_undoAction = nullptr;
    QAction* m_redoAction = nullptr;
    CListShaping* m_shaping = nullptr;
    bool m_bAdding = false;
    int m_progressDelay = 400;
    int m_readers = 0;
    int m_sizeColumnWidth = 0;
    // Readers cancelled while a worker was still inside a file: kept until it is done.
    std::vector<std::unique_ptr<CFileReader>> m_retired;
};
