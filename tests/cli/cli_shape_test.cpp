// SPDX-License-Identifier: GPL-2.0-or-later
// tessaline-convert's --scale: the resize each type takes unless told, and the one asked for,
// reach the written frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "imaging/frame_shape.h"
#include "imaging/ximage.h"
#include "support/command.h"
#include "support/files.h"
#include "support/same_picture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::shellQuote;

const std::string kBinary = std::string(TESSALINE_BINARY_DIR) + "/app/tessaline-convert";

// The status starts at -1, so a result that was never filled in cannot pass for a successful run.
struct CliRun {
    int status = -1;
    std::string err;
};

// Puts -q before the arguments, so that whatever is left in `err` is a warning or an error.
// Standard error goes through a file in `dir`, which is removed again after reading; standard
// output is not kept.
CliRun cli(const testsupport::TempDir& dir, const std::string& arguments) {
    const std::string errFile = dir.file("stderr.txt");
    const testsupport::CommandResult r = testsupport::runCommand(
        shellQuote(kBinary) + " -q " + arguments + " 2>" + shellQuote(errFile) + " </dev/null");
    CliRun result{r.status, testsupport::readText(errFile)};
    fs::remove(errFile);
    return result;
}

// A picture whose every pixel differs from its neighbours, so that nearest and smooth differ.
CxImage pattern(long w, long h) {
    CxImage img;
    img.Create(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 24);
    // The factors make a step to the side or down change the colour, wrapping at 256: (0, 0) is
    // (0, 0, 0), (1, 0) is (37, 5, 29) and (0, 1) is (11, 53, 29). On a flat picture both filters
    // would give the same pixels and the tests could not tell them apart.
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x)
            img.SetPixelColor(
                x, y,
                MakeRgb((x * 37 + y * 11) & 0xFF, (x * 5 + y * 53) & 0xFF, ((x ^ y) * 29) & 0xFF));
    return img;
}

}  // namespace

TEST(CliShape, BadValuesAreRefused) {
    testsupport::TempDir dir;
    ASSERT_TRUE(pattern(8, 8).Save(dir.file("in.png"), static_cast<int>(ImageFormat::Png)));
    struct Case {
        const char* arguments;
        const char* message;
    };
    // The values with # stand in single quotes because the shell would otherwise take the rest of
    // the line as a comment. `#12345` has five digits, so it is neither of the two hex forms.
    const Case cases[] = {
        {"--scale sharp", "--scale takes nearest or smooth"},
        {"--fit fill", "--fit takes stretch, contain or cover"},
        {"--background red",
         "--background takes #rrggbb, #rrggbbaa, transparent, black, white or gray, not 'red'"},
        {"--background '#12345'", "not '#12345'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CliRun run =
            cli(dir, std::string(c.arguments) + " -o " + shellQuote(dir.file("out")) + " " +
                         shellQuote(dir.file("in.png")));
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // With no -t given the output is an AVI, so `out` would have become out.avi.
        EXPECT_FALSE(fs::exists(dir / "out.avi"));
    }
}

// Works out both expected pictures in this process, then has the program resize the same input and
// compares pixel by pixel. PNG and BMP are lossless, so an exact match can be asked for.
TEST(CliShape, EachTypesResizeAndTheOneAskedFor) {
    testsupport::TempDir dir;
    const CxImage input = pattern(64, 48);
    const std::string in = dir.file("in.png");
    ASSERT_TRUE(CxImage(input).Save(in, static_cast<int>(ImageFormat::Png)));
    CxImage nearest, smooth;
    nearest.Copy(input);
    ASSERT_TRUE(nearest.Resample(21, 15, 1));
    smooth.Copy(input);
    // Just the filter is set here; the fit and the background stay at the defaults of FrameShape.
    imaging::FrameShape shape;
    shape.filter = imaging::ScaleFilter::Smooth;
    ASSERT_TRUE(imaging::ShapePicture(smooth, 21, 15, shape));

    struct Case {
        const char* type;
        const char* scale;  // "" : the type's own
        const char* picture;
        bool smooth;
    };
    // Each type runs once with its own filter and once with the opposite one: smooth, then nearest
    // for PNG; nearest, then smooth for BMP. An option that was ignored would therefore fail one
    // row of each pair.
    const Case cases[] = {
        {"png", "", "render000.png", true},
        {"png", "--scale nearest", "render000.png", false},
        {"bmp", "", "render000.bmp", false},
        {"bmp", "--scale smooth", "render000.bmp", true},
    };
    // Numbers the output folders, so that no case can read a picture left by an earlier one.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.scale);
        const std::string out = dir.file("out" + std::to_string(n++));
        const CliRun run =
            cli(dir, std::string("-t ") + c.type + " " + c.scale + " -W 21 -H 15 -o " +
                         shellQuote(out) + " " + shellQuote(in));
        ASSERT_EQ(run.status, 0) << run.err;
        CxImage written;
        ASSERT_TRUE(written.Load((fs::path(out) / c.picture).string(), 0));
        const CxImage& expected = c.smooth ? smooth : nearest;
        // The size is settled first, as the loops below read 21 x 15 positions in both pictures.
        // ASSERT then stops at the first differing pixel instead of reporting up to 315.
        ASSERT_EQ(written.GetWidth(), 21);
        ASSERT_EQ(written.GetHeight(), 15);
        for (long y = 0; y < 15; ++y)
            for (long x = 0; x < 21; ++x)
                ASSERT_EQ(written.GetPixelColor(x, y), expected.GetPixelColor(x, y))
                    << "at " << x << ", " << y;
    }
}

