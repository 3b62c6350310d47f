// SPDX-License-Identifier: GPL-2.0-or-later
// The screenshots of the dark scheme and of the German window (docs/screenshots/), drawn
// offscreen; skipped unless TESSALINE_SCREENSHOTS names the folder to write them to
// (scripts/screenshots.sh sets it).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <cstdlib>

#include "fake_prompts.h"
#include "list/list_fixtures.h"
#include "ui/main_dialog.h"
#include "ui/translations.h"
#include "ui/video_option_dialog.h"

namespace {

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
    dark.setColor(QPalette::Light, QColor(70, 70, 72));
    dark.setColor(QPalette::Mid, QColor(45, 45, 47));
    dark.setColor(QPalette::Dark, QColor(20, 20, 20));
    return dark;
}

void shoot(const QString& folder, const QString& name, bool dark) {
    listtest::TempDir dir;
    QStringList paths;
    for (int i = 0; i < 6; ++i) {
        const std::string path = dir.file("picture" + std::to_string(i) + ".bmp");
        listtest::writeFile(path, listtest::bmp24(96 + 8 * i, 72));
        paths << QString::fromStdString(path);
    }
    FakePrompts prompts;
    CMainDialog window;
    window.resize(900, 640);
    window.show();
    window.AddPaths(paths);
    window.GetListControl()->selectRow(2);
    QApplication::processEvents();
    ASSERT_TRUE(window.grab().save(folder + "/" + name + ".png"));
    CVideoOptionDialog options;
    options.show();
    QApplication::processEvents();
    ASSERT_TRUE(options.grab().save(folder + "/" + name + "-options.png"));
    (void)dark;
}

}  // namespace

TEST(Screenshots, DarkSchemeAndGerman) {
    const char* folder = std::getenv("TESSALINE_SCREENSHOTS");
    if (!folder || !*folder) GTEST_SKIP() << "TESSALINE_SCREENSHOTS is not set";
    QDir().mkpath(QString::fromLocal8Bit(folder));
    const QString out = QString::fromLocal8Bit(folder);
    QStyle* const platform = QApplication::style();
    const QString platformName = platform->name();
    const QPalette before = QApplication::palette();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(darkPalette());
    shoot(out, QStringLiteral("dark-scheme"), true);
    QApplication::setPalette(before);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    InstallTranslations(QLocale(QLocale::German, QLocale::Germany));
    shoot(out, QStringLiteral("german"), false);
    RemoveTranslations();
    QApplication::setStyle(QStyleFactory::create(platformName));
}
