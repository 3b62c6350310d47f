// SPDX-License-Identifier: GPL-2.0-or-later
// Shows one of the conversion dialogs, as a user meets it, for the pictures in
// docs/screenshots (taken under Xvfb):
//   show_dialogs options|chooser|render [PICTURE...]
// "render" renders the pictures to a GIF in a temporary folder and holds still for a while
// half-way through.
#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>
#include <string>

#include "list/picture_list.h"
#include "ui/compressor_chooser.h"
#include "ui/render_dialog.h"
#include "ui/video_option_dialog.h"
#include "video/video_source.h"

namespace {
class QuietPrompts : public Prompts {
  public:
    bool OpenOutput(const QString&) override { return true; }
};
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Tessaline"));
    const std::string what = argc > 1 ? argv[1] : "options";
    if (what == "options") {
        CVideoOptionDialog dialog;
        ConversionSettings settings;
        settings.type = OutputType::Gif;
        settings.width = 320;
        settings.height = 240;
        settings.outputPath = "/home/user/Pictures/holiday.gif";
        dialog.SetSettings(settings);
        return dialog.exec();
    }
    if (what == "chooser") {
        CCompressorChooser chooser(AvailableAviCodecs());
        chooser.SetChoice({"mjpeg", 80, -1});
        return chooser.exec();
    }
    VideoSourceCache cache;
    SetAppVideoSourceCache(&cache);
    QuietPrompts prompts;
    SetPrompts(&prompts);
    CPictureList list;
    for (int i = 2; i < argc; ++i) list.AddFileWithoutDecoding(argv[i]);
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / "tessaline-show-dialogs.gif";
    CRenderDialog dialog;
    dialog.SetSettings(out.string(), 320, 240, list, 15.0f, OutputType::Gif);
    QObject::connect(&dialog, &CRenderDialog::frameRendered, [&](int entry, int) {
        if (entry != list.GetEntryCount() / 2) return;
        QEventLoop hold;
        QTimer::singleShot(20000, &hold, &QEventLoop::quit);
        hold.exec();
    });
    dialog.exec();
    std::filesystem::remove(out);
    SetPrompts(nullptr);
    SetAppVideoSourceCache(nullptr);
    return 0;
}
