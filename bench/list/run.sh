#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds and runs the add-pictures benchmark: our loader against ImageMagick, side by side.
# Usage: bench/list/run.sh [REPEATS [FILTER]]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. bench/common.sh
scripts/setup.sh
dir=build-bench-list
bench_build "$dir" -DTESSALINE_BUILD_UI=OFF -- bench_add_pictures
"$dir/bench/list/bench_add_pictures" "$dir/bench-cache/list" "${1:-5}" "${2:-}"
