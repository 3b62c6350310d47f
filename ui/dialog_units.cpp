// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/dialog_units.h"

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>
#include <algorithm>

namespace {

// Rounds to nearest, halves away from zero: 6/4 gives 2 and -6/4 gives -2. The product is taken in
// 64 bits so it cannot overflow, and the denominator must be positive.
int mulDivRound(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average width of the Latin letters, rounded as the classic dialog managers do.
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The string has 52 letters, so this halves with rounding: 390 pixels give 15, then 8. At
    // least 1, so no distance collapses to zero for want of a base.
    m_baseWidth = std::max(1, (letters / 26 + 1) / 2);
    m_baseHeight = std::max(1, metrics.height());
}

int DialogUnits::x(int units) const {
    return mulDivRound(units, m_baseWidth, 4);
}

int DialogUnits::y(int units) const {
    return mulDivRound(units, m_baseHeight, 8);
}

// A width in pixels can depend on its position: at base width 7, one unit starting at 1 covers 2
// pixels, at 2 only 1. Adjoining rectangles thus meet without gap or overlap. QRect's second
// corner is inclusive, hence the -1.
QRect DialogUnits::rect(int left, int top, int width, int height) const {
    // Each edge is converted on its own, as the dialog managers map a rectangle.
    return QRect(QPoint(x(left), y(top)), QPoint(x(left + width) - 1, y(top + height) - 1));
}

void DialogUnits::place(QWidget* widget, int left, int top, int width, int height) const {
    widget->setGeometry(rect(left, top, width, height));
}

QFont DialogFont(const QString& family, int points) {
    QFont font = QApplication::font();
    const QString desktop = font.family();
    font.setFamilies({family, desktop});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(points);
    return font;
}
