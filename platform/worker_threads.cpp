// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/worker_threads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

std::string readSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string text(1 << 16, '\0');  // far more than a cgroup file holds
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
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
    return std::min(AvailableCpuCount(), kMost);
}

namespace cpu_limits {

std::string UnifiedCgroupPath(std::string_view text) {
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        if (line.substr(0, 3) == "0::") return std::string(line.substr(3));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return {};
}

int CpusFromCpuMax(std::string_view text) {
    // Exactly two whole numbers; "max" (or anything else) in place of the quota sets no limit.
    long long numbers[2] = {0, 0};
    int count = 0;
    while (true) {
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
            text.remove_prefix(1);
        }
        if (text.empty()) break;
        size_t end = 0;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        const std::string_view word = text.substr(0, end);
        text.remove_prefix(end);
        if (count == 2 || word.size() > 18) return 0;
        if (!std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return 0;
        }
        numbers[count++] = std::stoll(std::string(word));
    }
    const long long quota = numbers[0];
    const long long period = numbers[1];
    if (count != 2 || quota <= 0 || period <= 0) return 0;
    const long long cpus = (quota + period - 1) / period;
    return static_cast<int>(std::min<long long>(cpus, 1 << 20));
}

namespace {

// The tightest of `limit` (0: none) over `cgroup` and every cgroup above it.
template <class Limit>
int tightestUpwards(const std::string& cgroup, Limit limit) {
    if (cgroup.empty() || cgroup.front() != '/') return 0;
    int tightest = 0;
    std::string at = cgroup;
    while (true) {
        const int cpus = limit(at == "/" ? std::string() : at);
        if (cpus > 0 && (tightest == 0 || cpus < tightest)) tightest = cpus;
        if (at == "/") break;
        const size_t slash = at.find_last_of('/');
        at = slash == 0 ? "/" : at.substr(0, slash);
    }
    return tightest;
}

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

}  // namespace

int CpusFromCgroupTree(const std::string& mount, const std::string& cgroup) {
    return tightestUpwards(cgroup, [&mount](const std::string& at) {
        return CpusFromCpuMax(readSmallFile(mount + at + "/cpu.max"));
    });
}

std::string CpuControllerCgroupPath(std::string_view text) {
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        // "ID:CONTROLLERS:PATH", the controllers separated by commas.
        const size_t first = line.find(':');
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        std::string_view controllers = line.substr(first + 1, second - first - 1);
        while (!controllers.empty()) {
            const size_t comma = std::min(controllers.find(','), controllers.size());
            if (controllers.substr(0, comma) == "cpu") return std::string(line.substr(second + 1));
            controllers.remove_prefix(std::min(comma + 1, controllers.size()));
        }
    }
    return {};
}

int CpusFromV1CgroupTree(const std::string& mount, const std::string& cgroup) {
    return tightestUpwards(cgroup, [&mount](const std::string& at) {
        // The two numbers as cpu.max holds them: "-1" (no quota) is no whole number.
        return CpusFromCpuMax(firstLine(readSmallFile(mount + at + "/cpu.cfs_quota_us")) + " " +
                              firstLine(readSmallFile(mount + at + "/cpu.cfs_period_us")));
    });
}

}  // namespace cpu_limits

namespace {

// The CPUs in the calling thread's affinity set; 0 when the system does not say.
int affinityCpuCount() {
    // The set may be larger than cpu_set_t's 1024 CPUs: grow it until the kernel's fits.
    for (int size = 1024; size <= (1 << 20); size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set) return 0;
        const size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        if (sched_getaffinity(0, bytes, set) == 0) {
            const int count = CPU_COUNT_S(bytes, set);
            CPU_FREE(set);
            return count;
        }
        const int error = errno;
        CPU_FREE(set);
        if (error != EINVAL) return 0;
    }
    return 0;
}

// The tightest cgroup CPU quota on the way from this process's cgroup to the root, of the
// unified hierarchy (v2) and of the older cpu controller (v1) alike; 0: none.
int cgroupCpuLimit() {
    const std::string self = readSmallFile("/proc/self/cgroup");
    int limit = 0;
    const auto tighten = [&limit](int cpus) {
        if (cpus > 0 && (limit == 0 || cpus < limit)) limit = cpus;
    };
    // The unified hierarchy is mounted at /sys/fs/cgroup, or beside the older ones at
    // /sys/fs/cgroup/unified on a hybrid system.
    const std::string path = cpu_limits::UnifiedCgroupPath(self);
    for (const char* mount : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
        if (std::ifstream(std::string(mount) + "/cgroup.controllers")) {
            tighten(cpu_limits::CpusFromCgroupTree(mount, path));
            break;
        }
    }
    // The older cpu controller, where it is mounted on its own or with cpuacct. Inside a
    // container the mount's root is the container's own cgroup, which the walk reaches last.
    const std::string v1 = cpu_limits::CpuControllerCgroupPath(self);
    for (const char* mount : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
        if (std::ifstream(std::string(mount) + "/cpu.cfs_period_us")) {
            tighten(cpu_limits::CpusFromV1CgroupTree(mount, v1));
            break;
        }
    }
    return limit;
}

}  // namespace

int AvailableCpuCount() {
    int cpus = affinityCpuCount();
    if (cpus <= 0) cpus = static_cast<int>(std::thread::hardware_concurrency());
    const int quota = cgroupCpuLimit();
    if (quota > 0 && (cpus <= 0 || quota < cpus)) cpus = quota;
    return std::max(cpus, 1);
}

}  // namespace tessaline
