// SPDX-License-Identifier: GPL-2.0-or-later
// Starting the engine's own threads, and how many of them a piece of work gets.
//
// Every thread the engine starts goes through StartThread, so that a refused start (a small
// process limit, a container's task cap) is an ordinary failure the caller can answer, never
// the std::system_error that ends the process when it escapes a constructor half-way, and so
// that tests can make the k-th start fail.
#pragma once

#include <functional>
#include <thread>

#include "platform/status.h"

namespace tessaline {

// Starts `body` on a new thread in `thread` (which must not be joinable). On failure `thread`
// is left as it was and the status (kIo) says "could not start a worker thread: <why>".
Status StartThread(std::thread& thread, std::function<void()> body);

// For tests: the `k`-th call of StartThread from now on (1 = the next one) fails as the system
// would, and so does every later one when `andAfter` is set. 0 turns the failure off.
void FailThreadStartForTesting(int k, bool andAfter = false);

// The one rule for the number of workers a piece of work gets: `requested` when positive (the
// command line's --jobs, RenderEngine::SetWorkerCount), else TESSALINE_THREADS when set to a
// positive number, else the machine's hardware threads; never more than 64.
int ResolveWorkerCount(int requested = 0);

}  // namespace tessaline
