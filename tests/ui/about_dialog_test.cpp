// SPDX-License-Identifier: GPL-2.0-or-later
// The about box and its hyperlinks: texts, colours, underline modes, sizing and failures.
#include "ui/about_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>

#include "fake_prompts.h"
#include "support/temp_dir.h"
#include "ui/link_label.h"

namespace {

// How many pixels of the painted label are in `colour`.
int countPixels(QWidget& widget, QRgb colour) {
    // grab() paints the widget into a pixmap, so the count needs no look at the real screen. The
    // fixed format gives pixel() one layout on every platform.
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    // The mask drops the alpha byte, so 0xFF0000EE and 0x000000EE count as the same colour. Only
    // exact matches count: pixels blended at the edges of smoothed glyphs are left out, which is
    // why the callers ask for more than zero or for none, not for a set number.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) ++count;
    return count;
}

}  // namespace

TEST(AboutDialog, TextsAndLinks) {
    CAboutDialog about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Lumetra Velmora"));
    // Compared whole and exactly, down to the space before the line break after "program", so a
    // change to the dialog's wording has to be made here as well.
    const QString expected = QStringLiteral(
        "Orchelon Lumetra Tessaline 1.10\n\nFeatures:\n"
        "Input image formats Bmp, gif, jpg, png, ico, tif, tiff, tga, pcx, wbmp, wmf, emf;\n"
        "Input vidoe formats avi, mpg, mov;\nOutput animation formats Avi, gif, swf;\n"
        "Output image formats Jpg, gif, bmp, ico;\n"
        "Output icon images are 256 colors automatically.\n\nYou can use this program \n"
        "Link sequences images to an animation file;\n"
        "Batch convert and unify images format such as convert all format images to 256 colors "
        "icons;\nVideo format convert.");
    EXPECT_EQ(about.GetFeatureText(), expected);
    EXPECT_EQ(about.GetFeatureBox()->toPlainText(), expected);
    EXPECT_TRUE(about.GetFeatureBox()->isReadOnly());
    QStringList labels;
    for (const QLabel* label : about.findChildren<QLabel*>()) labels << label->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("Tessaline Version1.1")));
    // The program's icon, drawn from the program's own resources.
    int icons = 0;
    // The icon's label is found by its having a pixmap, as text labels return a null one.
    for (const QLabel* label : about.findChildren<QLabel*>()) {
        const QPixmap pixmap = label->pixmap();
        if (pixmap.isNull()) continue;
        ++icons;
        // The icon is a square that fills the shorter side of its label: a label of 48 by 32 would
        // need a pixmap 32 wide.
        EXPECT_EQ(pixmap.width(), std::min(label->width(), label->height()));
        const QImage image = pixmap.toImage();
        // A pixmap of the right size can still be blank, so the centre pixel must not be fully
        // transparent.
        EXPECT_NE(image.pixelColor(image.width() / 2, image.height() / 2).alpha(), 0);
    }
    EXPECT_EQ(icons, 1);
    EXPECT_FALSE(about.windowIcon().isNull());
    EXPECT_TRUE(labels.contains(QStringLiteral(
        "Convert or link many bmp, jpg, tga, gif, wmf, emf...pictures to Gif, Swf, Avi animation "
        "or unified format pictures sequences")));
    const struct {
        CLinkLabel* link;
        const char* url;
    } links[] = {{about.GetMailLink(), "mailto:tessaline@example.org"},
                 {about.GetWebLink(), "https://tessaline.example.org/"}};
    // Nothing sets a separate caption here, so the address has to turn up in the text, the target
    // and the tooltip alike.
    for (const auto& l : links) {
        SCOPED_TRACE(l.url);
        EXPECT_EQ(l.link->text(), QString::fromLatin1(l.url));
        EXPECT_EQ(l.link->GetURL(), QString::fromLatin1(l.url));
        EXPECT_EQ(l.link->toolTip(), QString::fromLatin1(l.url));
        EXPECT_EQ(l.link->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(l.link->TextColour(), QColor(0, 0, 238));
        // Fitted to its text.
        EXPECT_EQ(l.link->width(), QFontMetrics(l.link->font()).horizontalAdvance(l.link->text()));
    }
}

