// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/worker_threads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace tessaline {

namespace {

std::atomic<int> g_startsBeforeFailure{0};  // 0: no failure planned
std::atomic<bool> g_failAfter{false};

// True when the start about to be made was planned to fail.
bool plannedFailure() {
    int left = g_startsBeforeFailure.load();
    while (left > 0) {
        if (g_startsBeforeFailure.compare_exchange_weak(left, left - 1)) {
            if (left != 1) return false;
            // The planned start: later ones fail too only when asked.
            if (g_failAfter.load()) g_startsBeforeFailure.store(1);
            return true;
        }
    }
    return false;
}

}  // namespace

Status StartThread(std::thread& thread, std::function<void()> body) {
    const auto refused = [](const std::string& why) {
        return Status(ErrorCode::kIo, "could not start a worker thread: " + why);
    };
    if (plannedFailure()) return refused(std::strerror(EAGAIN));
    try {
        thread = std::thread(std::move(body));
    } catch (const std::system_error& error) {
        return refused(error.code().message());
    } catch (const std::bad_alloc&) {
        return refused("no memory for its stack");
    }
    return Status::Ok();
}

void FailThreadStartForTesting(int k, bool andAfter) {
    g_failAfter.store(andAfter);
    g_startsBeforeFailure.store(std::max(k, 0));
}

int ResolveWorkerCount(int requested) {
    constexpr int kMost = 64;
    if (requested > 0) return std::min(requested, kMost);
    if (const char* text = std::getenv("TESSALINE_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && n > 0) return static_cast<int>(std::min<long>(n, kMost));
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(std::min<unsigned>(cores, kMost)) : 1;
}

}  // namespace tessaline
