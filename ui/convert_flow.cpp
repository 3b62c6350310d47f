#include "ui/convert_flow.h"

#include <algorithm>

#include "list/picture_list.h"
#include "ui/render_dialog.h"
#include "ui/video_option_dialog.h"

void RunConvertNow(QWidget* mainWindow, CPictureList& list) {
    if (list.GetEntryCount() <= 0) return;

    CVideoOptionDialog options(mainWindow);
    options.SetPictureList(&list);
    ConversionSettings settings = options.GetSettings();
    const PictureEntry* first = list.GetEntry(0);
    settings.width = static_cast<unsigned>(std::max(first->nWidth, 0));
    settings.height = static_cast<unsigned>(std::max(first->nHeight, 0));
    options.SetSettings(settings);
    if (options.exec() != QDialog::Accepted) return;

    const ConversionSettings& chosen = options.GetSettings();
    CRenderDialog render(mainWindow);
    render.SetSettings(chosen.outputPath, static_cast<int>(chosen.width),
                       static_cast<int>(chosen.height), list,
                       static_cast<float>(RenderFrameRate(chosen.frameRateText)), chosen.type);
    render.exec();
}
