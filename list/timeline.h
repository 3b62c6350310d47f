// SPDX-License-Identifier: GPL-2.0-or-later
// The list as a timeline: each entry shown for its duration, one after the other. Cutting a
// span out of it, sampling it at a rate, playing it backward or forward and back are pure
// functions of the (entry, duration) pairs, with exact fractions of a second throughout.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "imaging/codecs/frame_sequence.h"

namespace timeline {

using codecs::FrameTime;

// One place in the timeline: the list entry shown and for how long (known, above 0).
struct Shown {
    int entry = 0;
    FrameTime duration;
    bool operator==(const Shown&) const = default;
};
using Timeline = std::vector<Shown>;

// a + b and a - b, and a compared with b, for known times (results in lowest terms).
FrameTime Add(FrameTime a, FrameTime b);
FrameTime Subtract(FrameTime a, FrameTime b);
int Compare(FrameTime a, FrameTime b);  // -1, 0 or 1
FrameTime Length(const Timeline& shown);

// "12", "12.5", "1:02.25", "1:00:00" (seconds, or [hh:]mm:ss[.fff] with minutes and seconds
// under 60 after the first field); nullopt for anything else.
std::optional<FrameTime> ParseTime(std::string_view text);

// The part from `from` to `to` (the end when nullopt): the first entry is the one on screen
// at `from`, the last the one on screen just before `to`, each shortened to the part inside.
// Empty when nothing is shown in the span.
Timeline Cut(const Timeline& shown, FrameTime from, std::optional<FrameTime> to);

// The timeline sampled `fps` times a second (num / den frames per second), of the same length
// rounded to whole frames (at least one): frame k is the entry on screen at k / fps, each
// lasting 1 / fps.
Timeline Sample(const Timeline& shown, FrameTime fps);

// Backward; forward then backward without showing either turning entry twice.
Timeline Reverse(const Timeline& shown);
Timeline Bounce(const Timeline& shown);

}  // namespace timeline
