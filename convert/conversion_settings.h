// What a conversion produces, and the checks and corrections the options dialog's OK makes.
// The desktop dialog and the command line both run CheckAndCorrectSettings, so they accept
// and refuse exactly the same settings with the same messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The conversion target; the value is the index of the type's radio button in the dialog.
enum class OutputType : int {
    Avi = 0,
    Gif = 1,
    Swf = 2,
    JpgSequence = 3,
    TgaSequence = 4,
    BmpSequence = 5,
    IcoSequence = 6,
};
inline constexpr int kOutputTypeCount = 7;

// Animation types write one file; sequence types write numbered pictures into a folder.
bool IsAnimationType(OutputType type);
bool IsSequenceType(OutputType type);
// ".avi", ".gif", ".swf", ".jpg", ".tga", ".bmp", ".ico".
const char* OutputTypeExtension(OutputType type);
// The radio button's label ("Avi Movie", ..., "Icon Sequence").
const char* OutputTypeLabel(OutputType type);
// The save-file dialog filter ("Avi Movie (*.Avi)|*.avi||", ...).
const char* OutputTypeBrowseFilter(OutputType type);
// The imaging kit's format code the type's pictures are saved with (0 for Avi: no file save).
int OutputTypeFormatCode(OutputType type);
// Bit depth every frame is brought to: 8 for Gif and IcoSequence, 24 otherwise.
uint32_t OutputTypeBitDepth(OutputType type);
// Valid integer (0..6) to type.
std::optional<OutputType> OutputTypeFromInt(int value);
// The command line's short names: "avi", "gif", "swf", "jpg", "tga", "bmp", "ico".
std::optional<OutputType> OutputTypeFromName(std::string_view name);
const char* OutputTypeName(OutputType type);

// Frames wider or taller than this are refused; icons are further limited to kMaxIconSide.
inline constexpr unsigned kMaxFrameSide = 1000;
inline constexpr unsigned kMaxIconSide = 255;

inline constexpr const char* kMissingOutputMessage = "Please input ouput file name";
inline constexpr const char* kBadFrameRateMessage = "Frame rate is wrong";

// The options dialog's fields, in the order it exchanges them with its controls.
struct ConversionSettings {
    OutputType type = OutputType::Avi;
    std::string outputPath;
    unsigned height = 0;
    unsigned width = 0;
    std::string frameRateText = "15";  // kept as typed; its number is FrameRateOf(text)
};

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
// 1..1000. Stores them into `settings` up to the first failure, which it reports.
SettingsCheck ReadSizeFields(std::string_view heightText, std::string_view widthText,
                             ConversionSettings& settings);

// OK's checks, in order: height, width, output path, frame rate, icon size; then the output
// path's extension correction. Only the first failure is reported, and a failure leaves the
// settings as they were.
SettingsCheck CheckAndCorrectSettings(ConversionSettings& settings);

// The extension correction alone: the lower-cased text from the path's last "." (anywhere in
// the path, folders included). Animation types append their extension unless it is already
// there in any letter case; sequence types drop their own extension to name the folder.
std::string CorrectOutputPath(OutputType type, const std::string& path);
