// The options dialog's OK: checks in their order, the rate as atof reads it, and the output
// path corrections.
#include <gtest/gtest.h>

#include <string>

#include "convert/conversion_settings.h"

namespace {

ConversionSettings valid(OutputType type, std::string path) {
    ConversionSettings s;
    s.type = type;
    s.outputPath = std::move(path);
    s.width = 200;  // small enough for every type, icons included
    s.height = 150;
    s.frameRateText = "15";
    return s;
}

TEST(OutputTypeTable, ExtensionsFiltersAndDepths) {
    struct Row {
        OutputType type;
        int value;
        const char* extension;
        const char* filter;
        int code;
        uint32_t depth;
        bool animation;
    };
    const Row rows[] = {
        {OutputType::Avi, 0, ".avi", "Avi Movie (*.Avi)|*.avi||", 0, 24, true},
        {OutputType::Gif, 1, ".gif", "Gif Movie (*.gif)|*.gif||", 2, 8, true},
        {OutputType::Swf, 2, ".swf", "Swf File (*.swf)|*.swf||", 3, 24, true},
        {OutputType::JpgSequence, 3, ".jpg", "Jpg File (*.jpg)|*.jpg||", 3, 24, false},
        {OutputType::TgaSequence, 4, ".tga", "Tga File (*.tga)|*.tga||", 7, 24, false},
        {OutputType::BmpSequence, 5, ".bmp", "Bmp File (*.bmp)|*.bmp||", 1, 24, false},
        {OutputType::IcoSequence, 6, ".ico", "Ico File (*.ico)|*.ico||", 5, 8, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.extension);
        EXPECT_EQ(static_cast<int>(row.type), row.value);
        EXPECT_EQ(OutputTypeFromInt(row.value), row.type);
        EXPECT_STREQ(OutputTypeExtension(row.type), row.extension);
        EXPECT_STREQ(OutputTypeBrowseFilter(row.type), row.filter);
        EXPECT_EQ(OutputTypeFormatCode(row.type), row.code);
        EXPECT_EQ(OutputTypeBitDepth(row.type), row.depth);
        EXPECT_EQ(IsAnimationType(row.type), row.animation);
        EXPECT_EQ(IsSequenceType(row.type), !row.animation);
        EXPECT_EQ(OutputTypeFromName(row.extension + 1), row.type);
    }
    EXPECT_FALSE(OutputTypeFromInt(7));
    EXPECT_FALSE(OutputTypeFromInt(-1));
    EXPECT_FALSE(OutputTypeFromName("png"));
    EXPECT_EQ(OutputTypeFromName("GIF"), OutputType::Gif);
}

TEST(CorrectOutputPath, ExtensionRulesByType) {
    struct Case {
        OutputType type;
        const char* typed;
        const char* corrected;
    };
    const Case cases[] = {
        {OutputType::Avi, "/out/movie", "/out/movie.avi"},
        {OutputType::Avi, "/out/movie.AVI", "/out/movie.AVI"},
        {OutputType::Avi, "/out/movie.Avi", "/out/movie.Avi"},
        {OutputType::Avi, "/out/movie.gif", "/out/movie.gif.avi"},
        {OutputType::Gif, "/old.set/anim", "/old.set/anim.gif"},
        {OutputType::Gif, "anim.gif", "anim.gif"},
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
        ConversionSettings s = valid(c.type, c.typed);
        const SettingsCheck check = CheckAndCorrectSettings(s);
        EXPECT_TRUE(check.ok) << check.message;
        EXPECT_EQ(s.outputPath, c.corrected);
    }
}

TEST(FrameRateText, ReadLikeAtofAndCheckedInDouble) {
    struct Case {
        const char* text;
        bool accepted;
        double value;
    };
    const Case cases[] = {
        {"0.01", true, 0.01},     {"60", true, 60.0},        {"15", true, 15.0},
        {"0.009", false, 0.009},  {"60.001", false, 60.001}, {"0", false, 0.0},
        {"abc", false, 0.0},      {"", false, 0.0},          {" 12.5fps", true, 12.5},
        {"\t29.97", true, 29.97}, {"-5", false, -5.0},       {"1e1", true, 10.0},
        {"nan", false, 0.0},      {"inf", false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("rate '") + c.text + "'");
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

TEST(FrameRateText, RenderReceivesSinglePrecision) {
    EXPECT_EQ(RenderFrameRate("29.97"), 29.9699993133544921875);
    EXPECT_EQ(RenderFrameRate("0.5"), 0.5);
    EXPECT_EQ(RenderFrameRate("15"), 15.0);
    EXPECT_NE(RenderFrameRate("0.01"), 0.01);
}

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
            EXPECT_NE(check.message.find(c.field == SettingsField::Height ? "height" : "width"),
                      std::string::npos)
                << check.message;
            EXPECT_NE(check.message.find("1000"), std::string::npos) << check.message;
        }
    }
    ConversionSettings edges = valid(OutputType::Avi, "/m");
    edges.width = 1000;
    edges.height = 1;
    EXPECT_TRUE(CheckAndCorrectSettings(edges).ok);
}

TEST(CheckAndCorrectSettings, IconsAboveTwoHundredFiftyFiveAreRefusedBeforeRendering) {
    ConversionSettings s = valid(OutputType::IcoSequence, "/icons/set.ico");
    s.width = 255;
    s.height = 255;
    EXPECT_TRUE(CheckAndCorrectSettings(s).ok);
    EXPECT_EQ(s.outputPath, "/icons/set");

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
    const SettingsCheck check = CheckAndCorrectSettings(s);
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.message, "Please input ouput file name");
    EXPECT_EQ(s.outputPath, ".jpg");
}

TEST(SizeFields, TextMustBeAnUnsignedNumberInRange) {
    struct Case {
        const char* text;
        std::optional<unsigned> value;
    };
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
    SettingsCheck check = ReadSizeFields("abc", "x", s);
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.field, SettingsField::Height);
    check = ReadSizeFields("240", "12px", s);
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.field, SettingsField::Width);
    EXPECT_EQ(s.height, 240u);
    check = ReadSizeFields("1200", "abc", s);
    EXPECT_EQ(check.field, SettingsField::Height) << "height is read and checked first";
    check = ReadSizeFields("240", "320", s);
    EXPECT_TRUE(check.ok);
    EXPECT_EQ(s.width, 320u);
    EXPECT_EQ(s.height, 240u);
}

}  // namespace
