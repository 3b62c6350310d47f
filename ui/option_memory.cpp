// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/option_memory.h"

#include <QDir>
#include <QSettings>

#include "convert/frame_size.h"

namespace {

// The program's settings file, in the user's configuration folder (QSettings' own rules, so
// a test points it elsewhere with QSettings::setPath).
QSettings settingsFile() {
    // QSettings can be neither copied nor moved. Returning it from here works because the object
    // is built directly in the caller's place, so constructing a named local first and returning
    // that would not compile.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tessaline"),
                     QStringLiteral("tessaline"));
}

// Each type's own options live in a group named after it: "gif/colors", "mp4/quality".
QString typeKey(OutputType type, const char* option) {
    // The group prefix "types/" keeps these keys apart from the shared "options/" keys. The type's
    // name is part of the stored key, so a changed name would leave the values saved under the old
    // one unread.
    return QStringLiteral("types/") + QString::fromLatin1(OutputTypeName(type)) + QLatin1Char('/') +
           QString::fromLatin1(option);
}

}  // namespace

// Reads values without checking their ranges; PresetSettings does that when it applies them. A
// missing key becomes an empty text, 0 for a size or -1 for a number.
OptionMemory LoadOptionMemory() {
    const QSettings file = settingsFile();
    OptionMemory memory;
    // With no saved type the optional stays unset, and PresetSettings then keeps its default type
    // and skips the quality, scale, fit and background.
    if (file.contains(QStringLiteral("options/type")))
        memory.type =
            OutputTypeFromName(file.value(QStringLiteral("options/type")).toString().toStdString());
    memory.frameRateText = file.value(QStringLiteral("options/rate")).toString();
    memory.sourceTiming = file.value(QStringLiteral("options/rateSource"), false).toBool();
    memory.width = file.value(QStringLiteral("options/width"), 0).toUInt();
    memory.height = file.value(QStringLiteral("options/height"), 0).toUInt();
    memory.pictureWidth = file.value(QStringLiteral("options/pictureWidth"), 0).toUInt();
    memory.pictureHeight = file.value(QStringLiteral("options/pictureHeight"), 0).toUInt();
    memory.folder = file.value(QStringLiteral("options/folder")).toString();
    // The default is -1 because 0 is itself a quality that PresetSettings accepts.
    memory.quality = file.value(QStringLiteral("options/quality"), -1).toInt();
    memory.gifLossy = file.value(QStringLiteral("options/gifLossy"), -1).toInt();
    memory.compressor.codec =
        file.value(QStringLiteral("compressor/codec")).toString().toStdString();
    memory.compressor.quality = file.value(QStringLiteral("compressor/quality"), -1).toInt();
    memory.compressor.keyInterval =
        file.value(QStringLiteral("compressor/keyInterval"), -1).toInt();
    // The cast relies on the output types being numbered from 0 to kOutputTypeCount - 1 without
    // gaps.
    for (int t = 0; t < kOutputTypeCount; ++t) {
        const OutputType type = static_cast<OutputType>(t);
        OptionMemory::TypeOptions options;
        options.output = file.value(typeKey(type, "output")).toString();
        options.quality = file.value(typeKey(type, "quality"), -1).toInt();
        const QString colors = file.value(typeKey(type, "colors")).toString();
        // Any other text, or none, leaves gifColors unset, so PresetSettings keeps its own
        // default.
        if (colors == QLatin1String("best")) options.gifColors = GifColors::Best;
        if (colors == QLatin1String("standard")) options.gifColors = GifColors::Standard;
        options.gifLossy = file.value(typeKey(type, "lossy"), -1).toInt();
        options.scale = file.value(typeKey(type, "scale")).toString();
        options.fit = file.value(typeKey(type, "fit")).toString();
        options.background = file.value(typeKey(type, "background")).toString();
        // A type with nothing saved gets no entry. PresetSettings takes a found entry as
        // remembered choices and overwrites scale, fit and background from it, so an empty entry
        // would replace the defaults.
        if (!options.output.isEmpty() || options.quality >= 0 || options.gifColors ||
            options.gifLossy >= 0 || !options.scale.isEmpty() || !options.fit.isEmpty() ||
            !options.background.isEmpty())
            memory.types[type] = options;
    }
    return memory;
}

