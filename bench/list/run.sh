#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds and runs the add-pictures benchmark: our loader against ImageMagick, side by side.
# Usage: bench/list/run.sh [REPEATS [FILTER]]
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/setup.sh
dir=build-bench-list
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSALINE_BUILD_BENCHMARKS=ON \
  -DTESSALINE_BUILD_TESTS=OFF -DTESSALINE_BUILD_UI=OFF
cmake --build "$dir" --target bench_add_pictures
"$dir/bench/list/bench_add_pictures" "$dir/bench-cache/list" "${1:-5}" "${2:-}"
