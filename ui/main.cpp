// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop program.
#include "ui/convert_app.h"

int main(int argc, char** argv) {
    CConvertApp app(argc, argv);
    app.InitInstance();
    return app.ExitInstance();
}