// The licence line is whole and readable: inside the box, clear of every other control, and
// its text not cut off at the desktop's font.
TEST(AboutDialog, LicenceLineFitsUnderTheRest) {
    CAboutDialog about;
    about.show();
    // Delivers the events that show() left waiting, so that the geometry read below is the one the
    // shown dialog has.
    QApplication::processEvents();
    QLabel* licence = nullptr;
    for (QLabel* label : about.findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("Licence: GNU GPL version 2 or later")) licence = label;
    }
    // Stops here when no label has the text, as the lines below dereference the pointer.
    ASSERT_NE(licence, nullptr);
    EXPECT_GE(licence->width(), licence->fontMetrics().horizontalAdvance(licence->text()));
    EXPECT_GE(licence->height(), licence->fontMetrics().height());
    const QRect box = about.rect();
    // Direct children only: their geometry() is in the dialog's own coordinates, the same as
    // rect(). A deeper widget's would be relative to its own parent and could not be compared with
    // either rectangle.
    for (const QWidget* child : about.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        SCOPED_TRACE(child->metaObject()->className());
        EXPECT_TRUE(box.contains(child->geometry()));
        // The line's rectangle meets itself, so it is left out of the overlap check but not of the
        // check against the box.
        if (child != licence) {
            EXPECT_FALSE(child->geometry().intersects(licence->geometry()));
        }
    }
}

// The three labels are a target without text, a text without target, and both. Whichever is
// missing is taken from the other by the time PreSubclassWindow() has run, and a text that was
// given is never replaced by the address.
TEST(LinkLabel, TargetAndTextFillEachOther) {
    CLinkLabel withUrl;
    withUrl.SetURL(QStringLiteral("https://example.org/a"));
    withUrl.PreSubclassWindow();
    EXPECT_EQ(withUrl.text(), QStringLiteral("https://example.org/a"));
    CLinkLabel withText(QStringLiteral("https://example.org/b"));
    withText.PreSubclassWindow();
    EXPECT_EQ(withText.GetURL(), QStringLiteral("https://example.org/b"));
    CLinkLabel both(QStringLiteral("Our page"));
    both.SetURL(QStringLiteral("https://example.org/c"));
    both.PreSubclassWindow();
    EXPECT_EQ(both.text(), QStringLiteral("Our page"));
    EXPECT_EQ(both.toolTip(), QStringLiteral("https://example.org/c"));
}