// Saves the choices twice: under "options/" as the last ones used, and under the type's own group.
// The picture size goes along so that PresetSettings can tell whether the saved frame size still
// suits the pictures.
void RememberOptions(const ConversionSettings& settings, unsigned pictureWidth,
                     unsigned pictureHeight) {
    QSettings file = settingsFile();
    file.setValue(QStringLiteral("options/type"),
                  QString::fromLatin1(OutputTypeName(settings.type)));
    file.setValue(QStringLiteral("options/rate"), QString::fromStdString(settings.frameRateText));
    file.setValue(QStringLiteral("options/rateSource"), settings.sourceTiming);
    file.setValue(QStringLiteral("options/width"), settings.width);
    file.setValue(QStringLiteral("options/height"), settings.height);
    file.setValue(QStringLiteral("options/pictureWidth"), pictureWidth);
    file.setValue(QStringLiteral("options/pictureHeight"), pictureHeight);
    // The quality belongs to the type it was chosen for; a type without one leaves none.
    if (OutputTypeHasQuality(settings.type) && settings.quality >= 0)
        file.setValue(QStringLiteral("options/quality"), settings.quality);
    else
        file.remove(QStringLiteral("options/quality"));
    // So is the GIF's loss.
    if (settings.type == OutputType::Gif)
        file.setValue(QStringLiteral("options/gifLossy"), settings.gifLossy);
    else
        file.remove(QStringLiteral("options/gifLossy"));
    // The folder the output went into: a sequence's own folder's parent, an animation's.
    const QString path = QDir::cleanPath(QString::fromStdString(settings.outputPath));
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // "/films/trip/" is cleaned to "/films/trip", which gives the folder "/films"; "/trip.gif" has
    // its slash at 0 and gives "/" instead of an empty text. A bare "trip.gif" has no slash and
    // leaves the folder saved earlier.
    if (slash >= 0)
        file.setValue(QStringLiteral("options/folder"),
                      slash == 0 ? QStringLiteral("/") : path.left(slash));
    // And with the type itself, for the next time it is chosen.
    file.setValue(typeKey(settings.type, "output"), path);
    file.setValue(typeKey(settings.type, "scale"),
                  QString::fromLatin1(imaging::ScaleFilterName(
                      settings.scale.value_or(OutputTypeDefaultScale(settings.type)))));
    file.setValue(typeKey(settings.type, "fit"),
                  QString::fromLatin1(imaging::FitName(settings.fit)));
    // The key has to be removed when no background is set, or the colour from an earlier
    // conversion would come back.
    if (settings.background)
        file.setValue(typeKey(settings.type, "background"),
                      QString::fromStdString(imaging::ColorText(*settings.background)));
    else
        file.remove(typeKey(settings.type, "background"));
    // Unlike the shared quality above, the type's own value is left as it was when there is none
    // to save.
    if (OutputTypeHasQuality(settings.type) && settings.quality >= 0)
        file.setValue(typeKey(settings.type, "quality"), settings.quality);
    if (settings.type == OutputType::Gif) {
        // LoadOptionMemory compares against these same two words, so both places must change
        // together.
        file.setValue(typeKey(settings.type, "colors"), settings.gifColors == GifColors::Best
                                                            ? QStringLiteral("best")
                                                            : QStringLiteral("standard"));
        file.setValue(typeKey(settings.type, "lossy"), settings.gifLossy);
    }
}

void RememberCompressor(const CompressorChoice& choice) {
    QSettings file = settingsFile();
    file.setValue(QStringLiteral("compressor/codec"), QString::fromStdString(choice.codec));
    file.setValue(QStringLiteral("compressor/quality"), choice.quality);
    file.setValue(QStringLiteral("compressor/keyInterval"), choice.keyInterval);
}

