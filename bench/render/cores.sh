#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Frames prepared on every core: tessaline-convert with one worker (--jobs 1) and with the
# default (one per hardware thread), side by side with ffmpeg doing the same work.
# Median wall time of RUNS runs (default 3) and the largest peak resident set, then each
# figure of ours divided by ffmpeg's.
#
#   bench/render/cores.sh                        builds ./build-bench-render as run.sh does
#   OURS=build/app/tessaline-convert bench/render/cores.sh   use an existing binary
#   BENCH_WORK=/tmp/rb bench/render/cores.sh     keep the inputs in /tmp/rb
#   BEFORE=/path/to/older/tessaline-convert ...  adds an earlier build's column
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. bench/common.sh

bench_ours "$root/build-bench-render" -DTESSALINE_BUILD_UI=OFF
runs=${RUNS:-3}
bench_workdir data-cores cores.txt

if [ ! -f "$data/.done" ]; then
  echo "making inputs in $data ..." >&2
  rm -rf "$data"
  mkdir -p "$data/jpg" "$data/png" "$data/icons"
  bench_testsrc 1280x720 200 "$data/jpg/f%04d.jpg" -q:v 3
  bench_testsrc 800x600 100 "$data/png/f%04d.png"
  bench_testsrc 160x120 1000 "$data/icons/f%04d.png"
  ffmpeg -v error -f lavfi -i testsrc2=size=1280x720:rate=25 -t 20 -c:v libx264 \
    -preset veryfast -pix_fmt yuv420p "$data/clip.mov"
  touch "$data/.done"
fi
# A time-lapse of 12-megapixel photos, and a few 50-megapixel ones (made apart, so that an
# existing work folder gains them).
if [ ! -f "$data/.photos" ]; then
  mkdir -p "$data/timelapse" "$data/photos50"
  bench_testsrc 4000x3000 40 "$data/timelapse/f%04d.jpg" -q:v 3
  bench_testsrc 8660x5776 6 "$data/photos50/f%04d.jpg" -q:v 3
  touch "$data/.photos"
fi

# measure TASK TOOL COMMAND...: median wall time of $runs runs, largest peak resident set.
measure() {
  bench_measure median "$runs" "$@"
}

# ours TASK ARGS...: the command line with one worker, then with the default.
ours() {
  local task=$1
  shift
  if [ -n "${BEFORE:-}" ]; then measure "$task" before "$BEFORE" -q "$@"; fi
  measure "$task" "ours-1" env -u TESSALINE_THREADS "$ours" -q --jobs 1 "$@"
  measure "$task" "ours-N" env -u TESSALINE_THREADS "$ours" -q "$@"
}

jpg=$data/jpg
png=$data/png

task="200 JPEG -> AVI 640x480 raw"
ours "$task" -t avi -c uncompressed -W 640 -H 480 -r 15 -o "$out/ours.avi" "$jpg"
measure "$task" ffmpeg ffmpeg -v error -y -framerate 15 -start_number 0 -i "$jpg/f%04d.jpg" \
  -vf scale=640:480:flags=neighbor -c:v rawvideo -pix_fmt bgr24 "$out/ffmpeg.avi"

task="200 JPEG -> AVI 640x480 MJPEG"
ours "$task" -t avi -c mjpeg -W 640 -H 480 -r 15 -o "$out/ours.avi" "$jpg"
measure "$task" ffmpeg ffmpeg -v error -y -framerate 15 -start_number 0 -i "$jpg/f%04d.jpg" \
  -vf scale=640:480:flags=neighbor -c:v mjpeg -q:v 3 "$out/ffmpeg.avi"

task="100 PNG -> BMP seq 320x240"
ours "$task" -t bmp -W 320 -H 240 -o "$out/ours" "$png"
measure "$task" ffmpeg bash -c 'mkdir -p "$2/ff" && ffmpeg -v error -y -start_number 0 \
  -i "$1/f%04d.png" -vf scale=320:240:flags=neighbor -pix_fmt bgr24 -start_number 0 \
  "$2/ff/render%03d.bmp"' _ "$png" "$out"

task="100 PNG -> JPEG seq 320x240"
ours "$task" -t jpg -W 320 -H 240 -o "$out/ours" "$png"
measure "$task" ffmpeg bash -c 'mkdir -p "$2/ff" && ffmpeg -v error -y -start_number 0 \
  -i "$1/f%04d.png" -vf scale=320:240:flags=neighbor -q:v 3 -start_number 0 \
  "$2/ff/render%03d.jpg"' _ "$png" "$out"