TEST(LinkLabel, FitsItsPlaceToItsText) {
    QWidget parent;
    parent.resize(400, 200);
    const QString text = QStringLiteral("mailto:someone@example.org");
    struct Case {
        Qt::Alignment alignment;
        bool frame;
    };
    // The cases cover the branches of the expected rectangle below: each horizontal alignment with
    // the top edge kept, then vertical centring, and one frame to show that the border is counted.
    const Case cases[] = {
        {Qt::AlignLeft | Qt::AlignTop, false},     {Qt::AlignLeft | Qt::AlignTop, true},
        {Qt::AlignHCenter | Qt::AlignTop, false},  {Qt::AlignRight | Qt::AlignTop, false},
        {Qt::AlignLeft | Qt::AlignVCenter, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.alignment) << (c.frame ? " framed" : ""));
        // A new label for each case, since PreSubclassWindow() changes the geometry that the next
        // case would start from.
        CLinkLabel link(text, &parent);
        link.setAlignment(c.alignment);
        if (c.frame) link.setFrameStyle(QFrame::Box | QFrame::Plain);
        const QRect before(20, 30, 300, 41);
        link.setGeometry(before);
        link.PreSubclassWindow();
        // The expected size is measured with an underlined copy of the label's font, not with the
        // font as it stands.
        QFont underlined = link.font();
        underlined.setUnderline(true);
        const QFontMetrics metrics(underlined);
        // A plain box frame is one pixel thick by default, so it adds two to the width and two to
        // the height.
        const int border = c.frame ? 2 : 0;
        const int nw = metrics.horizontalAdvance(text) + border;
        const int nh = metrics.height() + border;
        QRect expected;
        if (c.alignment & Qt::AlignHCenter) {
            // The halving rounds down and the same inset is taken off both sides, so an odd
            // remainder stays in the width. With nw = 175, inward is (300 - 175) / 2 = 62, the
            // left edge 20 + 62 = 82 and the width 300 - 124 = 176, one more than the text needs.
            const int inward = (before.width() - nw) / 2;
            expected.setLeft(before.left() + inward);
            expected.setWidth(before.width() - 2 * inward);
        } else if (c.alignment & Qt::AlignRight) {
            // The right edge stays where it was: with nw = 175 the left edge is 20 + 300 - 175 =
            // 145. The left edge is set before the width, because QRect::setLeft() keeps the right
            // edge and would change a width set earlier.
            expected.setLeft(before.left() + before.width() - nw);
            expected.setWidth(nw);
        } else {
            expected.setLeft(before.left());
            expected.setWidth(nw);
        }
        if (c.alignment & Qt::AlignVCenter) {
            // The same rounding downwards: with nh = 18, inward is (41 - 18) / 2 = 11, the top 30
            // + 11 = 41 and the height 41 - 22 = 19.
            const int inward = (before.height() - nh) / 2;
            expected.setTop(before.top() + inward);
            expected.setHeight(before.height() - 2 * inward);
        } else {
            expected.setTop(before.top());
            expected.setHeight(nh);
        }
        EXPECT_EQ(link.geometry(), expected);
    }
    // Auto-size off: the place stays.
    CLinkLabel fixed(text, &parent);
    // Has to come before PreSubclassWindow(), after which the other labels in this test are
    // already fitted.
    fixed.SetAutoSize(false);
    fixed.setGeometry(5, 5, 300, 40);
    fixed.PreSubclassWindow();
    EXPECT_EQ(fixed.geometry(), QRect(5, 5, 300, 40));
}

TEST(LinkLabel, HoverColourAndUnderlineByMode) {
    // Mode -1 underlines only under the mouse, 1 in both states and 0 in neither.
    const struct {
        int mode;
        bool underlinedIdle;
        bool underlinedHover;
    } cases[] = {{-1, false, true}, {1, true, true}, {0, false, false}};
    QWidget parent;
    parent.resize(300, 60);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        CLinkLabel link(QStringLiteral("https://example.org/"), &parent);
        link.setGeometry(10, 10, 200, 20);
        link.PreSubclassWindow();
        link.SetUnderlineMode(c.mode);
        parent.show();
        EXPECT_EQ(link.font().underline(), c.underlinedIdle);
        EXPECT_GT(countPixels(link, CLinkLabel::kLinkColour), 0);
        EXPECT_EQ(countPixels(link, CLinkLabel::kHoverColour), 0);

        // The mouse arrives: red (and underlined for -1) at once, and the poll starts.
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), link.mapToGlobal(QPointF(5, 5)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // sendEvent() calls the label's handler before it returns, so the hover state can be
        // checked on the next line without running the event loop.
        QApplication::sendEvent(&link, &move);
        EXPECT_TRUE(link.IsHovering());
        EXPECT_TRUE(link.IsHoverTimerActive());
        EXPECT_EQ(link.TextColour(), QColor(255, 0, 0));
        EXPECT_EQ(link.font().underline(), c.underlinedHover);
        EXPECT_GT(countPixels(link, CLinkLabel::kHoverColour), 0);

        // The poll finds the cursor still inside: nothing changes; outside: all restored.
        link.HoverCheck(link.mapToGlobal(QPoint(2, 2)));
        EXPECT_TRUE(link.IsHovering());
        // The poll is called by hand with a made-up global position, so neither the timer nor the
        // real cursor decides the result. An x of -5 is left of the label however wide the font
        // makes it.
        link.HoverCheck(link.mapToGlobal(QPoint(-5, 50)));
        EXPECT_FALSE(link.IsHovering());
        EXPECT_FALSE(link.IsHoverTimerActive());
        EXPECT_EQ(link.font().underline(), c.underlinedIdle);
        EXPECT_EQ(countPixels(link, CLinkLabel::kHoverColour), 0);
        EXPECT_GT(countPixels(link, CLinkLabel::kLinkColour), 0);
    }
}

