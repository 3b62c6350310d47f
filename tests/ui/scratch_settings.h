// SPDX-License-Identifier: GPL-2.0-or-later
// Points the program's settings (QSettings, user scope) at a folder of its own for the life
// of the object, so that a test starts with nothing remembered and never touches the user's.
#pragma once

#include <QSettings>
#include <QString>

#include "support/temp_dir.h"

class ScratchSettings {
  public:
    ScratchSettings() { Point(); }
    ~ScratchSettings() { QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_outer); }
    // Where the settings of the program live meanwhile.
    QString Folder() const { return QString::fromStdString(m_dir.path().string()); }

  private:
    void Point() {
        m_outer = s_current;
        s_current = Folder();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, s_current);
    }
    testsupport::TempDir m_dir;
    QString m_outer;
    static inline QString s_current;
};
