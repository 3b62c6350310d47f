// SPDX-License-Identifier: GPL-2.0-or-later
#include "convert/frame_size.h"

#include <algorithm>

// Tries one given side first, then the picture's own size, then shrinks the longer side to the
// limit; OtherSideOfShape does the same proportion alone, clamped to its limit.
std::pair<unsigned, unsigned> SuggestFrameSize(unsigned width, unsigned height, unsigned limit,
                                               unsigned givenWidth, unsigned givenHeight) {
    const auto scaled = [](unsigned value, unsigned to, unsigned from) {
        const unsigned long long product = static_cast<unsigned long long>(value) * to;
        // Adding half the divisor rounds to nearest; a 10000 x 3 picture at limit 100 gives 0,
        // raised to 1.
        return static_cast<unsigned>(std::max<unsigned long long>(1, (product + from / 2) / from));
    };
    if (width == 0 || height == 0 || limit == 0) return {limit, limit};
    // With both sides given, neither branch applies. A width whose height overshoots is dropped:
    // 1000 x 3000, width 500, limit 1000 needs 1500, so the result is 333 x 1000.
    if (givenWidth >= 1 && givenWidth <= limit && givenHeight == 0) {
        const unsigned h = scaled(height, givenWidth, width);
        if (h <= limit) return {givenWidth, h};
    }
    if (givenHeight >= 1 && givenHeight <= limit && givenWidth == 0) {
        const unsigned w = scaled(width, givenHeight, height);
        if (w <= limit) return {w, givenHeight};
    }
    if (width <= limit && height <= limit) return {width, height};
    if (width >= height) return {limit, std::min(limit, scaled(height, limit, width))};
    return {std::min(limit, scaled(width, limit, height)), limit};
}

unsigned OtherSideOfShape(unsigned given, unsigned side, unsigned other, unsigned limit) {
    if (given == 0 || side == 0 || other == 0) return 0;
    const unsigned long long product = static_cast<unsigned long long>(given) * other;
    const unsigned long long rounded = (2 * product + side) / (2ull * side);
    // Clamped before narrowing; a limit of 0 counts as 1, since std::clamp needs low <= high.
    return static_cast<unsigned>(std::clamp<unsigned long long>(rounded, 1, std::max(limit, 1u)));
}
