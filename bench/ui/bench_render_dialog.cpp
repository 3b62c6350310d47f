// Renders one list three ways and prints the wall time of each:
//   dialog  the desktop's render dialog (offscreen), from exec() to its return
//   engine  the command line's loop over the same engine, in this process
// The command line program itself is timed by run.sh on the same files.
//
//   bench_render_dialog TYPE WIDTH HEIGHT OUTPUT_DIR FILE...
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s TYPE WIDTH HEIGHT OUTPUT_DIR FILE...\n", argv[0]);
        return 2;
    }
    const std::optional<OutputType> type = OutputTypeFromName(argv[1]);
    if (!type) return 2;
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    const std::string outDir = argv[4];
    const std::string name = std::string("/out") + OutputTypeExtension(*type);

    VideoSourceCache cache;
    SetAppVideoSourceCache(&cache);
    QuietPrompts prompts;
    SetPrompts(&prompts);
    {
        CPictureList list;
        for (int i = 5; i < argc; ++i) list.AddFileWithoutDecoding(argv[i]);

        QElapsedTimer clock;
        {
            CRenderDialog dialog;
            dialog.SetSettings(outDir + "/dialog" + name, width, height, list, 15.0f, *type);
            clock.start();
            dialog.exec();
        }
        const double dialogSeconds = clock.nsecsElapsed() / 1e9;

        clock.start();
        {
            RenderEngine engine;
            engine.SetSettings(outDir + "/engine" + name, width, height, list, 15.0f, *type);
            const AviCompressorChooser chooser = [](std::string& codec) {
                codec = "uncompressed";
                return true;
            };
            if (engine.Begin(chooser).ok) {
                while (!engine.IsComplete()) engine.Step();
                engine.Finish();
            }
        }
        const double engineSeconds = clock.nsecsElapsed() / 1e9;
        std::printf("dialog %.3f\nengine %.3f\n", dialogSeconds, engineSeconds);
    }
    SetPrompts(nullptr);
    SetAppVideoSourceCache(nullptr);
    return 0;
}
