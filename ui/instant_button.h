// SPDX-License-Identifier: GPL-2.0-or-later
// A push button whose Alt key clicks it at once, every press: the toolkit's own answer to a
// mnemonic is a click shown for a moment, and presses during that moment are lost.
#pragma once

#include <QEvent>
#include <QPushButton>
#include <QShortcutEvent>

class CInstantButton : public QPushButton {
  public:
    using QPushButton::QPushButton;

  protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::Shortcut && isEnabled() &&
            !static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
            click();
            return true;
        }
        return QPushButton::event(event);
    }
};
