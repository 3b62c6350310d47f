#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Sets up, builds and runs every test: once in Release, once with ASan and UBSan.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
jobs=$(nproc)
# Each step's time, so that a slow machine shows where its minutes go.
mark() { echo "test.sh: $1 done at ${SECONDS} s"; }
mark "set-up"

# Formatting is kept, not hoped for: any drift from .clang-format fails the run.
find app bench convert imaging list platform tests ui video -name '*.cpp' -o -name '*.h' |
  xargs clang-format --dry-run -Werror
# No layer of the engine includes one above it.
scripts/check_layers.sh

scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
mark "release build"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs")
mark "release tests"
# The same suite on one CPU: the default counts of workers and of a decoder's threads follow
# the CPUs allowed, so a result that depends on the count of cores differs here.
first_cpu=$(sed -nE 's/^Cpus_allowed_list:[[:space:]]*([0-9]+).*/\1/p' /proc/self/status)
(cd build && QT_QPA_PLATFORM=offscreen taskset -c "$first_cpu" \
   ctest --output-on-failure -j "$(taskset -c "$first_cpu" nproc)")
mark "one-CPU tests"
# The licence lines, the validators of the desktop data and the Debian package made and run.
scripts/check_package.sh build
mark "package check"

# The threaded suites once more under ThreadSanitizer.
scripts/tsan.sh build-tsan
mark "thread sanitizer"

# The widget tests too: real windows under the offscreen platform, leaks checked.
# -O1 with line tables only builds in about half the time of -O2 -g; reports still name the
# file and line.
sanitizer_flags="-O1 -g1 -DNDEBUG"
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALINE_SANITIZE=ON -DTESSALINE_BUILD_UI=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$sanitizer_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$sanitizer_flags"
mark "sanitizer build"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   LSAN_OPTIONS="suppressions=$PWD/tests/ui/lsan.supp" \
   TESSALINE_SANITIZED=1 QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs")
mark "sanitizer tests"
