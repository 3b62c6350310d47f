// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/convert_flow.h"

#include <algorithm>

#include "list/picture_list.h"
#include "ui/option_memory.h"
#include "ui/render_dialog.h"
#include "ui/video_option_dialog.h"

void RunConvertNow(QWidget* mainWindow, CPictureList& list) {
    if (list.GetEntryCount() <= 0) return;

    CVideoOptionDialog options(mainWindow);
    options.SetPictureList(&list);
    // The last run's type, rate and folder; the frame size from the first picture, or the
    // last one chosen for a first picture of that size.
    const PictureEntry* first = list.GetEntry(0);
    const unsigned pictureWidth = static_cast<unsigned>(std::max(first->nWidth, 0));
    const unsigned pictureHeight = static_cast<unsigned>(std::max(first->nHeight, 0));
    const OptionMemory memory = LoadOptionMemory();
    options.SetSettings(PresetSettings(memory, pictureWidth, pictureHeight));
    options.SetTypeMemory(memory);
    options.SetPictureShape(pictureWidth, pictureHeight);
    if (options.exec() != QDialog::Accepted) return;

    const ConversionSettings& chosen = options.GetSettings();
    RememberOptions(chosen, pictureWidth, pictureHeight);
    RenderChosen(mainWindow, list, chosen);
}

void RenderChosen(QWidget* parent, CPictureList& list, const ConversionSettings& chosen) {
    CRenderDialog render(parent);
    render.SetConversion(chosen, list);
    render.exec();
}
