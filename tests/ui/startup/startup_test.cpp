// SPDX-License-Identifier: GPL-2.0-or-later
// The program's start-up and shutdown, run through the real application object: the cache is
// there before the window, the files named on the command line are added, and the window with
// its list is gone before the cache is released.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTableView>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "list/list_fixtures.h"
#include "support/patience.h"
#include "ui/convert_app.h"
#include "ui/main_dialog.h"
#include "video/video_source.h"

namespace {

CConvertApp* g_app = nullptr;
std::string g_folder;

int mainDialogs() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<CMainDialog*>(w)) ++count;
    return count;
}

}  // namespace

TEST(Startup, CacheOutlivesTheWindowAndItsList) {
    ASSERT_NE(g_app, nullptr);
    EXPECT_EQ(GetAppVideoSourceCache(), nullptr);
    EXPECT_EQ(mainDialogs(), 0);

    struct Seen {
        bool ran = false;
        VideoSourceCache* cache = nullptr;
        QString title;
        int rows = 0;
    } seen;
    // Once the window runs and has taken the command line's files (read on worker threads),
    // look and close it.
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&poll, &QTimer::timeout, [&seen, &waited] {
        auto* dialog = qobject_cast<CMainDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        seen.rows = dialog->GetListControl()->model()->rowCount();
        if (seen.rows < 3 && waited.elapsed() < testsupport::kPatienceMs) return;
        seen.ran = true;
        seen.cache = GetAppVideoSourceCache();
        seen.title = dialog->windowTitle();
        // Closed as the user's "Yes, throw the list away" would.
        dialog->done(QDialog::Rejected);
    });
    poll.start(10);
    EXPECT_FALSE(g_app->InitInstance());
    ASSERT_TRUE(seen.ran);
    EXPECT_NE(seen.cache, nullptr);
    EXPECT_EQ(seen.cache, g_app->GetVideoSourceCache());
    EXPECT_EQ(seen.title,
              QStringLiteral("Lumetra Quorvane--Convert pictures to animation file 1.1"));
    EXPECT_EQ(seen.rows, 3);  // p.bmp, then the folder's two pictures

    // The window and its list are gone; the cache is still there until shutdown.
    EXPECT_EQ(mainDialogs(), 0);
    EXPECT_EQ(GetAppVideoSourceCache(), seen.cache);
    EXPECT_EQ(g_app->ExitInstance(), 0);
    EXPECT_EQ(GetAppVideoSourceCache(), nullptr);
    EXPECT_EQ(g_app->GetVideoSourceCache(), nullptr);
}

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    // The program's command line: a picture and a folder of two.
    listtest::TempDir dir;
    std::filesystem::create_directories(dir / "folder");
    listtest::writeFile(dir.file("p.bmp"), listtest::bmp24(5, 3));
    listtest::writeFile((dir / "folder" / "b2.bmp").string(), listtest::bmp24(1, 1));
    listtest::writeFile((dir / "folder" / "a.txt").string(), std::string("skip"));
    listtest::writeFile((dir / "folder" / "b10.bmp").string(), listtest::bmp24(3, 1));
    std::string program = argv[0];
    std::string picture = dir.file("p.bmp");
    std::string folder = (dir / "folder").string();
    char* args[] = {program.data(), picture.data(), folder.data(), nullptr};
    int count = 3;
    CConvertApp app(count, args);
    g_app = &app;
    return RUN_ALL_TESTS();
}
