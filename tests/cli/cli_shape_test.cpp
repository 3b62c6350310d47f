// SPDX-License-Identifier: GPL-2.0-or-later
// tessaline-convert's --scale: the resize each type takes unless told, and the one asked for,
// reach the written frames.
#include <gtest/gtest.h>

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

struct CliRun {
    int status = -1;
    std::string err;
};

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
    const CliRun run = cli(dir, "--scale sharp -o " + shellQuote(dir.file("out")) + " " +
                                    shellQuote(dir.file("in.png")));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--scale takes nearest or smooth"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "out.avi"));
}

TEST(CliShape, EachTypesResizeAndTheOneAskedFor) {
    testsupport::TempDir dir;
    const CxImage input = pattern(64, 48);
    const std::string in = dir.file("in.png");
    ASSERT_TRUE(CxImage(input).Save(in, static_cast<int>(ImageFormat::Png)));
    CxImage nearest, smooth;
    nearest.Copy(input);
    ASSERT_TRUE(nearest.Resample(21, 15, 1));
    smooth.Copy(input);
    imaging::FrameShape shape;
    shape.filter = imaging::ScaleFilter::Smooth;
    ASSERT_TRUE(imaging::ShapePicture(smooth, 21, 15, shape));

    struct Case {
        const char* type;
        const char* scale;  // "" : the type's own
        const char* picture;
        bool smooth;
    };
    const Case cases[] = {
        {"png", "", "render000.png", true},
        {"png", "--scale nearest", "render000.png", false},
        {"bmp", "", "render000.bmp", false},
        {"bmp", "--scale smooth", "render000.bmp", true},
    };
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
        ASSERT_EQ(written.GetWidth(), 21);
        ASSERT_EQ(written.GetHeight(), 15);
        for (long y = 0; y < 15; ++y)
            for (long x = 0; x < 21; ++x)
                ASSERT_EQ(written.GetPixelColor(x, y), expected.GetPixelColor(x, y))
                    << "at " << x << ", " << y;
    }
}
