// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/about_dialog.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>

#include "ui/app_icon.h"
#include "ui/dialog_units.h"
#include "ui/link_label.h"
#include "ui/project_info.h"

// Builds a small window of fixed size from labels, two links, a read-only text box and an OK
// button, placed in units of the dialog's own font. The constructor does all the work through
// OnInitDialog, so the getters have their widgets and text as soon as the object exists. Each
// control is created with the dialog as its parent, which deletes it, so the member pointers are
// not freed here. The feature text comes from a static function that needs no dialog.
CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent) {
    OnInitDialog();
}

QString CAboutDialog::BuildFeatureText() {
    // Each line in the user's language, the line breaks kept out of the translated texts;
    // the name and version line is not translated.
    struct Line {
        const char* text;
        // The breaks that follow the text: a double one leaves a blank line after it, and the last
        // entry has none, so the box does not end in an empty line.
        const char* end;
    };
    static const Line kLines[] = {
        {nullptr, "\r\n\r\n"},
        {QT_TR_NOOP("Features:"), "\r\n"},
        {QT_TR_NOOP("Input image formats Bmp, gif, jpg, png, ico, tif, tiff, tga, pcx, wbmp, wmf, "
                    "emf;"),
         "\r\n"},
        {QT_TR_NOOP("Input vidoe formats avi, mpg, mov;"), "\r\n"},
        {QT_TR_NOOP("Output animation formats Avi, gif, swf;"), "\r\n"},
        {QT_TR_NOOP("Output image formats Jpg, gif, bmp, ico;"), "\r\n"},
        {QT_TR_NOOP("Output icon images are 256 colors automatically."), "\r\n\r\n"},
        {QT_TR_NOOP("You can use this program "), "\r\n"},
        {QT_TR_NOOP("Link sequences images to an animation file;"), "\r\n"},
        {QT_TR_NOOP("Batch convert and unify images format such as convert all format images to "
                    "256 colors icons;"),
         "\r\n"},
        {QT_TR_NOOP("Video format convert."), ""},
    };
    QString text;
    for (const Line& line : kLines) {
        // The table keeps only the source literals, so tr runs on every call and follows the
        // translation installed at that moment. A null text stands for the untranslated line.
        text += line.text ? tr(line.text) : QStringLiteral("Orchelon Lumetra Tessaline 1.10");
        text += QString::fromLatin1(line.end);
    }
    // Line breaks as this platform writes them.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

void CAboutDialog::OnInitDialog() {
    setWindowTitle(tr("About Lumetra Velmora"));
    setFont(DialogFont(QStringLiteral("Verdana"), 9));
    // The units are measured from the dialog's font, so the font must be set before this line;
    // otherwise every position below would follow another font.
    const DialogUnits du(font());
    // The bottom ten units hold the licence line, under the version and the OK button.
    setFixedSize(du.x(235), du.y(164));
    setWindowIcon(ProgramIcon());

    auto* icon = new QLabel(this);
    du.place(icon, 212, 7, 20, 20);
    // Twenty units across and twenty down need not give the same number of pixels. With a base of
    // 7 by 16 the label is 35 wide and 40 high, so the icon is drawn at 35 and stays square.
    const int side = std::min(icon->width(), icon->height());
    icon->setPixmap(ProgramIcon().pixmap(QSize(side, side), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* version = new QLabel(tr("Tessaline Version1.1"), this);
    version->setTextFormat(Qt::PlainText);
    du.place(version, 7, 139, 145, 8);

    auto* licence = new QLabel(tr(kLicenceLine), this);
    licence->setTextFormat(Qt::PlainText);
    du.place(licence, 7, 151, 221, 8);

    auto* ok = new QPushButton(tr("OK"), this);
    du.place(ok, 178, 133, 50, 14);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* description = new QLabel(
        tr("Convert or link many bmp, jpg, tga, gif, wmf, emf...pictures to Gif, Swf, Avi "
           "animation or unified format pictures sequences"),
        this);
    description->setTextFormat(Qt::PlainText);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    du.place(description, 7, 7, 200, 26);

    m_MailLink = new CLinkLabel(QString::fromLatin1(kContactAddress), this);
    du.place(m_MailLink, 7, 109, 104, 8);
    m_WebLink = new CLinkLabel(QString::fromLatin1(kWebPageAddress), this);
    du.place(m_WebLink, 7, 121, 80, 8);

    m_ctlFeatures = new QPlainTextEdit(this);
    du.place(m_ctlFeatures, 7, 37, 221, 68);
    m_ctlFeatures->setReadOnly(true);
    m_ctlFeatures->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_ctlFeatures->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    // Attaching the links runs once they have their place, as their controls are bound.
    m_MailLink->PreSubclassWindow();
    m_WebLink->PreSubclassWindow();

    m_strFeatures = BuildFeatureText();
    m_ctlFeatures->setPlainText(m_strFeatures);
    // Without this the focus could start in a link or the text box; on the button, the keyboard
    // closes the box at once.
    ok->setFocus();
}
