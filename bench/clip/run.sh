#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A span of a long clip: a 60-second 1920 x 1080 H.264 MP4 (30 per second, made here from
# ffmpeg's moving test card) cut to the 10 seconds from 0:10 to 0:20 and sampled at 15 frames
# a second into a 480 x 270 GIF and MP4, tessaline-convert (--from/--to/--fps) side by side
# with the ffmpeg command that does the same (-ss/-to before the input, fps=15, scale). Each
# row runs on every CPU allowed and pinned to two; prints wall time and peak memory per tool
# and the ratios ours / ffmpeg.
#
#   bench/clip/run.sh                   both rows on all CPUs and on two, RUNS=3 (the median)
#   PINS="all" bench/clip/run.sh        only on all CPUs ("two" for the pinned runs only)
#   PIN_CPUS=2,3 bench/clip/run.sh      the two CPUs of the pinned runs (default 0,1)
#   ALL_CPUS=2-14 bench/clip/run.sh     the CPUs of the "all" runs (default: no pinning)
#   BENCH_WORK=/tmp/clip bench/clip/run.sh   keep the clip (about 60 MB) in /tmp/clip
#
# The same settings on both sides: the GIF with the fixed palette and sharp pixels (ffmpeg's
# rgb8 and flags=neighbor); the MP4 x264 CRF 18 medium (quality 65), 4:2:0, smooth (an area
# average, ffmpeg's flags=area), its encoder's threads those the CPUs allow (at most 16).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. bench/common.sh

# OURS=BINARY or BENCH_BUILD=DIR measures the tessaline-convert of an existing Release build.
bench_ours "$root/build-bench-clip" -DTESSALINE_BUILD_UI=OFF

runs=${RUNS:-3}
pins=${PINS:-all two}
pin_cpus=${PIN_CPUS:-0,1}
bench_workdir
clip=$data/clip60.mp4
if [ ! -f "$clip" ]; then
  echo "making the 60-second 1080p clip in $clip ..." >&2
  mkdir -p "$data"
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30" -t 60 -c:v libx264 \
    -preset veryfast -crf 20 -g 60 -pix_fmt yuv420p "$clip.part.mp4"
  mv "$clip.part.mp4" "$clip"
fi

for pin in $pins; do
  prefix=()
  if [ "$pin" = two ]; then
    prefix=(taskset -c "$pin_cpus")
    threads=2
  elif [ -n "${ALL_CPUS:-}" ]; then
    prefix=(taskset -c "$ALL_CPUS")
    threads=$(taskset -c "$ALL_CPUS" nproc)
  else
    threads=$(nproc)
  fi
  ((threads > 16)) && threads=16
  echo "== $pin CPUs ($threads threads; load: $(cut -d' ' -f1-3 /proc/loadavg)) ==" >&2
  task="10 s of 60 s 1080p -> GIF 480x270 15 fps ($pin)"
  bench_measure median "$runs" "$task" ours "${prefix[@]}" "$ours" -q -t gif -W 480 -H 270 \
    --from 10 --to 20 --fps 15 -o "$out/o.gif" "$clip"
  bench_measure median "$runs" "$task" ffmpeg "${prefix[@]}" ffmpeg -v error -y -ss 10 -to 20 \
    -i "$clip" -vf "fps=15,scale=480:270:flags=neighbor" -pix_fmt rgb8 -threads "$threads" \
    "$out/f.gif"
  task="10 s of 60 s 1080p -> MP4 480x270 15 fps ($pin)"
  bench_measure median "$runs" "$task" ours "${prefix[@]}" "$ours" -q -t mp4 -W 480 -H 270 \
    --from 10 --to 20 --fps 15 -o "$out/o.mp4" "$clip"
  bench_measure median "$runs" "$task" ffmpeg "${prefix[@]}" ffmpeg -v error -y -ss 10 -to 20 \
    -i "$clip" -vf "fps=15,scale=480:270:flags=area" -c:v libx264 -preset medium -crf 18 \
    -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709 \
    -threads "$threads" -movflags +faststart "$out/f.mp4"
done

echo
python3 - "$results" <<'PY'
import sys
rows = [line.rstrip("\n").split("|") for line in open(sys.argv[1]) if line.strip()]
table = {(t, tool): (float(w), int(k)) for t, tool, w, k in rows}
tasks = []
for t, *_ in rows:
    if t not in tasks:
        tasks.append(t)
print("| task | ours s | ffmpeg s | time ours/ffmpeg | ours MB | ffmpeg MB | memory ours/ffmpeg |")
print("|---|---|---|---|---|---|---|")
for t in tasks:
    o, f = table[(t, "ours")], table[(t, "ffmpeg")]
    print(f"| {t} | {o[0]:.2f} | {f[0]:.2f} | {o[0] / f[0]:.2f} | {o[1] / 1024:.1f} | "
          f"{f[1] / 1024:.1f} | {o[1] / f[1]:.2f} |")
PY
