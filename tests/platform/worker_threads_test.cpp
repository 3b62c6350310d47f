// SPDX-License-Identifier: GPL-2.0-or-later
// The CPUs a process may use: its affinity set, lowered by a cgroup's CPU quota, and the two
// texts the quota is read from.
#include "platform/worker_threads.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace cpu_limits = tessaline::cpu_limits;

// Restores TESSALINE_THREADS as the test found it.
class ThreadsVariable {
  public:
    ThreadsVariable() {
        if (const char* text = std::getenv("TESSALINE_THREADS")) m_saved = text;
        m_was = std::getenv("TESSALINE_THREADS") != nullptr;
        unsetenv("TESSALINE_THREADS");
    }
    ~ThreadsVariable() {
        if (m_was) setenv("TESSALINE_THREADS", m_saved.c_str(), 1);
    }

  private:
    bool m_was = false;
    std::string m_saved;
};

// On a thread of its own (affinity is a thread's, so the test's other threads keep theirs),
// narrows the set to the first `keep` CPUs of the current one and reports what the count
// functions say there.
struct Narrowed {
    bool applied = false;
    int available = 0;
    int workers = 0;
    int workersAsked = 0;
};

Narrowed countOn(int keep) {
    Narrowed result;
    std::thread([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0) return;
        cpu_set_t narrow;
        CPU_ZERO(&narrow);
        int kept = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && kept < keep; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                CPU_SET(cpu, &narrow);
                ++kept;
            }
        }
        if (kept < keep || sched_setaffinity(0, sizeof narrow, &narrow) != 0) return;
        result.applied = true;
        result.available = tessaline::AvailableCpuCount();
        result.workers = tessaline::ResolveWorkerCount();
        result.workersAsked = tessaline::ResolveWorkerCount(7);
    }).join();
    return result;
}

TEST(AvailableCpus, FollowTheAffinitySet) {
    ThreadsVariable unset;
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(0, sched_getaffinity(0, sizeof set, &set));
    const int allowed = CPU_COUNT(&set);
    const int all = tessaline::AvailableCpuCount();
    // A quota can only lower the count below the affinity set.
    EXPECT_GE(all, 1);
    EXPECT_LE(all, allowed);

    for (const int keep : {1, 2, 3}) {
        if (keep > allowed) continue;
        const Narrowed narrowed = countOn(keep);
        ASSERT_TRUE(narrowed.applied) << keep;
        EXPECT_EQ(std::min(keep, all), narrowed.available) << keep;
        EXPECT_EQ(std::min(keep, all), narrowed.workers) << keep;
        EXPECT_EQ(7, narrowed.workersAsked) << keep;  // --jobs still wins
    }
}

TEST(AvailableCpus, TheUnifiedCgroupIsTheZeroLine) {
    struct Case {
        const char* text;
        const char* path;
    };
    const Case cases[] = {
        {"0::/user.slice/user-1000.slice/session-2.scope\n",
         "/user.slice/user-1000.slice/session-2.scope"},
        {"0::/\n", "/"},
        // A hybrid system: the older hierarchies come first.
        {"12:cpu,cpuacct:/docker/ab12\n4:memory:/docker/ab12\n0::/docker/ab12", "/docker/ab12"},
        // Only the older hierarchies: no quota is read from the unified one.
        {"4:memory:/x\n1:cpu:/\n", ""},
        {"", ""},
        {"10::/not/zero\n", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.path, cpu_limits::UnifiedCgroupPath(c.text)) << c.text;
    }
}

TEST(AvailableCpus, TheQuotaIsRoundedUpToWholeCpus) {
    struct Case {
        const char* text;
        int cpus;  // 0: no limit
    };
    const Case cases[] = {
        {"max 100000\n", 0},
        {"200000 100000\n", 2},
        {"150000 100000\n", 2},  // one and a half CPUs take two workers
        {"50000 100000\n", 1},   // less than one CPU still runs one
        {"1000 100000", 1},
        {"6400000 100000\n", 64},
        {"", 0},
        {"100000\n", 0},
        {"-1 100000\n", 0},
        {"100000 0\n", 0},
        {"12x 100000\n", 0},
        {"99999999999999999999999 1\n", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.cpus, cpu_limits::CpusFromCpuMax(c.text)) << c.text;
    }
}

// The tightest quota on the way to the root holds, wherever it is set.
TEST(AvailableCpus, TheTightestQuotaAboveTheCgroupHolds) {
    const testsupport::TempDir mount;
    std::filesystem::create_directories(mount / "outer/middle/inner");
    const auto write = [&mount](const char* dir, const char* text) {
        std::ofstream(mount.path() / dir / "cpu.max") << text;
    };
    write("outer", "300000 100000\n");
    write("outer/middle", "max 100000\n");
    write("outer/middle/inner", "450000 100000\n");
    EXPECT_EQ(3, cpu_limits::CpusFromCgroupTree(mount.path().string(), "/outer/middle/inner"));
    EXPECT_EQ(3, cpu_limits::CpusFromCgroupTree(mount.path().string(), "/outer/middle"));
    write("outer/middle/inner", "150000 100000\n");
    EXPECT_EQ(2, cpu_limits::CpusFromCgroupTree(mount.path().string(), "/outer/middle/inner"));
    EXPECT_EQ(0, cpu_limits::CpusFromCgroupTree(mount.path().string(), "/elsewhere"));
    EXPECT_EQ(0, cpu_limits::CpusFromCgroupTree(mount.path().string(), ""));
}

// cgroup v1: the cpu controller's hierarchy, wherever it is in the list and whatever it shares
// its mount with, and the quota over the period of each cgroup up to the mount's root.
TEST(AvailableCpus, TheOlderCpuControllerIsReadAsTheUnifiedOne) {
    struct Case {
        const char* text;
        const char* path;
    };
    const Case cases[] = {
        {"12:cpu,cpuacct:/docker/ab12\n4:memory:/docker/ab12\n0::/docker/ab12", "/docker/ab12"},
        {"4:memory:/x\n3:cpuacct,cpu:/y\n", "/y"},
        {"2:cpuset:/z\n1:cpuacct:/w\n", ""},  // neither is the cpu controller
        {"0::/only/unified\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.path, cpu_limits::CpuControllerCgroupPath(c.text)) << c.text;
    }

    const testsupport::TempDir mount;
    std::filesystem::create_directories(mount / "outer/inner");
    const auto write = [&mount](const char* dir, const char* quota, const char* period) {
        std::ofstream(mount.path() / dir / "cpu.cfs_quota_us") << quota;
        std::ofstream(mount.path() / dir / "cpu.cfs_period_us") << period;
    };
    write(".", "-1\n", "100000\n");
    write("outer", "250000\n", "100000\n");
    write("outer/inner", "-1\n", "100000\n");
    EXPECT_EQ(3, cpu_limits::CpusFromV1CgroupTree(mount.path().string(), "/outer/inner"));
    write("outer/inner", "50000\n", "100000\n");
    EXPECT_EQ(1, cpu_limits::CpusFromV1CgroupTree(mount.path().string(), "/outer/inner"));
    EXPECT_EQ(0, cpu_limits::CpusFromV1CgroupTree(mount.path().string(), "/elsewhere"));
    // Inside a container the path names the host's cgroup and the mount's root is its own.
    write(".", "200000\n", "100000\n");
    EXPECT_EQ(2, cpu_limits::CpusFromV1CgroupTree(mount.path().string(), "/docker/ab12"));
}

}  // namespace
