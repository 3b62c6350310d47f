// SPDX-License-Identifier: GPL-2.0-or-later
// A static text that behaves as a hyperlink: link, hover and visited colours, underline on
// hover (or always, or never), a pointing-hand cursor, a tooltip with its target, and a click
// that opens the target with the desktop's default handler.
#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

class CLinkLabel : public QLabel {
    Q_OBJECT
  public:
    explicit CLinkLabel(const QString& text = QString(), QWidget* parent = nullptr);
    ~CLinkLabel() override;

    // Attaching to the control: takes the target from the text (or the text from the target),
    // makes the two fonts, fits the control to its text, sets the cursor and the tooltip.
    // Run it once the control has its text, font and place.
    void PreSubclassWindow();

    // 1: always underlined; 0: never; -1: underlined while hovered.
    void SetUnderlineMode(int mode);
    void MarkVisited(bool visited);
    void SetURL(const QString& url) { m_strURL = url; }
    void SetAutoSize(bool autoSize) { m_bAdjustToFit = autoSize; }

    QString GetURL() const { return m_strURL; }
    bool IsHovering() const { return m_bHover; }
    bool IsVisited() const { return m_bVisited; }
    bool IsHoverTimerActive() const { return m_hoverTimer.isActive(); }
    // The colour the text is painted in now.
    QColor TextColour() const;

    // The click: opens the target; a failure beeps and says why.
    void OpenLink();
    // Opens `url`; above 32 on success, else the code of the failure (see OpenFailureText).
    static int OpenUrl(const QString& url);
    // The message of a failed open: "Unable to open hyperlink:\n\n" and the failure's text.
    static QString OpenFailureText(int code);
    static void ShowOpenFailure(QWidget* parent, int code);

    // Hover start and hover check, with the cursor at `globalPos`.
    void HoverStart();
    void HoverCheck(const QPoint& globalPos);

    static constexpr QRgb kLinkColour = qRgb(0, 0, 238);
    static constexpr QRgb kVisitedColour = qRgb(85, 26, 139);
    static constexpr QRgb kHoverColour = qRgb(255, 0, 0);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    void FitToText();
    void LoadHandCursor();

    QColor m_crLinkColour{kLinkColour};
    QColor m_crVisitedColour{kVisitedColour};
    QColor m_crHoverColour{kHoverColour};
    bool m_bHover = false;
    bool m_bVisited = false;
    int m_nUnderline = -1;
    bool m_bAdjustToFit = true;
    QString m_strURL;
    QFont m_UnderlineFont;
    QFont m_StdFont;
    bool m_bLinkCursor = false;
    QBasicTimer m_hoverTimer;  // polls the cursor every 100 ms while hovering
    bool m_bAttached = false;
};
