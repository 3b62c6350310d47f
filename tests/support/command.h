// SPDX-License-Identifier: GPL-2.0-or-later
// Running the independent tools (ffmpeg, ffprobe, ImageMagick, python3 with PIL, ...) through
// the shell: quoting, exit status, standard output.
#pragma once

#include <sched.h>
#include <stdio.h>
#include <sys/wait.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace testsupport {

// One argument for the shell, whatever characters the path or text holds.
inline std::string shellQuote(const std::filesystem::path& text) {
    std::string out = "'";
    for (char c : text.string()) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

struct CommandResult {
    int status = -1;     // the exit code; -1 when the command did not start or a signal ended it
    std::string output;  // standard output, bytes as they came
};

// Runs a shell command line and collects its standard output; standard error goes to the
// test's log.
inline CommandResult runCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 65536> buffer;
    size_t got = 0;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.output.append(buffer.data(), got);
    }
    const int status = pclose(pipe);
    result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// "taskset -c N " for the first processor this process may run on: a command after it sees a
// one-processor machine wherever the test runs, so that the encoders' thread counts (which
// follow the processors allowed, and change x264's and libvpx's bytes) are the same on every
// machine. Empty where taskset is missing.
inline std::string onOneCpu() {
    if (runCommand("command -v taskset >/dev/null 2>&1").status != 0) return {};
    cpu_set_t set;
    CPU_ZERO(&set);
    int first = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        while (first < CPU_SETSIZE - 1 && !CPU_ISSET(first, &set)) ++first;
    }
    return "taskset -c " + std::to_string(first) + " ";
}

// Runs a shell command line with its output discarded; its exit code (0 when it succeeded),
// -1 when it did not start or a signal ended it.
inline int runQuietly(const std::string& command) {
    return runCommand(command + " >/dev/null 2>&1").status;
}

// The Python that has PIL: Debian's, also where a different python3 comes first on PATH.
// Empty when none has it.
inline const std::string& python() {
    static const std::string chosen = [] {
        for (const char* candidate : {"/usr/bin/python3", "python3"}) {
            if (runQuietly(std::string(candidate) + " -c 'import PIL'") == 0) {
                return std::string(candidate);
            }
        }
        return std::string();
    }();
    return chosen;
}

// Runs a Python script, written to a file of its own in `folder` and removed afterwards, with
// `arguments` (already quoted for the shell).
inline CommandResult runPython(const std::filesystem::path& folder, std::string_view script,
                               const std::string& arguments) {
    static std::atomic<int> count{0};
    const std::filesystem::path file = folder / ("script-" + std::to_string(count++) + ".py");
    {
        std::ofstream out(file, std::ios::binary);
        out.write(script.data(), static_cast<std::streamsize>(script.size()));
    }
    CommandResult result = runCommand(python() + " " + shellQuote(file) + " " + arguments);
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return result;
}

}  // namespace testsupport
