// SPDX-License-Identifier: GPL-2.0-or-later
// One QApplication for every widget test, on Qt's offscreen platform unless told otherwise,
// with the program's settings in a scratch folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "scratch_settings.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ScratchSettings settings;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
