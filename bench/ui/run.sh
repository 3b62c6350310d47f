#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The render dialog against the command line on the same lists: 200 JPEG 1280 x 720 and
# 1,000 PNG 96 x 72, each to a 320 x 240 GIF. Prints wall and processor times and the ratio
# dialog / command line (goal: at most 1.1). The in-process engine loop is the command line's
# loop without its start-up and its reading of the file list.
#
#   bench/ui/run.sh                  RUNS=3 by default (the best time of the runs counts)
#   BENCH_WORK=/tmp/ub bench/ui/run.sh   keep the inputs in /tmp/ub
#   BENCH_BUILD=build bench/ui/run.sh    use a build folder configured with -DTESSALINE_BUILD_BENCHMARKS=ON
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. bench/common.sh

build=${BENCH_BUILD:-$root/build-bench-ui}
bench_build "$build" -- tessaline-convert bench_render_dialog
cli=$build/app/tessaline-convert
dialog=$build/bench/ui/bench_render_dialog

runs=${RUNS:-3}
bench_workdir
if [ ! -f "$data/.done" ]; then
  echo "making inputs in $data ..." >&2
  rm -rf "$data"
  mkdir -p "$data/jpg" "$data/small"
  bench_testsrc 1280x720 200 "$data/jpg/f%04d.jpg" -q:v 3
  bench_testsrc 96x72 1000 "$data/small/f%04d.png"
  touch "$data/.done"
fi

# Each time is "wall processor" in seconds; the best run is the one of least processor time,
# which a busy machine disturbs less than the wall time.
best() { sort -g -k2 | head -n 1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

for task in ${TASKS:-jpg small}; do
  files=("$data/$task"/*)
  dialog_times=() engine_times=() cli_times=()
  for ((r = 0; r < runs; r++)); do
    out=$work/out
    rm -rf "$out" && mkdir -p "$out"
    dialog_times+=("$("$dialog" dialog gif 320 240 "$out/dialog.gif" "${files[@]}")")
    engine_times+=("$("$dialog" engine gif 320 240 "$out/engine.gif" "${files[@]}")")
    TIMEFORMAT='%R %U %S'
    t=$({ time "$cli" -q -t gif -W 320 -H 240 -o "$out/cli.gif" "${files[@]}" 2>/dev/null; } 2>&1)
    cli_times+=("$(awk '{ printf "%.3f %.3f", $1, $2 + $3 }' <<<"$t")")
  done
  read -r dw dc <<<"$(printf '%s\n' "${dialog_times[@]}" | best)"
  read -r ew ec <<<"$(printf '%s\n' "${engine_times[@]}" | best)"
  read -r cw cc <<<"$(printf '%s\n' "${cli_times[@]}" | best)"
  echo "$task: wall / processor seconds"
  echo "  dialog        $dw / $dc"
  echo "  engine loop   $ew / $ec"
  echo "  command line  $cw / $cc"
  echo "  dialog / command line: wall $(ratio "$dw" "$cw"), processor $(ratio "$dc" "$cc")"
  echo "  dialog / engine loop:  wall $(ratio "$dw" "$ew"), processor $(ratio "$dc" "$ec")"
done
