#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds and runs the video benchmark: every frame of a 20-second 1280x720 H.264 clip read
# through fresh CVideoFrameSource objects, against ffmpeg decoding the same clip in the run.
# Usage: bench/video/run.sh [REPEATS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. bench/common.sh
scripts/setup.sh
dir=build-bench-video
bench_build "$dir" -DTESSALINE_BUILD_UI=OFF -- bench_video

cache=$dir/bench-cache/video
mkdir -p "$cache"
clip=$cache/clip720p.mov
if [ ! -f "$clip" ]; then
  if ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264; then
    codec=(-c:v libx264 -preset medium -crf 23 -pix_fmt yuv420p)
  else
    codec=(-c:v mpeg4 -q:v 4 -bf 2)
  fi
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=20 \
    "${codec[@]}" "$clip"
fi
"$dir/bench/video/bench_video" "$clip" "${1:-3}"
