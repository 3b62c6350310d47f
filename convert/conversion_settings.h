// SPDX-License-Identifier: GPL-2.0-or-later
// What a conversion produces, and the checks and corrections the options dialog's OK makes.
// The desktop dialog and the command line both run CheckAndCorrectSettings, so they accept
// and refuse exactly the same settings with the same messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/gif_colors.h"
#include "imaging/frame_shape.h"

// The conversion target; the value is the index of the type's radio button in the dialog.
// Every fact about a type lives in one table (conversion_settings.cpp): adding a type is a
// row there plus its sink (convert/output_sink.h).
enum class OutputType : int {
    Avi = 0,
    Gif = 1,
    Swf = 2,
    JpgSequence = 3,
    TgaSequence = 4,
    BmpSequence = 5,
    IcoSequence = 6,
    Mp4 = 7,
    WebM = 8,
    WebP = 9,
    Apng = 10,
    PngSequence = 11,
    Avif = 12,
};
inline constexpr int kOutputTypeCount = 13;
// The first types, offered in the dialog's first group; the later ones are the web's.
inline constexpr int kClassicOutputTypeCount = 7;

// What a type writes: one movie file, one animation file, or a folder of numbered pictures.
enum class OutputKind { Movie, Animation, PictureFolder };
// What a render that is ended early leaves: a movie closes the frames written so far into a
// playable file (the desktop's Cancel), an animation leaves nothing, a folder keeps the
// pictures written so far.
enum class CancelEnd { KeepPlayable, KeepNothing, KeepPicturesSoFar };
// Who writes the type's output.
enum class OutputWriter { Avi, Gif, Swf, Pictures, Media, WebP };

OutputKind OutputTypeKind(OutputType type);
CancelEnd OutputTypeCancelEnd(OutputType type);
OutputWriter OutputTypeWriter(OutputType type);
// Movies and animations write one file; picture folders write numbered pictures.
bool IsAnimationType(OutputType type);
bool IsSequenceType(OutputType type);
// ".avi", ".gif", ".swf", ".jpg", ".tga", ".bmp", ".ico", ".mp4", ".webm", ".webp", ".png".
const char* OutputTypeExtension(OutputType type);
// The radio button's label ("Avi Movie", ..., "Icon Sequence", "Mp4 Movie", ...).
const char* OutputTypeLabel(OutputType type);
// The save-file dialog filter ("Avi Movie (*.Avi)|*.avi||", ...).
const char* OutputTypeBrowseFilter(OutputType type);
// The imaging kit's format code the type's pictures are saved with (0 when its writer takes
// the frames as pictures: Avi and the movie and animation encoders).
int OutputTypeFormatCode(OutputType type);
// Bit depth every frame is brought to: 8 for Gif and IcoSequence, 24 otherwise.
uint32_t OutputTypeBitDepth(OutputType type);
// The largest width and height the type takes (1000 for the first seven types, 255 for
// icons, 4096 for the web's types).
unsigned OutputTypeMaxSide(OutputType type);
// The default of the type's quality (0..100), or -1 for a type without one.
int OutputTypeDefaultQuality(OutputType type);
bool OutputTypeHasQuality(OutputType type);
// How the type resizes unless told: nearest pixel for the first seven types (their frames stay
// as they always were), smooth for the web's.
imaging::ScaleFilter OutputTypeDefaultScale(OutputType type);
// Whether the type's frames hold transparency (WebP, APNG, PNG pictures).
bool OutputTypeHoldsAlpha(OutputType type);
// Whether --keyint reaches the type's encoder.
bool OutputTypeHasKeyInterval(OutputType type);
// A movie type's choice of video codec: its name for -c, what it is, the encoder behind it.
struct OutputCodec {
    const char* name;         // "h264", "vp9", "av1"
    const char* description;  // "H.264 (x264)"
};
// The codecs a type can be written with, the default first; empty for a type without a choice.
std::vector<OutputCodec> OutputTypeCodecs(OutputType type);
// Whether `name` is one of the type's codecs; an empty name is the default and always is.
bool OutputTypeHasCodec(OutputType type, std::string_view name);
// How the colour's two difference planes are sampled by the types that have a choice (MP4,
// WebM, AVIF): at half the width and height (4:2:0, what every player plays), at every pixel
// (4:4:4, which keeps a screen's colour edges), or as the render's first frames look (4:4:4
// where they look like a screen: flat areas meeting in hard colour edges).
enum class Chroma { k420, k444, Auto };
bool OutputTypeHasChroma(OutputType type);
// "420", "444", "auto", and back.
const char* ChromaName(Chroma chroma);
std::optional<Chroma> ChromaFromName(std::string_view name);
// Valid integer (0..kOutputTypeCount-1) to type.
std::optional<OutputType> OutputTypeFromInt(int value);
// The command line's short names: "avi", "gif", "swf", "jpg", "tga", "bmp", "ico", "mp4",
// "webm", "webp", "apng", "png".
std::optional<OutputType> OutputTypeFromName(std::string_view name);
const char* OutputTypeName(OutputType type);