// Starts from default settings and lays over them each remembered value that passes its check. The
// type comes first because the quality, frame size and output path depend on it.
ConversionSettings PresetSettings(const OptionMemory& memory, unsigned pictureWidth,
                                  unsigned pictureHeight) {
    ConversionSettings settings;
    if (memory.type) settings.type = *memory.type;
    if (!memory.frameRateText.isEmpty())
        settings.frameRateText = memory.frameRateText.toStdString();
    settings.sourceTiming = memory.sourceTiming;
    // A quality outside 0 to 100, such as 150 from an edited settings file, is ignored and the
    // default stays.
    if (memory.type && OutputTypeHasQuality(*memory.type) && memory.quality >= 0 &&
        memory.quality <= 100)
        settings.quality = memory.quality;
    if (memory.type == OutputType::Gif && memory.gifLossy >= 0 && memory.gifLossy <= 200)
        settings.gifLossy = memory.gifLossy;
    // The lookup uses settings.type, which holds a default even when no type was remembered; the
    // test of memory.type keeps that default from picking up saved choices.
    if (const auto own = memory.types.find(settings.type);
        memory.type && own != memory.types.end()) {
        settings.scale = imaging::ScaleFilterFromName(own->second.scale.toStdString());
        // A fit name that is not recognised becomes Stretch.
        settings.fit =
            imaging::FitFromName(own->second.fit.toStdString()).value_or(imaging::Fit::Stretch);
        settings.background = imaging::ColorFromName(own->second.background.toStdString());
    }
    // If 640x360 was saved for 1920x1080 pictures, it returns only for pictures of that size;
    // 1280x720 pictures get a suggested size within the type's largest side. With no picture size
    // either, the defaults stay.
    if (memory.width > 0 && memory.height > 0 && memory.pictureWidth == pictureWidth &&
        memory.pictureHeight == pictureHeight) {
        settings.width = memory.width;
        settings.height = memory.height;
    } else if (pictureWidth > 0 && pictureHeight > 0) {
        const auto [w, h] =
            SuggestFrameSize(pictureWidth, pictureHeight, OutputTypeMaxSide(settings.type));
        settings.width = w;
        settings.height = h;
    }
    settings.outputPath = PresetOutputPath(memory, settings.type);
    // The GIF's colours are the GIF's own, whichever type comes first.
    const auto gif = memory.types.find(OutputType::Gif);
    if (gif != memory.types.end() && gif->second.gifColors)
        settings.gifColors = *gif->second.gifColors;
    // This comes after the shared value and wins over it: with 40 saved under "options/" and 80
    // under the GIF's group, the result is 80.
    if (gif != memory.types.end() && gif->second.gifLossy >= 0 && gif->second.gifLossy <= 200)
        settings.gifLossy = gif->second.gifLossy;
    return settings;
}

// Prefers the type's own last path, then the last output folder ending in one slash ("/films"
// becomes "/films/", "/" stays), and otherwise returns an empty text.
std::string PresetOutputPath(const OptionMemory& memory, OutputType type) {
    const auto own = memory.types.find(type);
    if (own != memory.types.end() && !own->second.output.isEmpty())
        return own->second.output.toStdString();
    if (memory.folder.isEmpty()) return {};
    return memory.folder.endsWith(QLatin1Char('/'))
               ? memory.folder.toStdString()
               : (memory.folder + QLatin1Char('/')).toStdString();
}

// Returns an empty array when no geometry has been saved.
QByteArray LastWindowGeometry() {
    return settingsFile().value(QStringLiteral("window/geometry")).toByteArray();
}

void RememberWindowGeometry(const QByteArray& geometry) {
    QSettings file = settingsFile();
    file.setValue(QStringLiteral("window/geometry"), geometry);
}

// Kept apart from "options/folder", which follows the output, so adding pictures and converting do
// not change each other's folder.
QString LastAddFolder() {
    return settingsFile().value(QStringLiteral("add/folder")).toString();
}

void RememberAddFolder(const QString& folder) {
    QSettings file = settingsFile();
    file.setValue(QStringLiteral("add/folder"), folder);
}
