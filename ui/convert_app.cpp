// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/convert_app.h"

#include <QFileInfo>
#include <QTimer>

#include "ui/app_icon.h"
#include "ui/main_dialog.h"
#include "ui/translations.h"
#include "video/video_source.h"

CConvertApp::CConvertApp(int& argc, char** argv) : QApplication(argc, argv) {}

CConvertApp::~CConvertApp() {
    // Shutdown runs in ExitInstance; this only makes sure nothing is left installed.
    if (GetAppVideoSourceCache() == m_pVideoSourceCache.get()) SetAppVideoSourceCache(nullptr);
}

bool CConvertApp::InitInstance() {
    setWindowIcon(ProgramIcon());
    setDesktopFileName(QStringLiteral("tessaline"));  // the installed menu entry and its icon
    InstallTranslations();  // the user's language where there is a translation
    // The video layer (FFmpeg) needs no start-up of its own: it is ready once linked, so the
    // cache comes first.
    m_pVideoSourceCache = std::make_unique<VideoSourceCache>();
    SetAppVideoSourceCache(m_pVideoSourceCache.get());

    // Files and folders named on the command line (as the desktop entry passes them), made
    // absolute so that the list shows where they are.
    QStringList paths;
    const QStringList args = arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (!args[i].isEmpty()) paths << QFileInfo(args[i]).absoluteFilePath();
    }
    {
        CMainDialog dialog;
        dialog.RestoreWindowState();
        if (!paths.isEmpty()) {
            // Added once the window shows, so that a long add shows its progress over it.
            QTimer::singleShot(0, &dialog, [&dialog, paths] { dialog.AddPaths(paths); });
        }
        dialog.exec();
    }  // the window and its picture list, with every thumbnail, are gone here
    return false;
}

int CConvertApp::ExitInstance() {
    SetAppVideoSourceCache(nullptr);
    m_pVideoSourceCache.reset();  // every open decoder released
    return 0;
}