// Frames wider or taller than this are refused for the first seven types; icons are further
// limited to kMaxIconSide, the web's types go to kMaxWebFrameSide.
inline constexpr unsigned kMaxFrameSide = 1000;
inline constexpr unsigned kMaxIconSide = 255;
inline constexpr unsigned kMaxWebFrameSide = 4096;

inline constexpr const char* kMissingOutputMessage = "Please input ouput file name";
inline constexpr const char* kBadFrameRateMessage = "Frame rate is wrong";

// The options dialog's fields, in the order it exchanges them with its controls.
struct ConversionSettings {
    OutputType type = OutputType::Avi;
    std::string outputPath;
    unsigned height = 0;
    unsigned width = 0;
    std::string frameRateText = "15";  // kept as typed; its number is FrameRateOf(text)
    int quality = -1;                  // 0..100 for the types that have one; -1: the type's default
    int keyInterval = -1;  // MP4 and WebM: a key frame at least every N frames; -1: default
    // MP4 and WebM: one of OutputTypeCodecs(type) by name; empty: the type's default.
    std::string codec;
    Chroma chroma = Chroma::k420;  // MP4, WebM and AVIF; the other types ignore it
    // The GIF's colours; the other types ignore it.
    GifColors gifColors = GifColors::Standard;
    // The GIF's LZW loss, 0 (every pixel as it is) to 200; the other types ignore it.
    int gifLossy = 0;
    // MP4 and WebM: the bits per second the encoder aims at in place of the quality (0: none),
    // as a size to fit asks.
    int64_t bitRate = 0;
    // Each entry lasts its own source's time (a still one frame of the rate) instead of one
    // frame of the rate.
    bool sourceTiming = false;
    // With the sources' timing, the rate of their clock (frames per second as num / den):
    // AVI and SWF run at it, the other movies count time in its ticks. Unset (den 0): the
    // first video's, from the list as the render finds it (SourceTimingRate).
    int64_t sourceRateNum = 0;
    int64_t sourceRateDen = 0;
    // The resize; empty: the type's own (OutputTypeDefaultScale).
    std::optional<imaging::ScaleFilter> scale;
    imaging::Fit fit = imaging::Fit::Stretch;
    // What the frame shows where the picture does not cover it (the bars of Fit::Contain, and
    // what the transparent parts of a picture are laid onto by the types without alpha);
    // empty: black, transparent for the types that hold alpha (OutputTypeHoldsAlpha).
    std::optional<imaging::Rgba> background;
};

// How the render brings each picture to the frame size under these settings.
imaging::FrameShape FrameShapeOf(const ConversionSettings& settings);

// The dialog field a failed check puts the focus on.
enum class SettingsField { None, Type, OutputPath, Height, Width, FrameRate };

struct SettingsCheck {
    bool ok = true;
    SettingsField field = SettingsField::None;
    std::string message;  // empty when ok
};

// The C library's atof of a typed frame rate: leading blanks skipped, the longest leading
// number taken, anything after it ignored, 0 when there is no number.
double FrameRateOf(std::string_view text);
// The rate the render receives: the typed rate held in single precision and widened back, so
// a typed 29.97 renders as 29.9699993133544921875.
double RenderFrameRate(std::string_view text);

// Reads a width or height field: an unsigned decimal number, blanks around it allowed.
// Anything else (empty, signs, letters, a value beyond 32 bits) gives nullopt.
std::optional<unsigned> ParseUnsignedField(std::string_view text);

// The dialog's read of its two size fields, height first: each must be an unsigned number in
// 1..OutputTypeMaxSide(settings.type) (1..1000 for the first seven types). Stores them into
// `settings` up to the first failure, which it reports.
SettingsCheck ReadSizeFields(std::string_view heightText, std::string_view widthText,
                             ConversionSettings& settings);

// OK's checks, in order: height, width, output path, frame rate, icon size; then the output
// path's extension correction. Only the first failure is reported, and a failure leaves the
// settings as they were.
SettingsCheck CheckAndCorrectSettings(ConversionSettings& settings);

// The extension correction alone: the lower-cased text from the path's last "." (anywhere in
// the path, folders included). Animation types append their extension unless it is already
// there in any letter case (an APNG takes ".apng" as well as ".png"); sequence types drop
// their own extension to name the folder.
std::string CorrectOutputPath(OutputType type, const std::string& path);
