// SPDX-License-Identifier: GPL-2.0-or-later
// How long a test waits for work that runs on other threads or in other processes (readers,
// thumbnails, a detached opener) before it calls the work lost. Long enough that a slow or
// busy machine, or a sanitizer's build, never fails a check that would pass with time; a
// passing wait ends as soon as the work is seen, and a lost one still ends before the test's
// own time limit (600 s).
#pragma once

namespace testsupport {

constexpr int kPatienceMs = 300 * 1000;

}  // namespace testsupport
