#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# tsan.sh [DIR]: builds the threaded suites with ThreadSanitizer and runs them: the ordered
# pipeline, the render's workers and its stop asked from other threads, the list played before
# it is written, the GIF assembly and the video cache shared by the render, thumbnails and
# readers. Only the engine and the test files of those suites are built, so that the check
# stays a few minutes long. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-tsan}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# -O1 with line tables only: about half the build time of -O2 -g; reports still name the file
# and line.
flags="-O1 -g1 -DNDEBUG"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALINE_SANITIZE_THREAD=ON \
  -DTESSALINE_BUILD_UI=OFF -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" "${launcher[@]}" >/dev/null
cmake --build "$dir" --parallel "$(nproc)" --target tests_platform tests_convert tests_video

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp ${TSAN_OPTIONS:-}"
"$dir/tests/platform/tests_platform" --gtest_brief=1
"$dir/tests/convert/tests_convert" --gtest_brief=1 \
  --gtest_filter='RenderWorkersTest.*:GifAssembler.*:RenderEngine*.*:*/RenderStop.*:Preview*.*'
"$dir/tests/video/tests_video" --gtest_brief=1 --gtest_filter='VideoCacheSharing.*'
