// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/app_icon.h"

// The icons are compiled into the static library of the windows, whose resources must be
// registered by name before first use.
static void registerResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(tessaline);
        return true;
    }();
    (void)done;
}

QIcon ProgramIcon() {
    registerResources();
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/tessaline/icons/tessaline-%1.png").arg(size),
                     QSize(size, size));
    }
    return icon;
}
