// SPDX-License-Identifier: GPL-2.0-or-later
#include "list/timeline.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <string>

namespace timeline {

namespace {

// Works in 128 bits because callers pass products of two 64-bit values; only the reduced result is
// narrowed. The sign moves to the numerator, since Compare relies on positive denominators.
FrameTime reduced(__int128 num, __int128 den) {
    if (den < 0) {
        num = -num;
        den = -den;
    }
    __int128 a = num < 0 ? -num : num, b = den;
    while (b != 0) {
        const __int128 t = a % b;
        a = b;
        b = t;
    }
    // By now a is the greatest common divisor. A zero numerator leaves a equal to den, so 0/25
    // becomes 0/1.
    if (a > 1) {
        num /= a;
        den /= a;
    }
    return {static_cast<int64_t>(num), static_cast<int64_t>(den)};
}

// Whole digits of `text` into `value`; false for none or for anything else in it.
bool digits(std::string_view text, int64_t& value) {
    // The first-character test refuses a minus sign, which from_chars would accept. Twelve digits
    // at most keep the later multiplications by 60 well inside 64 bits.
    if (text.empty() || text.size() > 12 || text[0] < '0' || text[0] > '9') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

FrameTime Add(FrameTime a, FrameTime b) {
    return reduced(static_cast<__int128>(a.num) * b.den + static_cast<__int128>(b.num) * a.den,
                   static_cast<__int128>(a.den) * b.den);
}

FrameTime Subtract(FrameTime a, FrameTime b) {
    return Add(a, {-b.num, b.den});
}

// Cross-multiplies instead of dividing, so 1/3 and 2/6 compare equal (6 against 6). The order is
// right only while both denominators are positive.
int Compare(FrameTime a, FrameTime b) {
    const __int128 l = static_cast<__int128>(a.num) * b.den;
    const __int128 r = static_cast<__int128>(b.num) * a.den;
    return l < r ? -1 : l > r ? 1 : 0;
}

FrameTime Length(const Timeline& shown) {
    FrameTime total{0, 1};
    for (const Shown& s : shown) total = Add(total, s.duration);
    return total;
}

std::optional<FrameTime> ParseTime(std::string_view text) {
    // The fraction of a second, if any.
    FrameTime fraction{0, 1};
    // The scale counts leading zeros: "1.05" gives value 5 over 100, reduced to 1/20. A dot with
    // no digits after it is refused.
    if (const size_t dot = text.find('.'); dot != std::string_view::npos) {
        const std::string_view decimals = text.substr(dot + 1);
        int64_t value = 0;
        if (decimals.size() > 9 || !digits(decimals, value)) return std::nullopt;
        int64_t scale = 1;
        for (size_t i = 0; i < decimals.size(); ++i) scale *= 10;
        fraction = reduced(value, scale);
        text = text.substr(0, dot);
    }
    std::vector<int64_t> fields;
    while (true) {
        const size_t colon = text.find(':');
        int64_t value = 0;
        // Without a colon, substr takes all that remains. An empty field, as in "1::2" or ".5",
        // fails here.
        if (!digits(text.substr(0, colon), value)) return std::nullopt;
        fields.push_back(value);
        if (colon == std::string_view::npos) break;
        text = text.substr(colon + 1);
    }
    if (fields.size() > 3) return std::nullopt;
    int64_t seconds = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        // The first field is exempt, so "90:00" is accepted as 5400 seconds.
        if (i > 0 && fields[i] >= 60) return std::nullopt;
        seconds = seconds * 60 + fields[i];
    }
    return Add({seconds, 1}, fraction);
}

Timeline Cut(const Timeline& shown, FrameTime from, std::optional<FrameTime> to) {
    Timeline out;
    FrameTime start{0, 1};
    for (const Shown& s : shown) {
        const FrameTime end = Add(start, s.duration);
        const FrameTime begin = Compare(start, from) < 0 ? from : start;
        const FrameTime stop = to && Compare(*to, end) < 0 ? *to : end;
        // The strict test drops entries wholly outside the span and yields nothing when `from` is
        // not before `to`. Two one-second entries cut from 1/2 to 3/2 leave half a second of each.
        if (Compare(begin, stop) < 0) out.push_back({s.entry, Subtract(stop, begin)});
        start = end;
        if (to && Compare(start, *to) >= 0) break;
    }
    return out;
}

Timeline Sample(const Timeline& shown, FrameTime fps) {
    Timeline out;
    if (shown.empty() || fps.num <= 0 || fps.den <= 0) return out;
    const FrameTime length = Length(shown);
    // length x fps frames, rounded to the nearest whole number.
    const __int128 num = static_cast<__int128>(length.num) * fps.num;
    const __int128 den = static_cast<__int128>(length.den) * fps.den;
    // Integer rounding with halves going up: 5/2 seconds at 3 fps is 15/2 frames, so (30 + 2) / 4
    // gives 8.
    const int64_t count = std::max<int64_t>(1, static_cast<int64_t>((2 * num + den) / (2 * den)));
    const FrameTime step{fps.den, fps.num};
    size_t at = 0;
    // The time at which shown[at] begins, so the two must advance together. An instant exactly on
    // a boundary belongs to the later entry.
    FrameTime start{0, 1};
    for (int64_t k = 0; k < count; ++k) {
        const FrameTime t = reduced(static_cast<__int128>(k) * fps.den, fps.num);
        // The entries are walked once: the instants only grow.
        while (at + 1 < shown.size() && Compare(t, Add(start, shown[at].duration)) >= 0) {
            start = Add(start, shown[at].duration);
            ++at;
        }
        out.push_back({shown[at].entry, step});
    }
    return out;
}

Timeline Reverse(const Timeline& shown) {
    return Timeline(shown.rbegin(), shown.rend());
}

Timeline Bounce(const Timeline& shown) {
    Timeline out = shown;
    // Entries 1 2 3 4 become 1 2 3 4 3 2: leaving out the first entry as well keeps it from
    // showing twice when the result loops. The size check also keeps the iterator offsets valid
    // for an empty list.
    if (shown.size() > 2) out.insert(out.end(), shown.rbegin() + 1, shown.rend() - 1);
    return out;
}

}  // namespace timeline