task="20 s 720p H.264 -> BMP seq 320x240"
ours "$task" -t bmp -W 320 -H 240 -o "$out/ours" "$data/clip.mov"
measure "$task" ffmpeg bash -c 'mkdir -p "$2/ff" && ffmpeg -v error -y -i "$1" \
  -vf scale=320:240:flags=neighbor -pix_fmt bgr24 -start_number 0 "$2/ff/render%03d.bmp"' \
  _ "$data/clip.mov" "$out"

# ffmpeg writes no icons; the same work is a fixed 256-colour palette with Floyd-Steinberg
# error diffusion into 8-bit BMPs (an icon holds such a bitmap). The palette is made first,
# outside the timing.
task="1000 PNG 160x120 -> 8-bit icons"
ours "$task" -t ico -o "$out/ours" "$data/icons"
palette=$work/palette.png
ffmpeg -v error -y -i "$data/icons/f0000.png" -vf palettegen "$palette"
measure "$task" ffmpeg bash -c 'mkdir -p "$2/ff" && ffmpeg -v error -y -start_number 0 \
  -i "$1/f%04d.png" -i "$3" -lavfi paletteuse=dither=floyd_steinberg -start_number 0 \
  "$2/ff/render%03d.bmp"' _ "$data/icons" "$out" "$palette"

lapse=$data/timelapse
task="40 JPEG 4000x3000 -> AVI 1000x750 MJPEG"
ours "$task" -t avi -c mjpeg -W 1000 -H 750 -r 15 -o "$out/ours.avi" "$lapse"
measure "$task" ffmpeg ffmpeg -v error -y -framerate 15 -start_number 0 -i "$lapse/f%04d.jpg" \
  -vf scale=1000:750:flags=neighbor -c:v mjpeg -q:v 3 "$out/ffmpeg.avi"

task="40 JPEG 4000x3000 -> BMP seq 1000x750"
ours "$task" -t bmp -W 1000 -H 750 -o "$out/ours" "$lapse"
measure "$task" ffmpeg bash -c 'mkdir -p "$2/ff" && ffmpeg -v error -y -start_number 0 \
  -i "$1/f%04d.jpg" -vf scale=1000:750:flags=neighbor -pix_fmt bgr24 -start_number 0 \
  "$2/ff/render%03d.bmp"' _ "$lapse" "$out"

task="6 JPEG 50 MP -> BMP seq 1000x750"
ours "$task" -t bmp -W 1000 -H 750 -o "$out/ours" "$data/photos50"
measure "$task" ffmpeg bash -c 'mkdir -p "$2/ff" && ffmpeg -v error -y -start_number 0 \
  -i "$1/f%04d.jpg" -vf scale=1000:750:flags=neighbor -pix_fmt bgr24 -start_number 0 \
  "$2/ff/render%03d.bmp"' _ "$data/photos50" "$out"

task="200 JPEG -> GIF 320x240"
ours "$task" -t gif -W 320 -H 240 -r 15 -o "$out/ours.gif" "$jpg"
measure "$task" "ffmpeg-decode" ffmpeg -v error -start_number 0 -i "$jpg/f%04d.jpg" -f null -

echo
/usr/bin/python3 - "$results" <<'PY'
import sys
rows = [line.rstrip("\n").split("|") for line in open(sys.argv[1]) if line.strip()]
table = {(t, tool): (float(w), int(k)) for t, tool, w, k in rows}
tasks = list(dict.fromkeys(r[0] for r in rows))
print(f"{'task':32} {'before':>7} {'bef/ff':>6} {'1 worker':>9} {'N workers':>10} {'ffmpeg':>8} {'1w/ff':>6} {'Nw/ff':>6}"
      f" {'MB 1w':>6} {'MB Nw':>6} {'MB ff':>6}")
for task in tasks:
    one, many = table[(task, "ours-1")], table[(task, "ours-N")]
    ff = table.get((task, "ffmpeg")) or table.get((task, "ffmpeg-decode"))
    bef = table.get((task, "before"))
    befs = f"{bef[0]:7.2f} {bef[0]/ff[0]:6.2f}" if bef else f"{'-':>7} {'-':>6}"
    print(f"{task:32} {befs} {one[0]:9.2f} {many[0]:10.2f} {ff[0]:8.2f} {one[0]/ff[0]:6.2f} "
          f"{many[0]/ff[0]:6.2f} {one[1]/1024:6.1f} {many[1]/1024:6.1f} {ff[1]/1024:6.1f}")
print("\nthe GIF row's ffmpeg is its pure decode of the same JPEGs (-f null -)")
PY
