// SPDX-License-Identifier: GPL-2.0-or-later
#include "convert/chroma_choice.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// A difference of a channel this large between neighbours is an edge drawn, not a gradient.
constexpr int kHardEdge = 48;
// About this many pairs are looked at in a frame, rows spread evenly over it.
constexpr long kPairsPerFrame = 1 << 18;

}  // namespace

ScreenLikeness JudgeScreenLikeness(const std::vector<CxImage>& frames) {
    uint64_t pairs = 0, flat = 0, hard = 0;
    for (const CxImage& frame : frames) {
        if (!frame.IsValid() || frame.GetWidth() < 2) continue;
        const long width = static_cast<long>(frame.GetWidth());
        const long height = static_cast<long>(frame.GetHeight());
        const long rowStep = std::max(1L, height * (width - 1) / kPairsPerFrame);
        for (long y = 0; y < height; y += rowStep) {
            RGBQUAD left = frame.GetPixelColor(0, y);
            for (long x = 1; x < width; ++x) {
                const RGBQUAD right = frame.GetPixelColor(x, y);
                const int most = std::max({std::abs(left.rgbRed - right.rgbRed),
                                           std::abs(left.rgbGreen - right.rgbGreen),
                                           std::abs(left.rgbBlue - right.rgbBlue)});
                ++pairs;
                if (most == 0) ++flat;
                if (most >= kHardEdge) ++hard;
                left = right;
            }
        }
    }
    ScreenLikeness seen;
    if (pairs == 0) return seen;
    seen.flat = static_cast<double>(flat) / static_cast<double>(pairs);
    seen.hard = flat == pairs ? 1.0 : static_cast<double>(hard) / static_cast<double>(pairs - flat);
    return seen;
}
