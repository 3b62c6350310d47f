// SPDX-License-Identifier: GPL-2.0-or-later
// The progress line on a terminal: a bar, frames done of all, and the time left.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

class ProgressLine {
  public:
    // Draws only when `enabled` (stderr is a terminal and --quiet was not given).
    ProgressLine(std::FILE* out, bool enabled);
    // `what` names the things counted ("frames", "files read").
    void Update(int done, int total, const char* what = "frames");
    // Clears the line so that a message can be printed; the next Update redraws it.
    void Clear();
    void Done();
    // Starts the clock for the time-left estimate again (a new phase).
    void Restart();

  private:
    std::FILE* m_out;
    bool m_enabled;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_start;
};

// "1:05" or "1:02:03".
std::string FormatDuration(double seconds);
