// The program's main window: the picture list as a three-column report list, the strip of
// five previews around the first selected row, and the buttons that add, delete, reorder,
// convert and open the about box.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QStringList>
#include <array>
#include <string>
#include <vector>

#include "list/picture_list.h"

class CImagePreview;
class QPushButton;
class QTableWidget;
class QAction;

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
    };
    // The system command of the about item.
    static constexpr int IDM_ABOUTBOX = 0x0010;

    explicit CMainDialog(QWidget* parent = nullptr);
    ~CMainDialog() override;

    CPictureList& GetPictureList() { return m_PictureList; }
    QTableWidget* GetListControl() const { return m_ctlList; }
    // The control with the given number, or nullptr.
    QWidget* GetDlgItem(int id) const;
    // The preview of strip slot `offset` (-2 ... +2).
    CImagePreview* GetPreview(int offset) const;
    // The rows selected, lowest first.
    std::vector<int> SelectedRows() const;

    // Files as "Add Pictures" adds them and folders as "Add Dir" does, in the order given:
    // the files dropped on the window and those named on the command line.
    void AddPaths(const QStringList& paths);
    // How long an add runs before its progress dialog shows, in milliseconds.
    void SetProgressDelay(int milliseconds) { m_progressDelay = milliseconds; }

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

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void OnInitDialog();
    void AppendRowsForFile(const std::string& path);
    // Adds the files in order, with a progress dialog once it takes a while. Cancel stops
    // after the file being read; what was added stays.
    void AddFiles(const std::vector<std::string>& files);
    void RenumberRows();
    void RefreshStrip();
    int FirstSelectedRow() const;  // -1 when none
    void SetRowSelected(int row, bool selected);
    void DeleteRow(int row);
    QString CellText(int row, int column) const;
    void SetCellText(int row, int column, const QString& text);

    QTableWidget* m_ctlList = nullptr;
    QIcon m_hIcon;
    std::array<CImagePreview*, 5> m_preview{};  // strip slots -2 ... +2, left to right
    CPictureList m_PictureList;

    std::vector<std::pair<int, QWidget*>> m_controls;
    QAction* m_aboutAction = nullptr;
    bool m_bRemovingRow = false;
    bool m_bDeferRefresh = false;    // rows are being appended: the strip waits
    bool m_bRefreshPending = false;  // a change came in while it waited
    int m_progressDelay = 400;
};
