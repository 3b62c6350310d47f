// SPDX-License-Identifier: GPL-2.0-or-later
#include "convert/animation_assembly.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "convert/gif_assembler.h"
#include "convert/swf_builder.h"
#include "list/timeline.h"

namespace {

// The number is padded to at least three digits, not cut to three: with "temp%03d.gif", frame 7
// gives temp007.gif and frame 1000 gives temp1000.gif, so names stay distinct but stop sorting in
// frame order.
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
        // The error_code overload reports a failed removal without throwing, so the loop goes on
        // and the caller still gets to return the assembler's Status.
        std::filesystem::remove(frameDir / name, ignored);
    }
}

// The pointers borrow the strings' own storage: `texts` must outlive them and stay unchanged while
// they are in use.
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
    // 10 frames at 15 a second give 6.67, passed on as 6. A zero rate gives infinity or NaN, which
    // the next test turns into 0.
    const double tenths = 10.0 * frameCount / frameRate;
    if (!std::isfinite(tenths) || tenths <= 0.0) return 0;
    // Converting a double beyond int's range is undefined, so large values are capped before the
    // cast.
    if (tenths >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(std::trunc(tenths));
}

std::vector<int> GifDelaysOf(const std::vector<codecs::FrameTime>& durations) {
    std::vector<int> delays;
    delays.reserve(durations.size());
    codecs::FrameTime end{0, 1};
    int64_t given = 0;
    for (const codecs::FrameTime& d : durations) {
        // An unknown or empty duration leaves the end where it was, yet still gets an entry below,
        // which keeps one delay per frame.
        if (d.known() && d.num > 0) end = timeline::Add(end, d);
        // round(100 * end), halves up
        const __int128 twice = static_cast<__int128>(end.num) * 200 + end.den;
        // Three frames of 1/15 s end at 7, 13 and 20 hundredths, giving delays of 7, 6 and 7.
        const int64_t at = static_cast<int64_t>(twice / (static_cast<__int128>(end.den) * 2));
        const int64_t delay = std::clamp<int64_t>(at - given, 2, 65535);
        delays.push_back(static_cast<int>(delay));
        // The clamped delay is what counts, so later frames pay back the excess: lengths of 1, 1
        // and 5 hundredths become 2, 2 and 3, still 7 in all.
        given += delay;
    }
    return delays;
}

tessaline::Status AssembleGifAnimation(const std::filesystem::path& frameDir, int frameCount,
                                       const std::string& outputPath, double frameRate, int workers,
                                       int lossy, const std::vector<int>* delays,
                                       std::stop_token stop) {
    // A negative count would become a huge size in the reserve below.
    const int count = std::max(frameCount, 0);
    std::vector<std::string> frameNames;
    frameNames.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) frameNames.push_back(GifFrameFileName(i));

    std::vector<std::string> args{"whirlgif", "-o", outputPath, "-l"};
    if (delays) {
        std::string list;
        for (const int delay : *delays) {
            if (!list.empty()) list += ',';
            list += std::to_string(delay);
        }
        args.insert(args.end(), {"-delays", list});
    } else {
        args.insert(args.end(), {"-time", std::to_string(GifTimeValue(count, frameRate))});
    }
    if (lossy > 0) args.insert(args.end(), {"-lossy", std::to_string(lossy)});
    args.insert(args.end(), frameNames.begin(), frameNames.end());
    // Taken only once `args` is complete, as a later insert could move the strings and leave these
    // pointers dangling.
    const std::vector<const char*> argv = pointersTo(args);

    tessaline::Status assembled = AssembleAnimatedGif(static_cast<int>(argv.size()), argv.data(),
                                                      frameDir, workers, std::move(stop));
    removeFrameFiles(frameDir, frameNames);
    return assembled;
}

tessaline::Status BuildSwfAnimation(const std::filesystem::path& frameDir, int frameCount,
                                    const std::string& outputPath, double frameRate, int width,
                                    int height, std::stop_token stop) {
    const int count = std::max(frameCount, 0);
    std::vector<std::string> frameNames;
    frameNames.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) frameNames.push_back(JpegFrameFileName(i));
    const std::vector<const char*> names = pointersTo(frameNames);

    tessaline::Status built = BuildSwfFromJpegs(outputPath.c_str(), count, frameRate, width, height,
                                                names.data(), frameDir, std::move(stop));
    // Has to come after the builder returns, since it is given these files by name.
    removeFrameFiles(frameDir, frameNames);
    return built;
}
