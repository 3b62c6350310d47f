// SPDX-License-Identifier: GPL-2.0-or-later
// The options dialog's OK: checks in their order, the rate as atof reads it, and the output
// path corrections.
#include <gtest/gtest.h>

#include <string>

#include "convert/conversion_settings.h"
#include "convert/frame_size.h"

namespace {

// Pins down how conversion settings are described per output type, checked and corrected. Many
// tests start from the settings built here, which pass the check when the given path is usable,
// and then spoil a field or two, so a refusal can be traced to what was changed.
// CheckAndCorrectSettings is the centre: it reports a failure as a field and a message, and writes
// the corrected output path back into the settings when it accepts them. Other tests call the
// helpers around it directly: the type lookups, text parsing, path correction, rate conversion,
// frame shape and aspect arithmetic.
ConversionSettings valid(OutputType type, std::string path) {
    ConversionSettings s;
    s.type = type;
    s.outputPath = std::move(path);
    s.width = 200;  // small enough for every type, icons included
    s.height = 150;
    s.frameRateText = "15";
    return s;
}

// Compares each lookup function with literals, one row per type, so a change to one property of a
// type fails here by name instead of surfacing in a later conversion.
TEST(OutputTypeTable, ExtensionsFiltersAndDepths) {
    struct Row {
        OutputType type;
        // The enum's own integer, which must survive the trip through OutputTypeFromInt. Inserting
        // a type in the middle of the enum shifts the values after it and breaks this column.
        int value;
        const char* name;
        // Not a key: apng and png both use ".png", so only the name tells those two types apart.
        const char* extension;
        const char* label;
        const char* filter;
        // Codes are shared, for example 0 by avi and mp4 and 3 by swf and jpg, so a code cannot be
        // turned back into a type.
        int code;
        uint32_t depth;
        bool animation;
        unsigned maxSide;
        // -1 marks a type without a quality setting. The loop expects OutputTypeHasQuality to
        // follow the sign: true for webp with 90, false for gif with -1.
        int quality;
        CancelEnd cancel;
    };
    constexpr CancelEnd kKeep = CancelEnd::KeepPlayable, kNothing = CancelEnd::KeepNothing,
                        kSoFar = CancelEnd::KeepPicturesSoFar;
    const Row rows[] = {
        {OutputType::Avi, 0, "avi", ".avi", "Avi Movie", "Avi Movie (*.Avi)|*.avi||", 0, 24, true,
         1000, -1, kKeep},
        {OutputType::Gif, 1, "gif", ".gif", "Gif Animation", "Gif Movie (*.gif)|*.gif||", 2, 8,
         true, 1000, -1, kNothing},
        {OutputType::Swf, 2, "swf", ".swf", "Swf Animation", "Swf File (*.swf)|*.swf||", 3, 24,
         true, 1000, -1, kNothing},
        {OutputType::JpgSequence, 3, "jpg", ".jpg", "Jpg Sequence", "Jpg File (*.jpg)|*.jpg||", 3,
         24, false, 1000, -1, kSoFar},
        {OutputType::TgaSequence, 4, "tga", ".tga", "Tga Sequence", "Tga File (*.tga)|*.tga||", 7,
         24, false, 1000, -1, kSoFar},
        {OutputType::BmpSequence, 5, "bmp", ".bmp", "Bmp Sequence", "Bmp File (*.bmp)|*.bmp||", 1,
         24, false, 1000, -1, kSoFar},
        {OutputType::IcoSequence, 6, "ico", ".ico", "Icon Sequence", "Ico File (*.ico)|*.ico||", 5,
         8, false, 255, -1, kSoFar},
        {OutputType::Mp4, 7, "mp4", ".mp4", "Mp4 Movie", "Mp4 Movie (*.mp4)|*.mp4||", 0, 24, true,
         4096, 65, kKeep},
        {OutputType::WebM, 8, "webm", ".webm", "WebM Movie", "WebM Movie (*.webm)|*.webm||", 0, 24,
         true, 4096, 62, kKeep},
        {OutputType::WebP, 9, "webp", ".webp", "WebP Animation", "WebP Animation (*.webp)|*.webp||",
         0, 24, true, 4096, 90, kNothing},
        {OutputType::Apng, 10, "apng", ".png", "APNG Animation", "APNG Animation (*.png)|*.png||",
         0, 24, true, 4096, -1, kNothing},
        {OutputType::PngSequence, 11, "png", ".png", "Png Sequence", "Png File (*.png)|*.png||", 4,
         24, false, 4096, -1, kSoFar},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(static_cast<int>(row.type), row.value);
        EXPECT_EQ(OutputTypeFromInt(row.value), row.type);
        EXPECT_STREQ(OutputTypeName(row.type), row.name);
        EXPECT_STREQ(OutputTypeExtension(row.type), row.extension);
        EXPECT_STREQ(OutputTypeLabel(row.type), row.label);
        EXPECT_STREQ(OutputTypeBrowseFilter(row.type), row.filter);
        EXPECT_EQ(OutputTypeFormatCode(row.type), row.code);
        EXPECT_EQ(OutputTypeBitDepth(row.type), row.depth);
        EXPECT_EQ(IsAnimationType(row.type), row.animation);
        // A listed type is either an animation or a sequence, never both or neither, so one column
        // serves both functions.
        EXPECT_EQ(IsSequenceType(row.type), !row.animation);
        EXPECT_EQ(OutputTypeMaxSide(row.type), row.maxSide);
        EXPECT_EQ(OutputTypeDefaultQuality(row.type), row.quality);
        EXPECT_EQ(OutputTypeHasQuality(row.type), row.quality >= 0);
        EXPECT_EQ(OutputTypeCancelEnd(row.type), row.cancel);
        EXPECT_EQ(OutputTypeFromName(row.name), row.type);
    }
    // Valid integers run from 0 to kOutputTypeCount - 1, so the count itself is the first value
    // refused at the upper end. Out of range gives no type instead of a default one.
    EXPECT_FALSE(OutputTypeFromInt(kOutputTypeCount));
    EXPECT_FALSE(OutputTypeFromInt(-1));
    // Names have no aliases: "jpg" is known, "jpeg" is not. Letter case does not matter, as "GIF"
    // shows.
    EXPECT_FALSE(OutputTypeFromName("jpeg"));
    EXPECT_EQ(OutputTypeFromName("GIF"), OutputType::Gif);
}

// The first seven types keep 1..1000 in their fields; the web's take 1..4096.
TEST(SizeFields, RangeIsTheTypes) {
    // The cases sit on both sides of each limit: 1000 passes and 1001 fails for gif, 4096 passes
    // and 4097 fails for mp4. The message has to quote the limit of the type in question.
    struct Case {
        OutputType type;
        const char* side;
        bool ok;
        const char* message;
    };
    const Case cases[] = {
        {OutputType::Gif, "1000", true, ""},
        {OutputType::Gif, "1001", false, "Please enter a height between 1 and 1000."},
        {OutputType::Mp4, "4096", true, ""},
        {OutputType::Mp4, "4097", false, "Please enter a height between 1 and 4096."},
        {OutputType::PngSequence, "1001", true, ""},
        {OutputType::WebP, "0", false, "Please enter a height between 1 and 4096."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(OutputTypeName(c.type)) + " " + c.side);
        ConversionSettings s = valid(c.type, "/out/x");
        // The first argument is the height and the second the width. With the width fixed at "1",
        // a refusal can only concern the height, which is why the messages name it.
        const SettingsCheck read = ReadSizeFields(c.side, "1", s);
        EXPECT_EQ(read.ok, c.ok);
        EXPECT_EQ(read.message, c.message);
        if (c.ok) {
            // The text reader and the final check apply the limit separately. A side the reader
            // lets through must not be refused later, so the settings it has just filled go
            // through the check as well.
            EXPECT_TRUE(CheckAndCorrectSettings(s).ok);
        }
    }
    ConversionSettings s = valid(OutputType::Mp4, "/out/x");
    // Everything except the quality is valid here, so the refusal must come from the quality being
    // above its range.
    s.quality = 101;
    EXPECT_FALSE(CheckAndCorrectSettings(s).ok);
}

// An animation gets its extension appended unless the path already ends in it, in any letter case.
// A sequence writes into a folder, so its own extension is taken off instead.
TEST(CorrectOutputPath, ExtensionRulesByType) {
    struct Case {
        OutputType type;
        const char* typed;
        const char* corrected;
    };
    // A foreign extension is treated as part of the name: "movie.gif" as avi becomes
    // "movie.gif.avi", and "frames.bmp" stays whole for jpg. Apng also accepts ".apng" as its own.
    // Only the last path component counts, so the dots in "/old.set/anim" and "/out.jpg/frames"
    // change nothing.
    const Case cases[] = {
        {OutputType::Avi, "/out/movie", "/out/movie.avi"},
        {OutputType::Avi, "/out/movie.AVI", "/out/movie.AVI"},
        {OutputType::Avi, "/out/movie.Avi", "/out/movie.Avi"},
        {OutputType::Avi, "/out/movie.gif", "/out/movie.gif.avi"},
        {OutputType::Gif, "/old.set/anim", "/old.set/anim.gif"},
        {OutputType::Gif, "anim.gif", "anim.gif"},
        {OutputType::Mp4, "/out/clip", "/out/clip.mp4"},
        {OutputType::WebM, "/out/clip.WEBM", "/out/clip.WEBM"},
        {OutputType::Apng, "/out/anim.PNG", "/out/anim.PNG"},
        {OutputType::Apng, "/out/t.apng", "/out/t.apng"},
        {OutputType::Apng, "/out/t.APNG", "/out/t.APNG"},
        {OutputType::Apng, "/out/t.apng.gif", "/out/t.apng.gif.png"},
        {OutputType::WebP, "/out/t.apng", "/out/t.apng.webp"},
        {OutputType::WebP, "/out/anim.gif", "/out/anim.gif.webp"},
        {OutputType::PngSequence, "/out/frames.png", "/out/frames"},
        {OutputType::Swf, "/out/flash", "/out/flash.swf"},
        {OutputType::Swf, "/out/flash.", "/out/flash..swf"},
        {OutputType::JpgSequence, "/out/frames.JPG", "/out/frames"},
        {OutputType::JpgSequence, "/out/frames.bmp", "/out/frames.bmp"},
        {OutputType::JpgSequence, "/out.jpg/frames", "/out.jpg/frames"},
        {OutputType::BmpSequence, "/out/frames", "/out/frames"},
        {OutputType::BmpSequence, "/out/frames.bmp", "/out/frames"},
        {OutputType::TgaSequence, "/out/frames.tga", "/out/frames"},
        {OutputType::IcoSequence, "/icons/set.ico", "/icons/set"},
        {OutputType::IcoSequence, "/icons/set.ICO", "/icons/set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(OutputTypeName(c.type)) + " " + c.typed);
        EXPECT_EQ(CorrectOutputPath(c.type, c.typed), c.corrected);
        // The same correction must arrive through the full check, which stores it in outputPath.
        // Size and rate are valid here, so nothing but the path can make it fail.
        ConversionSettings s = valid(c.type, c.typed);
        const SettingsCheck check = CheckAndCorrectSettings(s);
        EXPECT_TRUE(check.ok) << check.message;
        EXPECT_EQ(s.outputPath, c.corrected);
    }
}

// The accepted range is 0.01 to 60 with both ends included. The check needs the double value:
// rounded to single precision, 0.01 becomes about 0.0099999998 and would drop below the limit.
TEST(FrameRateText, ReadLikeAtofAndCheckedInDouble) {
    struct Case {
        const char* text;
        bool accepted;
        double value;
    };
    // Leading blanks are skipped and trailing text is ignored, so " 12.5fps" reads as 12.5. Text
    // without a number reads as 0, which the range then refuses, so empty input needs no case of
    // its own.
    const Case cases[] = {
        {"0.01", true, 0.01},     {"60", true, 60.0},        {"15", true, 15.0},
        {"0.009", false, 0.009},  {"60.001", false, 60.001}, {"0", false, 0.0},
        {"abc", false, 0.0},      {"", false, 0.0},          {" 12.5fps", true, 12.5},
        {"\t29.97", true, 29.97}, {"-5", false, -5.0},       {"1e1", true, 10.0},
        {"nan", false, 0.0},      {"inf", false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("rate '") + c.text + "'");
        // The 0.0 listed for these two is only a filler and is not compared, as NaN equals
        // nothing, itself included. What matters for them is the refusal below; a NaN also makes
        // both "less than" and "greater than" tests false, so a range check written as two such
        // tests would let it through.
        if (std::string(c.text) != "nan" && std::string(c.text) != "inf") {
            EXPECT_DOUBLE_EQ(FrameRateOf(c.text), c.value);
        }
        ConversionSettings s = valid(OutputType::Avi, "/out/movie");
        s.frameRateText = c.text;
        const SettingsCheck check = CheckAndCorrectSettings(s);
        EXPECT_EQ(check.ok, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(check.message, "Frame rate is wrong");
            EXPECT_EQ(check.field, SettingsField::FrameRate);
            EXPECT_EQ(s.outputPath, "/out/movie") << "a refused OK corrects nothing";
        }
    }
}

// The renderer gets the rate rounded to float and widened back to double. 29.97 has no exact
// float, so it arrives as 29.96999931..., while 0.5 and 15 are exact and arrive unchanged. Exact
// comparison is intended, since a tolerance would hide the rounding.
TEST(FrameRateText, RenderReceivesSinglePrecision) {
    EXPECT_EQ(RenderFrameRate("29.97"), 29.9699993133544921875);
    EXPECT_EQ(RenderFrameRate("0.5"), 0.5);
    EXPECT_EQ(RenderFrameRate("15"), 15.0);
    EXPECT_NE(RenderFrameRate("0.01"), 0.01);
}

// The order is height, width, output path, frame rate. Apart from the last, the cases also spoil a
// field further down the order, so checking in another sequence would report a different field.
TEST(CheckAndCorrectSettings, ReportsOnlyTheFirstFailureInOrder) {
    struct Case {
        const char* name;
        unsigned height;
        unsigned width;
        const char* path;
        const char* rate;
        SettingsField field;
        const char* message;  // nullptr: our own wording, only checked to be non-empty
    };
    // In the second case both sides exceed the avi limit of 1000, and the height is still the one
    // reported. The third has a good height of 240, so the width of 1001 is next in line ahead of
    // the empty path and the bad rate.
    const Case cases[] = {
        {"height before everything", 0, 0, "", "abc", SettingsField::Height, nullptr},
        {"picture of 1600 x 1200", 1200, 1600, "/out/m", "15", SettingsField::Height, nullptr},
        {"width after height", 240, 1001, "", "abc", SettingsField::Width, nullptr},
        {"empty path before a bad rate", 240, 320, "", "abc", SettingsField::OutputPath,
         "Please input ouput file name"},
        {"bad rate", 240, 320, "/out/m", "0", SettingsField::FrameRate, "Frame rate is wrong"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionSettings s = valid(OutputType::Avi, c.path);
        s.height = c.height;
        s.width = c.width;
        s.frameRateText = c.rate;
        const SettingsCheck check = CheckAndCorrectSettings(s);
        EXPECT_FALSE(check.ok);
        EXPECT_EQ(check.field, c.field);
        if (c.message) {
            EXPECT_EQ(check.message, c.message);
        } else {
            // Cases without a fixed message concern only height or width, so these two words
            // suffice. The text must name the side and the limit, while the rest of the wording
            // may change freely.
            EXPECT_NE(check.message.find(c.field == SettingsField::Height ? "height" : "width"),
                      std::string::npos)
                << check.message;
            EXPECT_NE(check.message.find("1000"), std::string::npos) << check.message;
        }
    }
    // The ends of the range belong to it: 1000 and 1 are both accepted for avi.
    ConversionSettings edges = valid(OutputType::Avi, "/m");
    edges.width = 1000;
    edges.height = 1;
    EXPECT_TRUE(CheckAndCorrectSettings(edges).ok);
}

// Icons have a lower limit than the other types, 255 a side, and it is the settings check that
// enforces it.
TEST(CheckAndCorrectSettings, IconsAboveTwoHundredFiftyFiveAreRefusedBeforeRendering) {
    ConversionSettings s = valid(OutputType::IcoSequence, "/icons/set.ico");
    s.width = 255;
    s.height = 255;
    EXPECT_TRUE(CheckAndCorrectSettings(s).ok);
    EXPECT_EQ(s.outputPath, "/icons/set");

    // Width, height and the field to be blamed. 256 is the first value refused on either side;
    // with both sides at 1000 the height is reported, following the usual order.
    for (const auto& [w, h, field] : {std::tuple{256u, 100u, SettingsField::Width},
                                      std::tuple{100u, 256u, SettingsField::Height},
                                      std::tuple{1000u, 1000u, SettingsField::Height}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        ConversionSettings big = valid(OutputType::IcoSequence, "/icons/set.ico");
        big.width = w;
        big.height = h;
        const SettingsCheck check = CheckAndCorrectSettings(big);
        EXPECT_FALSE(check.ok);
        EXPECT_EQ(check.field, field);
        EXPECT_NE(check.message.find("255"), std::string::npos) << check.message;
        // A refusal leaves the path as typed. The extension is still there, unlike in the accepted
        // case above, where it was taken off.
        EXPECT_EQ(big.outputPath, "/icons/set.ico");
    }
    // Other types keep the full range.
    ConversionSettings bmp = valid(OutputType::BmpSequence, "/out/f");
    bmp.width = 1000;
    EXPECT_TRUE(CheckAndCorrectSettings(bmp).ok);
}

TEST(CheckAndCorrectSettings, SequencePathOfOnlyTheExtensionIsRefused) {
    // Correcting ".jpg" would leave no folder name and the pictures would go to "/".
    ConversionSettings s = valid(OutputType::JpgSequence, ".jpg");
    // The typed path is not empty, so testing it before the correction is not enough: the
    // corrected path has to be tested too. The user sees the same message as for an empty field,
    // and the typed text stays.
    const SettingsCheck check = CheckAndCorrectSettings(s);
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.message, "Please input ouput file name");
    EXPECT_EQ(s.outputPath, ".jpg");
}

// Parsing and range are separate steps: ParseUnsignedField accepts "0" as a number, and refusing
// it as a size is left to the range check.
TEST(SizeFields, TextMustBeAnUnsignedNumberInRange) {
    struct Case {
        const char* text;
        std::optional<unsigned> value;
    };
    // Blanks around the digits are allowed, but a sign, a fraction or trailing letters make the
    // text no number at all, unlike the frame rate. 4294967295 is the largest 32-bit unsigned
    // value; one more must give no value rather than wrap round to 0.
    const Case cases[] = {
        {"320", 320u},
        {" 42 ", 42u},
        {"0", 0u},
        {"007", 7u},
        {"", {}},
        {"  ", {}},
        {"-1", {}},
        {"+5", {}},
        {"12px", {}},
        {"1.5", {}},
        {"4294967295", 4294967295u},
        {"4294967296", {}},
        {"abc", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        EXPECT_EQ(ParseUnsignedField(c.text), c.value);
    }

    ConversionSettings s;
    // Both texts are bad, and the height is the one reported.
    SettingsCheck check = ReadSizeFields("abc", "x", s);
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.field, SettingsField::Height);
    // The height is stored before the width is read, so a failure on the width leaves the new
    // height of 240 in the settings. Callers must not expect them untouched after a refusal.
    check = ReadSizeFields("240", "12px", s);
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.field, SettingsField::Width);
    EXPECT_EQ(s.height, 240u);
    // The height is a proper number but out of range, and its range is tested before the width is
    // even parsed. Parsing both first would blame "abc".
    check = ReadSizeFields("1200", "abc", s);
    EXPECT_EQ(check.field, SettingsField::Height) << "height is read and checked first";
    check = ReadSizeFields("240", "320", s);
    EXPECT_TRUE(check.ok);
    EXPECT_EQ(s.width, 320u);
    EXPECT_EQ(s.height, 240u);
}

TEST(FrameShapeOf, BarsAreTheBackgroundOrTheTypesOwn) {
    // Walks the enum by integer, so a newly added type is covered without an entry here. This
    // relies on the values running from 0 without gaps.
    for (int i = 0; i < kOutputTypeCount; ++i) {
        const OutputType type = static_cast<OutputType>(i);
        SCOPED_TRACE(OutputTypeName(type));
        ConversionSettings s = valid(type, "out");
        s.fit = imaging::Fit::Contain;
        // Not given: black, transparent for the types that hold alpha.
        imaging::FrameShape shape = FrameShapeOf(s);
        EXPECT_EQ(shape.fit, imaging::Fit::Contain);
        EXPECT_EQ(shape.filter, OutputTypeDefaultScale(type));
        EXPECT_EQ(
            MakeRgb(shape.background.rgbRed, shape.background.rgbGreen, shape.background.rgbBlue),
            MakeRgb(0, 0, 0));
        // Written out by hand rather than taken from OutputTypeHoldsAlpha, so that function is
        // tested as well. A new type with alpha has to be added here.
        const bool alpha = type == OutputType::WebP || type == OutputType::Apng ||
                           type == OutputType::PngSequence || type == OutputType::Avif;
        EXPECT_EQ(OutputTypeHoldsAlpha(type), alpha);
        EXPECT_EQ(shape.backgroundAlpha, alpha ? 0 : 255);
        // Given: as given, whatever the type.
        s.background = imaging::Rgba{10, 20, 30, 40};
        shape = FrameShapeOf(s);
        EXPECT_EQ(shape.background.rgbRed, 10);
        EXPECT_EQ(shape.background.rgbGreen, 20);
        EXPECT_EQ(shape.background.rgbBlue, 30);
        EXPECT_EQ(shape.backgroundAlpha, 40);
    }
}

// The result is given * other / side, with halves rounded up, then kept within 1 and the limit.
// For 101 on a 2 x 1 shape that is 50.5, so 51.
TEST(FrameSize, OtherSideFollowsTheShapeWithinTheLimit) {
    struct Case {
        // `side` is the shape's length along the given side and `other` the length across it, so a
        // height is passed with the shape's height first. 0 in `given` or `side` means unknown and
        // gives 0, which also avoids dividing by zero.
        unsigned given, side, other, limit, expected;
    };
    // In the last case the product is 1.6e19, too large for 32 bits and for a signed 64-bit
    // integer. A wrapped product would give some arbitrary side instead of the limit.
    const Case cases[] = {
        {320, 4000, 3000, 1000, 240},    // a landscape photo by its width
        {240, 3000, 4000, 1000, 320},    // a portrait one
        {333, 4000, 3000, 1000, 250},    // 249.75 rounds up
        {101, 2, 1, 1000, 51},           // a half rounds up
        {1, 10000, 1, 4096, 1},          // never 0
        {1000, 3000, 4000, 1000, 1000},  // 1333 is more than the type takes
        {4096, 1, 1, 4096, 4096},
        {0, 4000, 3000, 1000, 0},                   // nothing given
        {320, 0, 3000, 1000, 0},                    // no shape known
        {4000000000u, 1, 4000000000u, 4096, 4096},  // no overflow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.given << " of " << c.side << " x " << c.other);
        EXPECT_EQ(OtherSideOfShape(c.given, c.side, c.other, c.limit), c.expected);
    }
}

}  // namespace
