// SPDX-License-Identifier: GPL-2.0-or-later
#include "convert/animation_assembly.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>
#include <vector>

#include "convert/gif_assembler.h"
#include "convert/swf_builder.h"

namespace {

std::string frameFileName(const char* pattern, int i) {
    char name[32];
    std::snprintf(name, sizeof name, pattern, i);
    return name;
}

// A frame file that is already gone (its save failed) is no reason to keep the others.
void removeFrameFiles(const std::filesystem::path& frameDir,
                      const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        std::error_code ignored;
        std::filesystem::remove(frameDir / name, ignored);
    }
}

std::vector<const char*> pointersTo(const std::vector<std::string>& texts) {
    std::vector<const char*> pointers;
    pointers.reserve(texts.size());
    for (const std::string& text : texts) pointers.push_back(text.c_str());
    return pointers;
}

}  // namespace

std::string GifFrameFileName(int i) {
    return frameFileName("temp%03d.gif", i);
}
std::string JpegFrameFileName(int i) {
    return frameFileName("temp%03d.jpg", i);
}

int GifTimeValue(int frameCount, double frameRate) {
    const double tenths = 10.0 * frameCount / frameRate;
    if (!std::isfinite(tenths) || tenths <= 0.0) return 0;
    if (tenths >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(std::trunc(tenths));
}

tessaline::Status AssembleGifAnimation(const std::filesystem::path& frameDir, int frameCount,
                                       const std::string& outputPath, double frameRate, int workers,
                                       int lossy) {
    const int count = std::max(frameCount, 0);
    std::vector<std::string> frameNames;
    frameNames.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) frameNames.push_back(GifFrameFileName(i));

    std::vector<std::string> args{"whirlgif", "-o",
                                  outputPath, "-l",
                                  "-time",    std::to_string(GifTimeValue(count, frameRate))};
    if (lossy > 0) args.insert(args.end(), {"-lossy", std::to_string(lossy)});
    args.insert(args.end(), frameNames.begin(), frameNames.end());
    const std::vector<const char*> argv = pointersTo(args);

    tessaline::Status assembled =
        AssembleAnimatedGif(static_cast<int>(argv.size()), argv.data(), frameDir, workers);
    removeFrameFiles(frameDir, frameNames);
    return assembled;
}

tessaline::Status BuildSwfAnimation(const std::filesystem::path& frameDir, int frameCount,
                                    const std::string& outputPath, double frameRate, int width,
                                    int height) {
    const int count = std::max(frameCount, 0);
    std::vector<std::string> frameNames;
    frameNames.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) frameNames.push_back(JpegFrameFileName(i));
    const std::vector<const char*> names = pointersTo(frameNames);

    tessaline::Status built = BuildSwfFromJpegs(outputPath.c_str(), count, frameRate, width, height,
                                                names.data(), frameDir);
    removeFrameFiles(frameDir, frameNames);
    return built;
}
