// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/cli/progress.h"

#include <cmath>

// Redraws one terminal line in place with a bar, a count and a time-left estimate measured from
// the last start of the clock. Clear and Done act only while a line is showing, which Update
// records.
ProgressLine::ProgressLine(std::FILE* out, bool enabled)
    : m_out(out), m_enabled(enabled), m_start(std::chrono::steady_clock::now()) {}

void ProgressLine::Restart() {
    m_start = std::chrono::steady_clock::now();
}

std::string FormatDuration(double seconds) {
    // The negated test also catches NaN, which lround can't turn into a usable number.
    if (!(seconds >= 0)) seconds = 0;
    // Rounding comes before the split, so 59.6 gives 1:00 and not 0:60.
    const long total = std::lround(seconds);
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

void ProgressLine::Update(int done, int total, const char* what) {
    if (!m_enabled || total <= 0) return;
    constexpr int kWidth = 30;
    // Widened so that the product can't overflow int; 50 of 200 fills 7 cells.
    const int filled = static_cast<int>(static_cast<long long>(done) * kWidth / total);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '.');
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    std::string left = "--:--";
    // Average time per item times the items left: 50 of 200 after 10 s gives 0:30.
    if (done > 0) left = FormatDuration(elapsed / done * (total - done));
    std::fprintf(m_out, "\r[%s] %d/%d %s, %s left \033[K", bar.c_str(), done, total, what,
                 left.c_str());
    std::fflush(m_out);
    m_shown = true;
}

void ProgressLine::Clear() {
    if (!m_enabled || !m_shown) return;
    std::fputs("\r\033[K", m_out);
    m_shown = false;
}

void ProgressLine::Done() {
    if (!m_enabled || !m_shown) return;
    std::fputc('\n', m_out);
    m_shown = false;
}
