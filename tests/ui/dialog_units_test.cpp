// SPDX-License-Identifier: GPL-2.0-or-later
// Dialog units: a quarter of the font's average letter width across, an eighth of its height
// down, each edge of a rectangle converted on its own.
#include "ui/dialog_units.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

TEST(DialogUnits, FollowTheFont) {
    for (const int points : {8, 9, 16}) {
        SCOPED_TRACE(points);
        const QFont font = DialogFont(QStringLiteral("Verdana"), points);
        const DialogUnits du(font);
        const QFontMetrics metrics(font);
        const int letters = metrics.horizontalAdvance(
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        EXPECT_EQ(du.baseWidth(), (letters / 26 + 1) / 2);
        EXPECT_EQ(du.baseHeight(), metrics.height());
        EXPECT_EQ(du.x(4), du.baseWidth());
        EXPECT_EQ(du.y(8), du.baseHeight());
        EXPECT_EQ(du.x(0), 0);
        // Rounded to nearest, and a rectangle's edges land where its neighbours' do.
        EXPECT_EQ(du.x(2), (du.baseWidth() * 2 + 2) / 4);
        const QRect left = du.rect(7, 205, 55, 14);
        const QRect right = du.rect(62, 205, 55, 14);
        EXPECT_EQ(left.right() + 1, right.left());
        EXPECT_EQ(du.rect(0, 0, 367, 273).size(), QSize(du.x(367), du.y(273)));
    }
    // Larger type, larger window: the arrangement keeps its proportions.
    EXPECT_LT(DialogUnits(DialogFont(QStringLiteral("Verdana"), 8)).x(367),
              DialogUnits(DialogFont(QStringLiteral("Verdana"), 16)).x(367));
}
