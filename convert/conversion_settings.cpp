// SPDX-License-Identifier: GPL-2.0-or-later
#include "convert/conversion_settings.h"

#include <locale.h>
#include <stdlib.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "convert/output_sink.h"
#include "imaging/codecs/formats.h"

namespace {

// One output type's facts, filled positionally in kTypes: a field added in the middle, or two
// swapped, shifts the values of every row, so the rows must change together with this list. The
// accessors below read the table through rowOf.
struct TypeRow {
    OutputType type;
    const char* name;
    const char* extension;
    const char* label;
    const char* filter;
    ImageFormat format;  // what the pictures are saved as; Unknown: no picture file is saved
    uint32_t depth;
    OutputKind kind;
    // checkSide judges by this limit, while OutputTypeMaxSide reports maxSide. They differ only
    // for icons (1000 and 255), so a side of 600 passes checkSide and is refused later by the icon
    // check in CheckAndCorrectSettings.
    unsigned fieldLimit;  // what the size fields take
    unsigned maxSide;     // what the type holds (an icon less than its fields take)
    // The sign alone decides OutputTypeHasQuality, so a type that takes a quality needs a default
    // of 0 or more.
    int defaultQuality;   // -1: no quality
    bool keyInterval;     // --keyint reaches the encoder
    CancelEnd cancel;
    OutputWriter writer;
    SinkFactory sink;            // what renders the type (convert/outputs/)
    imaging::ScaleFilter scale;  // the resize unless told
    bool alpha;                  // the frames hold transparency
};

using K = OutputKind;
using C = CancelEnd;
using W = OutputWriter;
constexpr imaging::ScaleFilter kNearest = imaging::ScaleFilter::Nearest;
constexpr imaging::ScaleFilter kSmooth = imaging::ScaleFilter::Smooth;
constexpr unsigned kWeb = kMaxWebFrameSide;

// The defaults make a photograph's frame look like the photograph: x264 at CRF 18, VP9 at
// CRF 24, WebP's lossy coder at 90 (quality 100 is WebP's lossless coder), AVIF at libaom's
// cq-level 24 (100: lossless).
constexpr std::array<TypeRow, kOutputTypeCount> kTypes{{
    {OutputType::Avi, "avi", ".avi", "Avi Movie", "Avi Movie (*.Avi)|*.avi||", ImageFormat::Unknown,
     24, K::Movie, kMaxFrameSide, kMaxFrameSide, -1, false, C::KeepPlayable, W::Avi, MakeAviSink,
     kNearest, false},
    {OutputType::Gif, "gif", ".gif", "Gif Animation", "Gif Movie (*.gif)|*.gif||", ImageFormat::Gif,
     8, K::Animation, kMaxFrameSide, kMaxFrameSide, -1, false, C::KeepNothing, W::Gif,
     MakeFrameFileSink, kNearest, false},
    {OutputType::Swf, "swf", ".swf", "Swf Animation", "Swf File (*.swf)|*.swf||", ImageFormat::Jpg,
     24, K::Animation, kMaxFrameSide, kMaxFrameSide, -1, false, C::KeepNothing, W::Swf,
     MakeFrameFileSink, kNearest, false},
    {OutputType::JpgSequence, "jpg", ".jpg", "Jpg Sequence", "Jpg File (*.jpg)|*.jpg||",
     ImageFormat::Jpg, 24, K::PictureFolder, kMaxFrameSide, kMaxFrameSide, -1, false,
     C::KeepPicturesSoFar, W::Pictures, MakePictureFolderSink, kNearest, false},
    {OutputType::TgaSequence, "tga", ".tga", "Tga Sequence", "Tga File (*.tga)|*.tga||",
     ImageFormat::Tga, 24, K::PictureFolder, kMaxFrameSide, kMaxFrameSide, -1, false,
     C::KeepPicturesSoFar, W::Pictures, MakePictureFolderSink, kNearest, false},
    {OutputType::BmpSequence, "bmp", ".bmp", "Bmp Sequence", "Bmp File (*.bmp)|*.bmp||",
     ImageFormat::Bmp, 24, K::PictureFolder, kMaxFrameSide, kMaxFrameSide, -1, false,
     C::KeepPicturesSoFar, W::Pictures, MakePictureFolderSink, kNearest, false},
    {OutputType::IcoSequence, "ico", ".ico", "Icon Sequence", "Ico File (*.ico)|*.ico||",
     ImageFormat::Ico, 8, K::PictureFolder, kMaxFrameSide, kMaxIconSide, -1, false,
     C::KeepPicturesSoFar, W::Pictures, MakePictureFolderSink, kNearest, false},
    {OutputType::Mp4, "mp4", ".mp4", "Mp4 Movie", "Mp4 Movie (*.mp4)|*.mp4||", ImageFormat::Unknown,
     24, K::Movie, kWeb, kWeb, 65, true, C::KeepPlayable, W::Media, MakeMediaSink, kSmooth, false},
    {OutputType::WebM, "webm", ".webm", "WebM Movie", "WebM Movie (*.webm)|*.webm||",
     ImageFormat::Unknown, 24, K::Movie, kWeb, kWeb, 62, true, C::KeepPlayable, W::Media,
     MakeMediaSink, kSmooth, false},
    {OutputType::WebP, "webp", ".webp", "WebP Animation", "WebP Animation (*.webp)|*.webp||",
     ImageFormat::Unknown, 24, K::Animation, kWeb, kWeb, 90, false, C::KeepNothing, W::WebP,
     MakeWebPSink, kSmooth, true},
    {OutputType::Apng, "apng", ".png", "APNG Animation", "APNG Animation (*.png)|*.png||",
     ImageFormat::Unknown, 24, K::Animation, kWeb, kWeb, -1, false, C::KeepNothing, W::Media,
     MakeMediaSink, kSmooth, true},
    {OutputType::PngSequence, "png", ".png", "Png Sequence", "Png File (*.png)|*.png||",
     ImageFormat::Png, 24, K::PictureFolder, kWeb, kWeb, -1, false, C::KeepPicturesSoFar,
     W::Pictures, MakePictureFolderSink, kSmooth, true},
    {OutputType::Avif, "avif", ".avif", "Avif Animation", "Avif Animation (*.avif)|*.avif||",
     ImageFormat::Unknown, 24, K::Animation, kWeb, kWeb, 62, false, C::KeepNothing, W::Media,
     MakeAvifSink, kSmooth, true},
}};

// rowOf indexes kTypes by the enum's value, so each row has to sit at its own number. A forgotten
// row is caught too: the array's missing tail is zero-filled, so a missing row 12 would hold type
// 0 (Avi), and 0 != 12 stops the build.
constexpr bool rowsInEnumOrder() {
    for (int i = 0; i < kOutputTypeCount; ++i) {
        if (static_cast<int>(kTypes[static_cast<size_t>(i)].type) != i) return false;
    }
    return true;
}
static_assert(rowsInEnumOrder(), "a type's row sits at its own index");

// A sequence names its files with one of its format's own extensions.
constexpr bool sequencesUseTheirFormatsExtension() {
    for (const TypeRow& type : kTypes) {
        if (type.kind != OutputKind::PictureFolder) continue;
        // The table writes the extension with its dot and the formats' lists go without: ".jpg" is
        // compared as "jpg".
        const std::string_view extension = std::string_view(type.extension).substr(1);
        bool named = false;
        for (const codecs::FormatInfo& format : codecs::kFormats) {
            if (format.kind != codecs::MediaKind::Picture || format.format != type.format) continue;
            // A format can have several extensions, so a match is or-ed in and a later extension
            // that differs does not undo it.
            codecs::ForEachExtension(format,
                                     [&](std::string_view e) { named = named || e == extension; });
        }
        if (!named) return false;
    }
    return true;
}
static_assert(sequencesUseTheirFormatsExtension());

// The single way into the table at run time. The reference points into static storage, so it and
// the strings of the row stay valid for the whole run.
const TypeRow& rowOf(OutputType type) {
    const int index = static_cast<int>(type);
    // An out-of-range value (a cast from a bad integer) falls back to Avi rather than reading
    // past the table.
    return kTypes[index >= 0 && index < kOutputTypeCount ? index : 0];
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // the bytes of a non-ASCII path can be where char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Success needs no counterpart: a default SettingsCheck is already ok, with no field and no
// message, which is why the checks end in "return {}".
SettingsCheck failure(SettingsField field, std::string message) {
    return SettingsCheck{false, field, std::move(message)};
}

// Anything but Height reads as "width", so this suits only the two size fields.
const char* fieldName(SettingsField field) {
    return field == SettingsField::Height ? "height" : "width";
}

// The range is 1 to the type's fieldLimit, both included: for an Mp4 4096 passes, and 0 or 4097
// gives a message naming 1 and 4096.
SettingsCheck checkSide(SettingsField field, unsigned value, OutputType type) {
    const unsigned limit = rowOf(type).fieldLimit;
    if (value < 1 || value > limit) {
        return failure(field, std::string("Please enter a ") + fieldName(field) +
                                  " between 1 and " + std::to_string(limit) + ".");
    }
    return {};
}

SettingsCheck readSide(SettingsField field, std::string_view text, unsigned& out, OutputType type) {
    const std::optional<unsigned> value = ParseUnsignedField(text);
    if (!value) {
        return failure(
            field, std::string("Please enter a whole number for the ") + fieldName(field) + ".");
    }
    // Stored before the range check: "2000" for an Avi is refused but leaves 2000 in `out`,
    // whereas text that is no number leaves `out` untouched.
    out = *value;
    return checkSide(field, out, type);
}

}  // namespace

OutputKind OutputTypeKind(OutputType type) {
    return rowOf(type).kind;
}
CancelEnd OutputTypeCancelEnd(OutputType type) {
    return rowOf(type).cancel;
}
OutputWriter OutputTypeWriter(OutputType type) {
    return rowOf(type).writer;
}
// Calls the factory in the type's row, so a new type brings its sink by its row and not by a case
// here. The caller owns the sink.
std::unique_ptr<OutputSink> MakeOutputSink(OutputType type) {
    return rowOf(type).sink();
}
// True for movies as well as animations, being everything that is not a picture folder. It is the
// exact opposite of IsSequenceType, so a new OutputKind would count as an animation until both are
// changed.
bool IsAnimationType(OutputType type) {
    return rowOf(type).kind != OutputKind::PictureFolder;
}
bool IsSequenceType(OutputType type) {
    return rowOf(type).kind == OutputKind::PictureFolder;
}
unsigned OutputTypeMaxSide(OutputType type) {
    return rowOf(type).maxSide;
}
// The order matters, as the first entry stands for the default. The list is built anew on each
// call, but its strings are literals and outlive it.
std::vector<OutputCodec> OutputTypeCodecs(OutputType type) {
    switch (type) {
        case OutputType::Mp4:
            return {{"h264", "H.264 (x264)"}, {"av1", "AV1 (SVT-AV1; libaom-av1 below 64 x 64)"}};
        case OutputType::WebM:
            return {{"vp9", "VP9 (libvpx)"}, {"av1", "AV1 (SVT-AV1; libaom-av1 below 64 x 64)"}};
        default:
            return {};
    }
}

// The comparison is case-sensitive, unlike OutputTypeFromName: "h264" fits an Mp4, "H264" does
// not. For a type without codecs only the empty name passes.
bool OutputTypeHasCodec(OutputType type, std::string_view name) {
    if (name.empty()) return true;
    for (const OutputCodec& codec : OutputTypeCodecs(type)) {
        if (name == codec.name) return true;
    }
    return false;
}

bool OutputTypeHasChroma(OutputType type) {
    return type == OutputType::Mp4 || type == OutputType::WebM || type == OutputType::Avif;
}
const char* ChromaName(Chroma chroma) {
    return chroma == Chroma::k444 ? "444" : chroma == Chroma::Auto ? "auto" : "420";
}
// Compares against ChromaName's own output so that the two directions cannot drift apart. A new
// Chroma value has to be added to this list and to ChromaName, which otherwise calls it "420".
std::optional<Chroma> ChromaFromName(std::string_view name) {
    for (const Chroma chroma : {Chroma::k420, Chroma::k444, Chroma::Auto}) {
        if (name == ChromaName(chroma)) return chroma;
    }
    return std::nullopt;
}

int OutputTypeDefaultQuality(OutputType type) {
    return rowOf(type).defaultQuality;
}
bool OutputTypeHasQuality(OutputType type) {
    return rowOf(type).defaultQuality >= 0;
}
imaging::ScaleFilter OutputTypeDefaultScale(OutputType type) {
    return rowOf(type).scale;
}
bool OutputTypeHoldsAlpha(OutputType type) {
    return rowOf(type).alpha;
}
// Settings the user left empty are filled from the type here, so a change of type also changes the
// defaults. With neither set, a WebP gets smooth scaling on a fully transparent background, a Gif
// nearest pixel on Rgba's default colour.
imaging::FrameShape FrameShapeOf(const ConversionSettings& settings) {
    imaging::FrameShape shape;
    shape.filter = settings.scale.value_or(OutputTypeDefaultScale(settings.type));
    shape.fit = settings.fit;
    const imaging::Rgba background = settings.background.value_or(
        OutputTypeHoldsAlpha(settings.type) ? imaging::Rgba{0, 0, 0, 0} : imaging::Rgba{});
    // The colour and its alpha go into separate fields because MakeRgb is given only the three
    // colour channels.
    shape.background = MakeRgb(background.red, background.green, background.blue);
    shape.backgroundAlpha = background.alpha;
    return shape;
}
bool OutputTypeHasKeyInterval(OutputType type) {
    return rowOf(type).keyInterval;
}
const char* OutputTypeExtension(OutputType type) {
    return rowOf(type).extension;
}
const char* OutputTypeLabel(OutputType type) {
    return rowOf(type).label;
}
const char* OutputTypeBrowseFilter(OutputType type) {
    return rowOf(type).filter;
}
int OutputTypeFormatCode(OutputType type) {
    return static_cast<int>(rowOf(type).format);
}
uint32_t OutputTypeBitDepth(OutputType type) {
    return rowOf(type).depth;
}
const char* OutputTypeName(OutputType type) {
    return rowOf(type).name;
}

// The range is tested before the cast, so 0 to 12 give a type while -1 and 13 give nullopt.
// CheckAndCorrectSettings relies on this to catch an enum cast from a bad number.
std::optional<OutputType> OutputTypeFromInt(int value) {
    if (value < 0 || value >= kOutputTypeCount) return std::nullopt;
    return static_cast<OutputType>(value);
}

std::optional<OutputType> OutputTypeFromName(std::string_view name) {
    const std::string lower = lowerAscii(name);
    for (const TypeRow& row : kTypes) {
        // Matched by the row's name and not its extension, since Apng and PngSequence share
        // ".png": "apng" finds the first, "PNG" the second.
        if (lower == row.name) return row.type;
    }
    return std::nullopt;
}

double FrameRateOf(std::string_view text) {
    // Always the "C" locale's decimal point: the desktop toolkit switches the process to the
    // user's locale, where a typed 29.97 would otherwise read as 29.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const std::string copy(text);  // strtod needs a terminated string
    // Only the leading number counts: "15fps" gives 15 and an empty text 0. "nan" and "inf" are
    // read as such, so callers must check the range themselves.
    return strtod_l(copy.c_str(), nullptr, cLocale);
}

// A rate that single precision holds exactly, such as 15, comes through unchanged; others shift
// slightly. The range check in CheckAndCorrectSettings looks at the unrounded FrameRateOf value.
double RenderFrameRate(std::string_view text) {
    return static_cast<double>(static_cast<float>(FrameRateOf(text)));
}

std::optional<unsigned> ParseUnsignedField(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    if (begin == end) return std::nullopt;
    uint64_t value = 0;
    for (size_t i = begin; i < end; ++i) {
        const char c = text[i];
        // Refuses signs, decimal points and blanks between digits, so "+5", "1.5" and "1 000" all
        // fail.
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Testing after every digit also keeps the 64-bit sum from wrapping, however long the
        // text: the value is at most 4294967295 before the next multiplication by ten.
        // "4294967296" fails at its last digit.
        if (value > std::numeric_limits<unsigned>::max()) return std::nullopt;
    }
    return static_cast<unsigned>(value);
}

// settings.type must be set beforehand, as it decides the limit. When the height fails, the width
// text is not read and settings.width keeps its old value.
SettingsCheck ReadSizeFields(std::string_view heightText, std::string_view widthText,
                             ConversionSettings& settings) {
    SettingsCheck check =
        readSide(SettingsField::Height, heightText, settings.height, settings.type);
    if (!check.ok) return check;
    return readSide(SettingsField::Width, widthText, settings.width, settings.type);
}

// For an Mp4, "clip" becomes "clip.mp4" and "clip.avi" becomes "clip.avi.mp4", as a foreign
// extension is kept. For a Jpg sequence "Shots.JPG" becomes "Shots". Each call drops one
// extension, so a second run on "a.jpg.jpg" would turn "a.jpg" into "a".
std::string CorrectOutputPath(OutputType type, const std::string& path) {
    // The search covers folders too: "/my.dir/clip" yields ".dir/clip", which equals no type's
    // extension, so the path counts as having none of its own.
    const size_t dot = path.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : lowerAscii(path.substr(dot));
    const std::string own = OutputTypeExtension(type);
    if (IsAnimationType(type)) {
        // An APNG is a PNG to every reader; its own name ".apng" is taken as typed too.
        if (type == OutputType::Apng && extension == ".apng") return path;
        return extension == own ? path : path + own;
    }
    // Lower-casing keeps the length, so cutting own.size() characters removes exactly the
    // extension as typed, whatever its letter case.
    if (extension == own) return path.substr(0, path.size() - own.size());
    return path;
}

SettingsCheck CheckAndCorrectSettings(ConversionSettings& settings) {
    // Has to come first: rowOf treats an unknown type as Avi, so the later checks would judge it
    // by Avi's limits.
    if (!OutputTypeFromInt(static_cast<int>(settings.type))) {
        return failure(SettingsField::Type, "Please choose an output type.");
    }
    // Repeats the range check of ReadSizeFields, because the sides may have been set without going
    // through it.
    SettingsCheck check = checkSide(SettingsField::Height, settings.height, settings.type);
    if (!check.ok) return check;
    check = checkSide(SettingsField::Width, settings.width, settings.type);
    if (!check.ok) return check;

    if (settings.outputPath.empty()) {
        return failure(SettingsField::OutputPath, kMissingOutputMessage);
    }

    // Written so that a rate that is not a number at all ("nan") fails too.
    const double rate = FrameRateOf(settings.frameRateText);
    // Both ends are allowed. Text without a number reads as 0 and fails the lower bound; infinity
    // fails the upper.
    if (!(rate >= 0.01 && rate <= 60.0)) {
        return failure(SettingsField::FrameRate, kBadFrameRateMessage);
    }

    // The icon encoder cannot store a side above 255; refusing here keeps a render from
    // filling a folder with empty .ico files.
    if (settings.type == OutputType::IcoSequence) {
        // Sides from 256 to 1000 get this far, since the icon row's fieldLimit is 1000.
        if (settings.height > kMaxIconSide) {
            return failure(SettingsField::Height,
                           "An icon can be at most 255 x 255 pixels. Please enter a height "
                           "between 1 and 255.");
        }
        if (settings.width > kMaxIconSide) {
            return failure(SettingsField::Width,
                           "An icon can be at most 255 x 255 pixels. Please enter a width "
                           "between 1 and 255.");
        }
    }

    // -1 passes because it means the type's default. The check runs for every type, and the
    // failure names the Type field, as SettingsField has no entry for quality.
    if (settings.quality < -1 || settings.quality > 100) {
        return failure(SettingsField::Type, "Please enter a quality between 0 and 100.");
    }

    // Worked out in a local first, so that the refusal below still leaves settings.outputPath as
    // typed.
    std::string corrected = CorrectOutputPath(settings.type, settings.outputPath);
    // A sequence path that is nothing but the extension (".jpg") would leave no folder name,
    // and the pictures would land in the file system's root.
    if (corrected.empty()) {
        return failure(SettingsField::OutputPath, kMissingOutputMessage);
    }
    // The only write to the settings, placed after the last check that can fail.
    settings.outputPath = std::move(corrected);
    return {};
}
