// SPDX-License-Identifier: GPL-2.0-or-later
// The window under a dark colour scheme, with the platform's style and with Fusion: the
// strip's slots take the palette's base colour, never a white of their own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <memory>

#include "fake_prompts.h"
#include "list/list_fixtures.h"
#include "ui/image_preview.h"
#include "ui/main_dialog.h"

namespace {

// Base (24, 26, 31) differs from every other colour set here, so a slot filled from another of
// these roles, Window for example, fails the comparison.
QPalette darkPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(37, 37, 38));
    dark.setColor(QPalette::WindowText, QColor(220, 220, 220));
    dark.setColor(QPalette::Base, QColor(24, 26, 31));
    dark.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
    dark.setColor(QPalette::Text, QColor(220, 220, 220));
    dark.setColor(QPalette::Button, QColor(50, 50, 52));
    dark.setColor(QPalette::ButtonText, QColor(220, 220, 220));
    dark.setColor(QPalette::Highlight, QColor(38, 79, 120));
    dark.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    dark.setColor(QPalette::PlaceholderText, QColor(140, 140, 140));
    return dark;
}

}  // namespace

TEST(DarkScheme, TheStripsSlotsTakeThePalettesBase) {
    listtest::TempDir dir;
    const std::string picture = dir.file("small.bmp");
    listtest::writeFile(picture, listtest::bmp24(12, 8));
    // Palette and style belong to the whole application, so both are noted here and put back at
    // the end for later tests in the process.
    const QPalette before = QApplication::palette();
    QStyle* const platform = QApplication::style();
    // The name is kept as a copy because setStyle deletes the style it replaces, after which the
    // pointer dangles.
    const QString platformName = platform->name();
    for (const char* styleName : {"", "Fusion"}) {
        SCOPED_TRACE(styleName);
        // A style set here stays for the following passes, so the pass under the platform's own
        // style has to come first.
        if (*styleName) QApplication::setStyle(QStyleFactory::create(styleName));
        QApplication::setPalette(darkPalette());
        {
            // Declared before the dialog and so destroyed after it; both are gone before the
            // palette is restored.
            FakePrompts prompts;
            CMainDialog dialog;
            dialog.show();
            dialog.AddPaths({QString::fromStdString(picture)});
            dialog.GetListControl()->selectRow(0);
            // rgb() and qRgb() carry alpha 255, so a matching pixel must also be opaque.
            const QRgb base = darkPalette().color(QPalette::Base).rgb();
            for (int offset = -2; offset <= 2; ++offset) {
                SCOPED_TRACE(offset);
                const CImagePreview* slot = dialog.GetPreview(offset);
                EXPECT_EQ(slot->Background().rgb(), base);
                const QImage& canvas = slot->Canvas();
                ASSERT_FALSE(canvas.isNull());
                // A corner: outside the 12 x 8 picture in the centre slot, empty elsewhere.
                EXPECT_EQ(canvas.pixel(0, 0), base);
                EXPECT_EQ(canvas.pixel(canvas.width() - 1, canvas.height() - 1), base);
            }
            // Shows that the centre corners were checked around a loaded picture, not in an empty
            // slot.
            EXPECT_TRUE(dialog.GetPreview(0)->HasImage());
            // A scheme changed while the window is open repaints the slots.
            QPalette light = darkPalette();
            light.setColor(QPalette::Base, QColor(250, 250, 240));
            QApplication::setPalette(light);
            // Delivers the pending change and paint events; a canvas not redrawn would still read
            // (24, 26, 31).
            QApplication::processEvents();
            EXPECT_EQ(dialog.GetPreview(-1)->Canvas().pixel(0, 0), qRgb(250, 250, 240));
            EXPECT_EQ(dialog.GetPreview(0)->Canvas().pixel(0, 0), qRgb(250, 250, 240));
        }
        QApplication::setPalette(before);
    }
    // Built anew from its name, since the first style object did not outlive the switch to Fusion.
    QApplication::setStyle(QStyleFactory::create(platformName));
}
