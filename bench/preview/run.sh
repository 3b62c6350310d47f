#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Plays a 1280 x 720 clip in the main window (offscreen, the real clock) on two CPUs and says
# whether every frame came in time: frames shown a second against the clip's rate, frames late
# (more than 15 ms after their time) or waited for (not decoded by their time), and how long
# the window's thread was held up at most. Exits 3 when a frame was late or waited for.
#
#   bench/preview/run.sh                   CPUS=2,3 PLAY_SECONDS=20 by default
#   CPUS=4,5 PLAY_SECONDS=30 bench/preview/run.sh
#   BENCH_BUILD=build bench/preview/run.sh  use a build folder configured with -DTESSALINE_BUILD_BENCHMARKS=ON
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. bench/common.sh

build=${BENCH_BUILD:-$root/build-bench-preview}
bench_build "$build" -- bench_preview
program=$build/bench/preview/bench_preview
cpus=${CPUS:-2,3}
seconds=${PLAY_SECONDS:-20}

bench_workdir
mkdir -p "$data"
# The clip at 30 frames a second, in the two codecs the list takes most: MPEG-4 part 2 in AVI
# and H.264 in MOV.
[ -f "$data/clip.avi" ] || ffmpeg -v error -f lavfi -i testsrc2=size=1280x720:rate=30 -t 12 \
  -c:v mpeg4 -q:v 3 -g 30 "$data/clip.avi"
[ -f "$data/clip.mov" ] || ffmpeg -v error -f lavfi -i testsrc2=size=1280x720:rate=30 -t 12 \
  -c:v libx264 -preset fast -crf 20 -g 30 -pix_fmt yuv420p "$data/clip.mov"

# A settings folder of its own: the sources' timing, as the options dialog would keep it.
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME/tessaline"
printf '[options]\nrate=15\nrateSource=true\ntype=mp4\nwidth=1280\nheight=720\npictureWidth=1280\npictureHeight=720\n' \
  >"$XDG_CONFIG_HOME/tessaline/tessaline.ini"

status=0
for clip in clip.avi clip.mov; do
  for mode in own asoutput; do
    args=()
    [ "$mode" = asoutput ] && args=(asoutput)
    code=0
    result=$(taskset -c "$cpus" "$program" "$seconds" "${args[@]}" "$data/$clip" \
      2>"$work/stderr.txt") || code=$?
    echo "$clip, $mode, CPUs $cpus: $result"
    if ((code != 0)); then
      status=$code
      grep -v -e XDG_RUNTIME_DIR -e propagateSizeHints "$work/stderr.txt" >&2 || true
    fi
  done
done
exit "$status"
