// SPDX-License-Identifier: GPL-2.0-or-later
// Plays files in the main window (offscreen, the real clock) for a while and prints how it
// kept up:
//   frames shown, and those the list's timing asks for in that time
//   late: shown more than 15 ms after their time; waited: not decoded by their time
//   the window's answer: the longest a 5 ms timer of the window's thread was held up
//
//   bench_preview SECONDS [asoutput] FILE...
// The options dialog's remembered settings decide the timing (a settings folder of its own
// is used when XDG_CONFIG_HOME points at one).
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/list_player.h"
#include "ui/main_dialog.h"
#include "video/video_source.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SECONDS [asoutput] FILE...\n", argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    int first = 2;
    const bool asOutput = std::string(argv[2]) == "asoutput";
    if (asOutput) ++first;
    QStringList files;
    for (int i = first; i < argc; ++i) files << QString::fromLocal8Bit(argv[i]);

    VideoSourceCache cache;
    SetAppVideoSourceCache(&cache);
    int exitCode = 0;
    {
        CMainDialog window;
        window.resize(900, 640);
        window.show();
        window.AddPaths(files);
        if (window.GetPictureList().GetEntryCount() == 0) {
            std::fprintf(stderr, "nothing to play\n");
            return 1;
        }
        window.GetListControl()->selectRow(0);
        CListPlayer* player = window.GetPlayer();
        player->AsOutputBox()->setChecked(asOutput);

        // The window's thread: how long a 5 ms timer waits beyond its time.
        QElapsedTimer clock;
        QElapsedTimer sinceTick;
        int64_t worstHold = 0;
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const int64_t hold = sinceTick.nsecsElapsed() / 1000 - 5000;
            if (std::getenv("BENCH_DEBUG") && hold > 10000)
                std::fprintf(stderr, "hold %.1f ms at %.3f s, shown %d late %d\n", hold / 1000.0,
                             clock.elapsed() / 1000.0, player->FramesShown(), player->LateFrames());
            worstHold = std::max<int64_t>(worstHold, hold);
            sinceTick.restart();
        });
        qint64 firstShown = -1;
        qint64 lastShown = 0;
        QObject::connect(player, &CListPlayer::frameShown, [&](int, qint64 at) {
            if (firstShown < 0) firstShown = at;
            lastShown = at;
        });
        player->Play(0);
        clock.start();
        sinceTick.start();
        heartbeat.start(5);
        // A loop of its own: the application's quit would close the window, which asks first.
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
        const int shown = player->FramesShown();
        const int late = player->LateFrames();
        const int waited = player->WaitedFrames();
        player->Pause();
        // The list's own rate, from the time between the first and the last frame shown.
        const double span = (lastShown - firstShown) / 1e9;
        std::printf(
            "played %.1f s: %d frames shown (%.2f a second), %d late, %d waited; "
            "the window's timer held up %.1f ms at most\n",
            clock.elapsed() / 1000.0, shown, span > 0 ? (shown - 1) / span : 0.0, late, waited,
            worstHold / 1000.0);
        exitCode = late == 0 && waited == 0 ? 0 : 3;
    }
    SetAppVideoSourceCache(nullptr);
    return exitCode;
}