// A red picture with a white disc in the middle.
CxImage discPicture(long w, long h) {
    CxImage img;
    img.Create(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 24);
    // For 30 x 40 the radius is 0.2 * 30 = 6 around (15, 20). The 0.5 added below measures from
    // pixel centres: (15, 20) is about 0.7 away and white, (0, 0) about 24 away and red.
    const double r = 0.2 * static_cast<double>(std::min(w, h));
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x)
            img.SetPixelColor(x, y,
                              std::hypot(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0) < r
                                  ? MakeRgb(255, 255, 255)
                                  : MakeRgb(255, 0, 0));
    return img;
}

TEST(CliShape, FitAndBackgroundReachTheFrames) {
    testsupport::TempDir dir;
    const CxImage input = discPicture(30, 40);
    const std::string in = dir.file("in.png");
    ASSERT_TRUE(CxImage(input).Save(in, static_cast<int>(ImageFormat::Png)));
    struct Case {
        const char* arguments;
        imaging::Fit fit;
        imaging::ScaleFilter filter;
        RGBQUAD background;
    };
    // What the options leave out is filled in by the expected values: nearest for BMP, and black
    // as the background. The filter and background are still passed on to ShapePicture, which
    // makes the picture to compare with.
    const Case cases[] = {
        {"--fit contain --background '#00ff00'", imaging::Fit::Contain,
         imaging::ScaleFilter::Nearest, MakeRgb(0, 255, 0)},
        {"--fit contain --scale smooth", imaging::Fit::Contain, imaging::ScaleFilter::Smooth,
         MakeRgb(0, 0, 0)},
        {"--fit cover", imaging::Fit::Cover, imaging::ScaleFilter::Nearest, MakeRgb(0, 0, 0)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string out = dir.file("out" + std::to_string(n++));
        const CliRun run = cli(dir, std::string("-t bmp -W 33 -H 21 ") + c.arguments + " -o " +
                                        shellQuote(out) + " " + shellQuote(in));
        ASSERT_EQ(run.status, 0) << run.err;
        CxImage expected;
        expected.Copy(input);
        imaging::FrameShape shape;
        shape.fit = c.fit;
        shape.filter = c.filter;
        shape.background = c.background;
        ASSERT_TRUE(imaging::ShapePicture(expected, 33, 21, shape));
        CxImage written;
        ASSERT_TRUE(written.Load((fs::path(out) / "render000.bmp").string(), 0));
        ASSERT_EQ(written.GetWidth(), 33);
        ASSERT_EQ(written.GetHeight(), 21);
        for (long y = 0; y < 21; ++y)
            for (long x = 0; x < 33; ++x)
                ASSERT_EQ(written.GetPixelColor(x, y), expected.GetPixelColor(x, y))
                    << "at " << x << ", " << y;
        // Contain: 16 columns of the picture's shape (15.75 rounded), bars of 8 and 9.
        if (c.fit == imaging::Fit::Contain) {
            // The picture takes columns 8 to 23 of the 33, so these four reads sit on both sides
            // of each edge: 7 and 24 are the bars' nearest columns, 8 and 23 the picture's
            // outermost. Row 10 is the middle row, and red there can equal neither green nor
            // black.
            EXPECT_EQ(written.GetPixelColor(7, 10), c.background);
            EXPECT_NE(written.GetPixelColor(8, 10), c.background);
            EXPECT_NE(written.GetPixelColor(23, 10), c.background);
            EXPECT_EQ(written.GetPixelColor(24, 10), c.background);
        }
    }
}

TEST(CliShape, OneSideGivenTheOtherFollowsTheFirstPicture) {
    testsupport::TempDir dir;
    const std::string landscape = dir.file("landscape.png");
    const std::string portrait = dir.file("portrait.png");
    ASSERT_TRUE(pattern(400, 300).Save(landscape, static_cast<int>(ImageFormat::Png)));
    ASSERT_TRUE(pattern(300, 400).Save(portrait, static_cast<int>(ImageFormat::Png)));
    struct Case {
        const char* arguments;
        // Points at `landscape` or `portrait` itself: the loop compares the address to find out
        // which of the two goes second.
        const std::string* first;
        long width, height;
        const char* warning;  // "" : none
    };
    // The missing side is the given one times the first picture's ratio, rounded: 320 * 300 / 400
    // = 240, 240 * 300 / 400 = 180, and 333 * 300 / 400 = 249.75 gives 250. In the last row 1000 *
    // 400 / 300 gives 1333, which is lowered to 1000.
    const Case cases[] = {
        {"-t bmp -W 320", &landscape, 320, 240, ""},
        {"-t bmp -H 240", &portrait, 180, 240, ""},
        {"-t bmp -W 333", &landscape, 333, 250, ""},
        // Beyond what the type takes: the most it takes, said so.
        {"-t bmp -W 1000", &portrait, 1000, 1000,
         "warning: the height is 1000, the most -t bmp takes; the first picture's shape would "
         "make it 1333"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string out = dir.file("out" + std::to_string(n++));
        // The first picture's shape counts, not the second's.
        const std::string other = c.first == &landscape ? portrait : landscape;
        const CliRun run = cli(dir, std::string(c.arguments) + " -o " + shellQuote(out) + " " +
                                        shellQuote(*c.first) + " " + shellQuote(other));
        ASSERT_EQ(run.status, 0) << run.err;
        // A warning comes through in spite of -q; where none is due, standard error must be empty
        // to the last character.
        if (*c.warning) {
            EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, "");
        }
        // Both frames have the one size, also the second, whose picture has the other shape.
        for (const char* name : {"render000", "render001"}) {
            CxImage written;
            const std::string extension =
                std::string(c.arguments).find("png") != std::string::npos ? ".png" : ".bmp";
            ASSERT_TRUE(written.Load((fs::path(out) / name).string() + extension, 0)) << name;
            EXPECT_EQ(written.GetWidth(), c.width);
            EXPECT_EQ(written.GetHeight(), c.height);
        }
    }
    // A side refused as typed is told in the option's words.
    const CliRun refused =
        cli(dir, "-t bmp -W 1001 -o " + shellQuote(dir.file("no")) + " " + shellQuote(landscape));
    // A typed 1001 ends the run, whereas the computed 1333 above was lowered to 1000 and the run
    // went on.
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("width"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(dir / "no"));
}
