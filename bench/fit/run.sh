#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Size-to-fit benchmark: tessaline-convert --max-size against one plain render of the same clip,
# for MP4, WebM, WebP and GIF, on all the CPUs this process may use and pinned to two
# (PIN, default 0,1). The target is PERCENT (default 60) of the plain render's size. Prints the
# bytes, how near the target they came, and the wall times and their ratio (at most 2 is the
# aim). A clip of SIZE (default 640x360) at 30 frames a second, LENGTH seconds long (default 6).
#
#   bench/fit/run.sh        PIN=2,3 PERCENT=30 SIZE=1280x720 LENGTH=10 bench/fit/run.sh
#   OURS=build/app/tessaline-convert bench/fit/run.sh   use a Release build at hand
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. bench/common.sh
bench_ours "$root/build-bench-fit" -DTESSALINE_BUILD_UI=OFF
bench_workdir
mkdir -p "$data" "$out"
pin=${PIN:-0,1}
percent=${PERCENT:-60}
size=${SIZE:-640x360}
seconds=${LENGTH:-6}
clip=$data/clip-$size-$seconds.mp4
[ -f "$clip" ] || ffmpeg -nostdin -v error -y -f lavfi \
  -i "testsrc2=size=$size:rate=30:duration=$seconds" -c:v libx264 -crf 10 -pix_fmt yuv420p "$clip"

wall() { # wall COMMAND...: runs it and prints its wall time in seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

for cpus in all "$pin"; do
  run=()
  [ "$cpus" = all ] || run=(taskset -c "$cpus")
  for type in mp4 webm webp gif; do
    rm -f "$out"/plain.* "$out"/fit.*
    plain=$(wall "${run[@]}" "$ours" -q -t "$type" -o "$out/plain" "$clip")
    bytes=$(stat -c %s "$out"/plain.*)
    target=$((bytes * percent / 100))
    fit=$(wall "${run[@]}" "$ours" -q -t "$type" -o "$out/fit" --max-size "$target" "$clip")
    got=$(stat -c %s "$out"/fit.* 2>/dev/null || echo 0)
    printf '%-4s cpus %-5s plain %9d B %6.2f s  fit %9d B (%5.1f %% of %d) %6.2f s  ratio %.2f\n' \
      "$type" "$cpus" "$bytes" "$plain" "$got" "$(echo "100 * $got / $target" | bc -l)" \
      "$target" "$fit" "$(echo "$fit / $plain" | bc -l)" | tee -a "$results"
  done
done
