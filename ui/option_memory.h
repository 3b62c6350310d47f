// SPDX-License-Identifier: GPL-2.0-or-later
// What the options dialog, the compressor chooser and the main window remember between runs
// of the program (QSettings): the last type, rate, frame size, output folder, quality and
// compression; each type's own options (its quality, the GIF's colours) and its last output;
// the window's place, size and maximised state.
#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>

#include "convert/conversion_settings.h"
#include "ui/prompts.h"

struct OptionMemory {
    std::optional<OutputType> type;
    QString frameRateText;      // empty: never set
    bool sourceTiming = false;  // "As the sources" was ticked
    // The frame size chosen last, and the size of the first picture it was chosen for: the
    // size comes back for a first picture of that size.
    unsigned width = 0;
    unsigned height = 0;
    unsigned pictureWidth = 0;
    unsigned pictureHeight = 0;
    QString folder;     // where the last output went
    int quality = -1;   // the last type's quality (0..100); -1: never set, or a type without one
    int gifLossy = -1;  // the GIF's loss when the last type was the GIF (0..200); -1: none kept
    CompressorChoice compressor;
    // Each type's own options, as last chosen with that type.
    struct TypeOptions {
        QString output;    // the output as accepted; empty: never set
        int quality = -1;  // -1: never set, or a type without one
        std::optional<GifColors> gifColors;
        int gifLossy = -1;  // -1: never set
        // The resize and the fit, as the command line names them; empty: never set.
        QString scale;
        QString fit;
        QString background;  // as --background takes it; empty: the type's own
    };
    std::map<OutputType, TypeOptions> types;
};

OptionMemory LoadOptionMemory();
// Keeps the options of an accepted options dialog, for a first picture of the given size.
void RememberOptions(const ConversionSettings& settings, unsigned pictureWidth,
                     unsigned pictureHeight);
void RememberCompressor(const CompressorChoice& choice);

// The folder files were last added from ("Add Pictures", "Add Dir"); empty when none.
QString LastAddFolder();
void RememberAddFolder(const QString& folder);

// The settings the options dialog opens with for a first picture of width x height: the
// remembered type, rate, folder and quality; the remembered size for a picture of the same size,
// else the picture's own size brought within the type's limit keeping its shape.
ConversionSettings PresetSettings(const OptionMemory& memory, unsigned pictureWidth,
                                  unsigned pictureHeight);
// The output path the dialog shows for `type`: that type's last output, else the folder the
// last output went into (with a slash at the end), else nothing.
std::string PresetOutputPath(const OptionMemory& memory, OutputType type);

// The main window's geometry as QWidget::saveGeometry makes it; empty when none.
QByteArray LastWindowGeometry();
void RememberWindowGeometry(const QByteArray& geometry);
