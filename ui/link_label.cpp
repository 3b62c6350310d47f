// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/link_label.h"

#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include "ui/prompts.h"

namespace {

// Turns a label into a clickable link with hover and visited colours. PreSubclassWindow is to be
// called once the text, font and geometry are set; it fills in the address, builds the two fonts
// and fits the widget to its text. Mouse events start the hover state, and a repeating timer ends
// it by looking where the cursor is. A left click runs OpenLink, which gets a numeric code from
// OpenUrl: above 32 the link counts as visited, otherwise a message explains the code.
constexpr int kHoverInterval = 100;  // milliseconds

// What a failed open reports, by the failure codes of the program's platform.
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kNoAssociation = 31;
// The smallest code that passes OpenLink's test for success, which is anything above 32.
constexpr int kOpened = 33;

}  // namespace

CLinkLabel::CLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // A plain static: top-left text, no rich text, no frame.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextFormat(Qt::PlainText);
    // Without tracking, moves arrive only while a button is held, and mouseMoveEvent could not
    // start the hover state.
    setMouseTracking(true);
}

CLinkLabel::~CLinkLabel() {
    m_hoverTimer.stop();
}

void CLinkLabel::PreSubclassWindow() {
    // Address and text stand in for each other: an empty address takes the text, and an empty text
    // then takes the address.
    if (m_strURL.isEmpty()) m_strURL = text();
    if (text().isEmpty()) setText(m_strURL);
    m_StdFont = font();
    m_StdFont.setUnderline(false);
    m_UnderlineFont = m_StdFont;
    m_UnderlineFont.setUnderline(true);
    // Must be set before FitToText, which does nothing on a label that is not attached.
    m_bAttached = true;
    FitToText();
    LoadHandCursor();
    setToolTip(m_strURL);
}

void CLinkLabel::FitToText() {
    if (!m_bAttached || !m_bAdjustToFit) return;
    const QRect window = geometry();
    const QRect client = contentsRect();
    // Measured with the underlined font, so that the text also fits while it is underlined.
    const QFontMetrics metrics(m_UnderlineFont);
    const int tw = metrics.horizontalAdvance(text());
    const int th = metrics.height();
    // The difference between the widget and its contents is added back, so that frame and margins
    // keep their room.
    const int nw = tw + (window.width() - client.width());
    const int nh = th + (window.height() - client.height());
    int left = window.left();
    int top = window.top();
    // Edges are one past the last pixel here; QRect::right() and bottom() would each give one
    // less.
    int right = window.left() + window.width();
    int bottom = window.top() + window.height();
    if (alignment() & Qt::AlignVCenter) {
        // Both edges move by the same amount, so an odd difference leaves one pixel over: a height
        // of 30 with 17 needed gives 6 on each side and a result of 18.
        const int inward = (window.height() - nh) / 2;  // toward zero; negative moves outward
        top += inward;
        bottom -= inward;
    } else {
        bottom = top + nh;
    }
    if (alignment() & Qt::AlignHCenter) {
        const int inward = (window.width() - nw) / 2;
        left += inward;
        right -= inward;
    } else if (alignment() & Qt::AlignRight) {
        // The right edge stays put: a label at 10 with width 100 that needs 60 ends up with its
        // left edge at 50.
        left = right - nw;
    } else {
        right = left + nw;
    }
    setGeometry(left, top, right - left, bottom - top);
}

void CLinkLabel::LoadHandCursor() {
    if (m_bLinkCursor) return;
    setCursor(Qt::PointingHandCursor);
    m_bLinkCursor = true;
}

void CLinkLabel::SetUnderlineMode(int mode) {
    if (mode == m_nUnderline) return;
    // The fonts are built in PreSubclassWindow, so before that only the mode is recorded. Mode 1
    // underlines at all times, -1 only during hover, and other values do not underline.
    if (m_bAttached) {
        setFont(mode == 1 ? m_UnderlineFont : m_StdFont);
        update();
    }
    m_nUnderline = mode;
}

void CLinkLabel::MarkVisited(bool visited) {
    m_bVisited = visited;
    update();
}

QColor CLinkLabel::TextColour() const {
    // Hover goes before visited, so a visited link still lights up under the mouse.
    if (m_bHover) return m_crHoverColour;
    return m_bVisited ? m_crVisitedColour : m_crLinkColour;
}

void CLinkLabel::paintEvent(QPaintEvent*) {
    // The background is the dialog's face colour; the text takes the state's colour.
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(TextColour());
    painter.setFont(font());
    // QLabel's own painting is not called, so a frame or picture set on the label would not show.
    painter.drawText(contentsRect(), static_cast<int>(alignment()), text());
}

