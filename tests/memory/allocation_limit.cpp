// SPDX-License-Identifier: GPL-2.0-or-later
// Kept apart from the tests so that the replaced operators are never inlined into them.
#include "allocation_limit.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <new>

extern "C" {
#include <libavutil/mem.h>
}

namespace {
std::atomic<std::size_t> g_refuseFrom{0};
}  // namespace

namespace memorytest {
void SetAllocationLimit(std::size_t bytes) {
    g_refuseFrom.store(bytes, std::memory_order_relaxed);
    // FFmpeg's pictures come from av_malloc, not from operator new: the same limit holds there
    // (av_malloc refuses sizes above its maximum, INT_MAX unless set).
    av_max_alloc(bytes != 0 ? bytes - 1 : INT_MAX);
}
}  // namespace memorytest

void* operator new(std::size_t size) {
    const std::size_t limit = g_refuseFrom.load(std::memory_order_relaxed);
    if (limit != 0 && size >= limit) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The no-throw form too: the standard library's temporary buffers take memory with it and
// give it back through the plain delete below, which must match.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    const std::size_t limit = g_refuseFrom.load(std::memory_order_relaxed);
    if (limit != 0 && size >= limit) return nullptr;
    return std::malloc(size ? size : 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
