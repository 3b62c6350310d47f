// SPDX-License-Identifier: GPL-2.0-or-later
// This test binary's operator new, and FFmpeg's av_malloc, refuse, while a limit is set, every
// request of at least that many bytes, as when memory runs out for real.
#pragma once

#include <cstddef>

namespace memorytest {

// 0 lifts the limit.
void SetAllocationLimit(std::size_t bytes);

}  // namespace memorytest
