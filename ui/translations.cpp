// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>
#include <vector>

namespace {

// Loads translators for a locale, registers them with the application and owns them in one static
// list, since Qt keeps only raw pointers; removal unregisters them and empties the list.
std::vector<std::unique_ptr<QTranslator>>& installed() {
    static std::vector<std::unique_ptr<QTranslator>> translators;
    return translators;
}

}  // namespace

QString InstallTranslations(const QLocale& locale) {
    // Done before the load can fail, so a language without a translation also drops the previous
    // one.
    RemoveTranslations();
    // The program's own, compiled into it; English needs none.
    auto own = std::make_unique<QTranslator>();
    if (!own->load(locale, QStringLiteral("tessaline"), QStringLiteral("_"),
                   QStringLiteral(":/tessaline/translations")))
        return {};
    // Read now, because the move below leaves `own` null.
    const QString language = own->language();
    QCoreApplication::installTranslator(own.get());
    installed().push_back(std::move(own));
    // Qt's own, for the file dialogs, message box buttons and the like, where installed.
    auto qt = std::make_unique<QTranslator>();
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Qt asks the latest installed translator first, so this one comes before the program's
        // own.
        QCoreApplication::installTranslator(qt.get());
        installed().push_back(std::move(qt));
    }
    // A translation file that names no language falls back to the locale: "de_DE" gives "de".
    return language.isEmpty() ? locale.name().section(QLatin1Char('_'), 0, 0) : language;
}

void RemoveTranslations() {
    for (auto& translator : installed()) QCoreApplication::removeTranslator(translator.get());
    installed().clear();
}
