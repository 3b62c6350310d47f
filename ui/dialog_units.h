// SPDX-License-Identifier: GPL-2.0-or-later
// Dialog units: a window laid out in units of its font, a quarter of the average character
// width across and an eighth of the character height down, so that the arrangement keeps its
// proportions whatever font and scale the desktop uses.
#pragma once

#include <QFont>
#include <QRect>

class QWidget;

class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);

    // Pixels for a horizontal or vertical distance in dialog units, rounded to nearest.
    int x(int units) const;
    int y(int units) const;
    QRect rect(int x, int y, int width, int height) const;
    // Places `widget` at a rectangle given in dialog units.
    void place(QWidget* widget, int x, int y, int width, int height) const;

    int baseWidth() const { return m_baseWidth; }
    int baseHeight() const { return m_baseHeight; }

  private:
    int m_baseWidth = 0;   // average character width of the font
    int m_baseHeight = 0;  // character height of the font
};

// The dialogs' font: `family` at `points`, or the desktop's sans font where it is missing.
QFont DialogFont(const QString& family, int points);
