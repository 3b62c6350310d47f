// SPDX-License-Identifier: GPL-2.0-or-later
// The timeline's shapes on a clip whose frames are their numbers: 60 frames a second for two
// seconds, and one of varying rate; every list exact, entry by entry and duration by duration.
#include "list/timeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using timeline::FrameTime;
using timeline::Shown;
using timeline::Timeline;

Timeline steady(int frames, int64_t fps) {
    Timeline t;
    for (int i = 0; i < frames; ++i) t.push_back({i, {1, fps}});
    return t;
}

std::vector<int> entries(const Timeline& t) {
    std::vector<int> out;
    for (const Shown& s : t) out.push_back(s.entry);
    return out;
}

std::vector<int> range(int first, int last, int step = 1) {
    std::vector<int> out;
    for (int i = first; i <= last; i += step) out.push_back(i);
    return out;
}

TEST(Timeline, TimesAreSecondsOrClockText) {
    const struct {
        const char* text;
        std::optional<FrameTime> time;
    } cases[] = {
        {"12", FrameTime{12, 1}},
        {"0.5", FrameTime{1, 2}},
        {"1:02.25", FrameTime{249, 4}},
        {"01:00:00", FrameTime{3600, 1}},
        {"0:00:01.001", FrameTime{1001, 1000}},
        {"1:60", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"1.2.3", std::nullopt},
        {"ten", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = timeline::ParseTime(c.text);
        ASSERT_EQ(parsed.has_value(), c.time.has_value());
        if (parsed) {
            EXPECT_EQ(*parsed, *c.time);
        }
    }
}

TEST(Timeline, CutsAreFrameExact) {
    const Timeline clip = steady(120, 60);
    const struct {
        const char* name;
        FrameTime from;
        std::optional<FrameTime> to;
        std::vector<int> expected;
        FrameTime firstDuration, lastDuration;
    } cases[] = {
        // On frame boundaries: frames 30..59.
        {"half to one", {1, 2}, FrameTime{1, 1}, range(30, 59), {1, 60}, {1, 60}},
        // Inside frames: the one on screen at FROM, the one on screen just before TO, each
        // shortened to what lies inside.
        {"inside", {101, 200}, FrameTime{1001, 1000}, range(30, 60), {7, 600}, {1, 1000}},
        {"to the end", {19, 10}, std::nullopt, range(114, 119), {1, 60}, {1, 60}},
        {"past the end", {3, 1}, std::nullopt, {}, {}, {}},
        {"empty span", {1, 2}, FrameTime{1, 2}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Timeline cut = timeline::Cut(clip, c.from, c.to);
        EXPECT_EQ(entries(cut), c.expected);
        if (cut.empty()) continue;
        EXPECT_EQ(cut.front().duration, c.firstDuration);
        EXPECT_EQ(cut.back().duration, c.lastDuration);
        const FrameTime end = c.to ? *c.to : timeline::Length(clip);
        EXPECT_EQ(timeline::Length(cut), timeline::Subtract(end, c.from));
    }
}

TEST(Timeline, SamplingKeepsTheLength) {
    // 60 to 15 frames a second: every fourth frame, each lasting a fifteenth.
    const Timeline fast = timeline::Sample(steady(120, 60), {15, 1});
    EXPECT_EQ(entries(fast), range(0, 116, 4));
    for (const Shown& s : fast) EXPECT_EQ(s.duration, (FrameTime{1, 15}));
    // 10 to 25: frames shown again where they last longer than a frame of the output.
    EXPECT_EQ(entries(timeline::Sample(steady(4, 10), {25, 1})),
              (std::vector<int>{0, 0, 0, 1, 1, 2, 2, 2, 3, 3}));
    // A varying rate: the frame on screen at each instant.
    Timeline varying{{0, {1, 10}}, {1, {1, 10}}, {2, {1, 2}}, {3, {3, 10}}};
    EXPECT_EQ(entries(timeline::Sample(varying, {10, 1})),
              (std::vector<int>{0, 1, 2, 2, 2, 2, 2, 3, 3, 3}));
    // NTSC rate into 15: the length rounded to whole frames, each the frame on screen then
    // (frame 2 begins just after a fifteenth of a second).
    Timeline ntsc;
    for (int i = 0; i < 30; ++i) ntsc.push_back({i, {1001, 30000}});
    const Timeline sampled = timeline::Sample(ntsc, {15, 1});
    std::vector<int> expected{0};
    for (int i = 1; i < 15; ++i) expected.push_back(2 * i - 1);
    EXPECT_EQ(entries(sampled), expected);
}

TEST(Timeline, ReverseAndBounce) {
    Timeline clip{{0, {1, 10}}, {1, {1, 5}}, {2, {1, 10}}, {3, {1, 2}}};
    EXPECT_EQ(entries(timeline::Reverse(clip)), (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(timeline::Reverse(clip)[2].duration, (FrameTime{1, 5}));
    // The turning frames 3 and 0 once each: played in a loop, 0 follows the last 1.
    EXPECT_EQ(entries(timeline::Bounce(clip)), (std::vector<int>{0, 1, 2, 3, 2, 1}));
    EXPECT_EQ(entries(timeline::Bounce(Timeline{{5, {1, 10}}, {6, {1, 10}}})),
              (std::vector<int>{5, 6}));
    EXPECT_TRUE(timeline::Bounce({}).empty());
}

}  // namespace