TEST(LinkLabel, ClickOpensTheTargetOrSaysWhyNot) {
    FakePrompts prompts;
    QWidget parent;
    CLinkLabel link(QStringLiteral("mailto:tessaline@example.org"), &parent);
    link.setGeometry(0, 0, 200, 20);
    link.PreSubclassWindow();
    parent.show();

    // The fake refuses the first click and accepts the second, so one label goes through failure
    // and then success.
    prompts.openSucceeds = false;
    QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(3, 3));
    // The attempt is recorded even though it fails, which shows that the target did reach the
    // opener.
    ASSERT_EQ(prompts.openedUrls.size(), 1u);
    EXPECT_EQ(prompts.openedUrls[0], QUrl(QStringLiteral("mailto:tessaline@example.org")));
    EXPECT_EQ(prompts.beeps, 1);
    ASSERT_EQ(prompts.messages.size(), 1);
    // The reason shown is the one that FailureTexts below lists for code 31.
    EXPECT_EQ(prompts.messages[0],
              QStringLiteral("Unable to open hyperlink:\n\nThere is no application associated\n"
                             "with the given filename extension."));
    EXPECT_EQ(prompts.icons[0], QMessageBox::Warning);
    // A failed opening must not mark the link as visited, so it keeps the colour of an unused one.
    EXPECT_FALSE(link.IsVisited());
    EXPECT_EQ(link.TextColour(), QColor(0, 0, 238));

    prompts.openSucceeds = true;
    QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(link.IsVisited());
    EXPECT_FALSE(link.IsHovering());
    EXPECT_EQ(link.TextColour(), QColor(85, 26, 139));
    EXPECT_GT(countPixels(link, CLinkLabel::kVisitedColour), 0);
    // Still the one beep from the failed click: a successful opening makes no sound.
    EXPECT_EQ(prompts.beeps, 1);

    // A local target that is missing never reaches the desktop.
    testsupport::TempDir dir;
    // The code tells what is missing: 2 when the folder exists but the file does not, 3 when the
    // folder itself is not there.
    const struct {
        std::string target;
        int code;
    } local[] = {{dir.file("missing.html"), 2}, {dir.file("no/such/folder/a.html"), 3}};
    for (const auto& l : local) {
        SCOPED_TRACE(l.target);
        EXPECT_EQ(CLinkLabel::OpenUrl(QString::fromStdString(l.target)), l.code);
    }
    // The two entries are the two clicks above, so neither local target was added.
    EXPECT_EQ(prompts.openedUrls.size(), 2u);
}

TEST(LinkLabel, FailureTexts) {
    // The last three codes have no text of their own: one in a gap between known codes, a negative
    // one, and 1. They get the general message with the number written into it.
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {0, "The operating system is out\nof memory or resources."},
        {2, "The specified file was not found."},
        {3, "The specified path was not found."},
        {5, "The operating system denied\naccess to the specified file."},
        {8, "There was not enough memory to complete the operation."},
        {11, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
        {26, "A sharing violation occurred. "},
        {27, "The filename association is\nincomplete or invalid."},
        {28, "The DDE transaction could not\nbe completed because the request timed out."},
        {29, "The DDE transaction failed."},
        {30,
         "The DDE transaction could not\nbe completed because other DDE transactions\nwere "
         "being processed."},
        {31, "There is no application associated\nwith the given filename extension."},
        {32, "The specified dynamic-link library was not found."},
        {4, "Unknown Error (4) occurred."},
        {-7, "Unknown Error (-7) occurred."},
        {1, "Unknown Error (1) occurred."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Each reason follows the same first line and an empty one, and is compared exactly,
        // including the space that ends the text for 26.
        EXPECT_EQ(CLinkLabel::OpenFailureText(c.code),
                  QStringLiteral("Unable to open hyperlink:\n\n") + QString::fromLatin1(c.text));
    }
}
