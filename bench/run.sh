#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds and runs the picture-core benchmarks; prints one ratio line per benchmark last.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. bench/common.sh
scripts/setup.sh
bench_build build-bench -DTESSALINE_BUILD_UI=OFF -- bench_imaging
out=$(mktemp)
build-bench/bench/imaging/bench_imaging --benchmark_format=json --benchmark_out="$out" --benchmark_out_format=json >/dev/null
python3 - "$out" <<'PY'
import json, sys
runs = {b["name"].split("/")[0] + "/" + b["name"].split("/")[1]: b["real_time"]
        for b in json.load(open(sys.argv[1]))["benchmarks"]}
names = sorted({k.split("/")[0] for k in runs})
for n in names:
    fast, walk = runs.get(n + "/fast"), runs.get(n + "/walk")
    if fast and walk:
        print(f"{n}: fast {fast:.2f} ms, walk {walk:.2f} ms")
for n in names:
    fast, walk = runs.get(n + "/fast"), runs.get(n + "/walk")
    if fast and walk:
        print(f"{n}: {walk / fast:.1f}\u00d7 faster than the straightforward walk")
PY
rm -f "$out"