void CLinkLabel::HoverStart() {
    // Moves keep arriving during hover; restarting the timer on each of them would put off the
    // check that ends it.
    if (m_bHover) return;
    m_bHover = true;
    if (m_nUnderline == -1) setFont(m_UnderlineFont);
    update();
    m_hoverTimer.start(kHoverInterval, this);
}

void CLinkLabel::HoverCheck(const QPoint& globalPos) {
    // The cursor is still over the label, so the timer goes on and asks again at its next tick.
    if (rect().contains(mapFromGlobal(globalPos))) return;
    m_bHover = false;
    m_hoverTimer.stop();
    // Takes off the hover underline; in mode 1 the underline is permanent and stays.
    if (m_nUnderline != 1) setFont(m_StdFont);
    update();
}

void CLinkLabel::mouseMoveEvent(QMouseEvent* event) {
    HoverStart();
    QLabel::mouseMoveEvent(event);
}

void CLinkLabel::enterEvent(QEnterEvent* event) {
    HoverStart();
    QLabel::enterEvent(event);
}

void CLinkLabel::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_hoverTimer.timerId()) {
        HoverCheck(QCursor::pos());
        return;
    }
    QLabel::timerEvent(event);
}

void CLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the label opens nothing, so a press can be called off by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        OpenLink();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void CLinkLabel::OpenLink() {
    // Dropped before opening, so that the next paint shows the link or visited colour. The timer
    // is left to HoverCheck, which stops it once the cursor is outside.
    m_bHover = false;
    const int r = OpenUrl(m_strURL);
    // A failed open also takes away a visited mark from an earlier success.
    m_bVisited = r > 32;
    if (r > 32) {
        MarkVisited(true);
    } else {
        update();
        CurrentPrompts().Beep();
        ShowOpenFailure(this, r);
    }
}

int CLinkLabel::OpenUrl(const QString& url) {
    // AssumeLocalFile makes a plain relative name a file even when it does not exist: a missing
    // "notes.txt" becomes a path in the working directory and is reported as not found below.
    const QUrl target = QUrl::fromUserInput(url, QDir::currentPath(), QUrl::AssumeLocalFile);
    if (!target.isValid()) return kFileNotFound;
    // A local target that is not there is reported as such, not as a handler's failure.
    if (target.isLocalFile()) {
        const QFileInfo file(target.toLocalFile());
        // A missing file in an existing folder gives 2; when its folder is missing too, the code
        // is 3.
        if (!file.exists()) return file.dir().exists() ? kFileNotFound : kPathNotFound;
    }
    // The prompts only answer yes or no, so every refusal at this point becomes 31.
    return CurrentPrompts().OpenUrl(target) ? kOpened : kNoAssociation;
}

QString CLinkLabel::OpenFailureText(int code) {
    QString reason;
    // OpenUrl itself fails only with 2, 3 or 31; the other cases serve codes passed in from
    // elsewhere. A code without a case is named in the text, so 7 gives "Unknown Error (7)
    // occurred."
    switch (code) {
        case 0:
            reason = tr("The operating system is out\nof memory or resources.");
            break;
        case 2:
            reason = tr("The specified file was not found.");
            break;
        case 3:
            reason = tr("The specified path was not found.");
            break;
        case 5:
            reason = tr("The operating system denied\naccess to the specified file.");
            break;
        case 8:
            reason = tr("There was not enough memory to complete the operation.");
            break;
        case 11:
            reason = tr("The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).");
            break;
        case 26:
            reason = tr("A sharing violation occurred. ");
            break;
        case 27:
            reason = tr("The filename association is\nincomplete or invalid.");
            break;
        case 28:
            reason =
                tr("The DDE transaction could not\nbe completed because the request timed out.");
            break;
        case 29:
            reason = tr("The DDE transaction failed.");
            break;
        case 30:
            reason = tr(
                "The DDE transaction could not\nbe completed because other DDE transactions\nwere "
                "being processed.");
            break;
        case 31:
            reason = tr("There is no application associated\nwith the given filename extension.");
            break;
        case 32:
            reason = tr("The specified dynamic-link library was not found.");
            break;
        default:
            reason = tr("Unknown Error (%1) occurred.").arg(code);
            break;
    }
    return tr("Unable to open hyperlink:") + QStringLiteral("\n\n") + reason;
}

void CLinkLabel::ShowOpenFailure(QWidget* parent, int code) {
    // The code is not tested for success, so call this only with 32 or less; 33 would be shown as
    // an unknown error.
    ShowMessage(parent, OpenFailureText(code), QMessageBox::Warning);
}
