// SPDX-License-Identifier: GPL-2.0-or-later
// Starting the engine's own threads, and how many of them a piece of work gets.
//
// Every thread the engine starts goes through StartThread, so that a refused start (a small
// process limit, a container's task cap) is an ordinary failure the caller can answer, never
// the std::system_error that ends the process when it escapes a constructor half-way, and so
// that tests can make the k-th start fail.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/status.h"

namespace tessaline {

// Starts `body` on a new thread in `thread` (which must not be joinable). On failure `thread`
// is left as it was and the status (kIo) says "could not start a worker thread: <why>".
Status StartThread(std::thread& thread, std::function<void()> body);

// For tests: the `k`-th call of StartThread from now on (1 = the next one) fails as the system
// would, and so does every later one when `andAfter` is set. 0 turns the failure off.
void FailThreadStartForTesting(int k, bool andAfter = false);

// The number of CPUs this process may run on: the size of the calling thread's CPU affinity
// set (taskset, a container's cpuset), lowered by the CPU quota of its cgroup (cgroup v2
// cpu.max, or cgroup v1's cpu.cfs_quota_us over cpu.cfs_period_us, of its own cgroup or of any
// cgroup above it, rounded up to whole CPUs); at least 1.
// Read anew on every call; it does not look at TESSALINE_THREADS, nor at --jobs.
int AvailableCpuCount();

// The one rule for the number of workers a piece of work gets: `requested` when positive (the
// command line's --jobs, RenderEngine::SetWorkerCount), else TESSALINE_THREADS when set to a
// positive number, else AvailableCpuCount(); never more than 64.
int ResolveWorkerCount(int requested = 0);

// The parts of AvailableCpuCount that read text, kept pure for tests.
namespace cpu_limits {

// The cgroup v2 path ("/a/b") from the text of /proc/self/cgroup: its "0::" line; empty
// when there is none (no unified hierarchy).
std::string UnifiedCgroupPath(std::string_view procSelfCgroup);

// The whole CPUs a cpu.max text ("QUOTA PERIOD", "max PERIOD" for none) allows:
// ceil(QUOTA / PERIOD), at least 1; 0 when it sets no limit or cannot be read.
int CpusFromCpuMax(std::string_view cpuMax);

// The tightest limit of the cpu.max files of `cgroup` ("/a/b") and of every cgroup above it,
// under the unified hierarchy mounted at `mount`; 0 when none of them sets one.
int CpusFromCgroupTree(const std::string& mount, const std::string& cgroup);

// The cgroup v1 path ("/a/b") of the hierarchy that holds the cpu controller, from the text
// of /proc/self/cgroup ("4:cpu,cpuacct:/a/b"); empty when there is none.
std::string CpuControllerCgroupPath(std::string_view procSelfCgroup);

// As CpusFromCgroupTree for cgroup v1's cpu controller mounted at `mount`: each cgroup's
// cpu.cfs_quota_us over its cpu.cfs_period_us (a quota of -1 sets no limit).
int CpusFromV1CgroupTree(const std::string& mount, const std::string& cgroup);

}  // namespace cpu_limits

}  // namespace tessaline
