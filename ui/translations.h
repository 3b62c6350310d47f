// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop program in the user's language: its own texts (English is the source, German
// is shipped) and Qt's for its standard dialogs and buttons. The command line stays English.
#pragma once

#include <QLocale>
#include <QString>

// Installs the translations for `locale` (the system's by default) in the application; a
// language without a translation leaves the English texts. Returns the language installed
// ("de"), empty when none. A second call replaces what the first installed.
QString InstallTranslations(const QLocale& locale = QLocale::system());
// Takes every translation installed here away again: the English texts.
void RemoveTranslations();
