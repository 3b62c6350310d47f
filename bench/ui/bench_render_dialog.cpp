// SPDX-License-Identifier: GPL-2.0-or-later
// Renders one list one way and prints its wall time and processor time in seconds:
//   dialog  the desktop's render dialog (offscreen), from exec() to its return
//   engine  the command line's loop over the same engine, in this process
// The command line program itself is timed by run.sh on the same files.
//
//   bench_render_dialog dialog|engine TYPE WIDTH HEIGHT OUTPUT FILE...
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "convert/render_engine.h"
#include "list/picture_list.h"
#include "ui/prompts.h"
#include "ui/render_dialog.h"
#include "video/video_source.h"

namespace {

// Answers nothing is asked of a finished render, and opens nothing.
class QuietPrompts : public Prompts {
  public:
    QMessageBox::StandardButton Message(QWidget*, QMessageBox::Icon, const QString&,
                                        const QString& text, QMessageBox::StandardButtons,
                                        QMessageBox::StandardButton defaultButton) override {
        std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
        return defaultButton;
    }
    bool ChooseCompressor(QWidget*, CompressorChoice& choice) override {
        choice = {"uncompressed", -1, -1};
        return true;
    }
    bool OpenOutput(const QString&) override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s dialog|engine TYPE WIDTH HEIGHT OUTPUT FILE...\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::optional<OutputType> type = OutputTypeFromName(argv[2]);
    if (!type || (mode != "dialog" && mode != "engine")) return 2;
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    const std::string output = argv[5];

    VideoSourceCache cache;
    SetAppVideoSourceCache(&cache);
    QuietPrompts prompts;
    SetPrompts(&prompts);
    {
        // As the command line fills its list: single pictures are decoded by the render only.
        CPictureList list;
        for (int i = 6; i < argc; ++i) list.AddFileWithoutDecoding(argv[i]);

        QElapsedTimer clock;
        clock.start();
        const std::clock_t cpuStart = std::clock();
        if (mode == "dialog") {
            CRenderDialog dialog;
            dialog.SetSettings(output, width, height, list, 15.0f, *type);
            dialog.exec();
        } else {
            RenderEngine engine;
            engine.SetSettings(output, width, height, list, 15.0f, *type);
            const AviCompressorChooser chooser = [](std::string& codec) {
                codec = "uncompressed";
                return true;
            };
            if (engine.Begin(chooser).ok()) {
                while (!engine.IsComplete()) engine.Step();
                engine.Finish();
            }
        }
        // Wall time, then processor time (all threads), in seconds.
        std::printf("%.3f %.3f\n", clock.nsecsElapsed() / 1e9,
                    static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC);
    }
    SetPrompts(nullptr);
    SetAppVideoSourceCache(nullptr);
    return 0;
}
