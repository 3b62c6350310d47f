#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Conversion benchmark: tessaline-convert side by side with ffmpeg and ImageMagick doing the
# same work on generated inputs, in the same run. Prints wall time and peak memory per tool
# and their ratios to ours, then ours at 1,000 against 100 frames.
#
#   bench/render/run.sh            RUNS=3 by default (best wall time of the runs is shown)
#   RUNS=1 BENCH_WORK=/tmp/rb bench/render/run.sh   keep inputs and outputs in /tmp/rb
# ImageMagick's -remap with dithering takes minutes per GIF task, so its commands run
# MAGICK_RUNS times (default 1; 0 leaves ImageMagick out).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. bench/common.sh
scripts/setup.sh

build=$root/build-bench-render
bench_build "$build" -DTESSALINE_BUILD_UI=OFF -- tessaline-convert render_bench_palette
ours=$build/app/tessaline-convert

runs=${RUNS:-3}
magick_runs=${MAGICK_RUNS:-1}
bench_workdir
# The Debian interpreter has PIL; a python3 earlier on PATH may not.
py=/usr/bin/python3
magick=/usr/bin/convert
mogrify=/usr/bin/mogrify

# ---- inputs (made once per work folder) ----
if [ ! -f "$data/.done" ]; then
  echo "making inputs in $data ..." >&2
  rm -rf "$data"
  mkdir -p "$data/jpg" "$data/png" "$data/small" "$data/small100"
  bench_testsrc 1280x720 200 "$data/jpg/f%04d.jpg" -q:v 3
  bench_testsrc 800x600 100 "$data/png/f%04d.png"
  bench_testsrc 96x72 1000 "$data/small/f%04d.png"
  for i in $(seq -f %04g 0 99); do cp "$data/small/f$i.png" "$data/small100/"; done
  # Our fixed palette as a 16 x 16 picture: the peers reduce to the same 256 colours.
  "$build/bench/render/render_bench_palette" | "$py" -c '
import sys
from PIL import Image
colours = [tuple(int(v) for v in line.split()) for line in sys.stdin]
im = Image.new("RGB", (16, 16))
im.putdata(colours)
im.save(sys.argv[1])' "$data/palette.png"
  touch "$data/.done"
fi
palette=$data/palette.png

# measure TASK TOOL COMMAND...: best wall time of $runs runs (ImageMagick: $magick_runs) and
# the largest peak resident set.
measure() {
  local count=$runs
  if [ "$2" = imagemagick ]; then
    count=$magick_runs
    ((count > 0)) || return 0  # MAGICK_RUNS=0 leaves ImageMagick out
  fi
  bench_measure best "$count" "$@"
}

echo "running each command $runs time(s), ImageMagick's $magick_runs time(s) ..." >&2

task="200 JPEG 1280x720 -> GIF 320x240"
measure "$task" ours "$ours" -q -t gif -W 320 -H 240 -r 15 -o "$out/ours.gif" "$data/jpg"
measure "$task" ffmpeg ffmpeg -v error -y -framerate 15 -start_number 0 -i "$data/jpg/f%04d.jpg" \
  -i "$palette" -lavfi "[0:v]scale=320:240:flags=neighbor[s];[s][1:v]paletteuse=dither=floyd_steinberg" \
  -loop 0 "$out/ffmpeg.gif"
# ImageMagick holds every frame it reads; 200 full-size frames exceed its resource policy, so
# each frame is sampled down on its own first (mogrify) and the small frames are assembled.
measure "$task" imagemagick bash -c '
  mkdir -p "$3/small" &&
  "$4" -path "$3/small" -format miff -sample "320x240!" "$1"/*.jpg &&
  "$5" -delay 7 "$3/small"/*.miff -dither FloydSteinberg -remap "$2" -loop 0 "$3/magick.gif"
' _ "$data/jpg" "$palette" "$out" "$mogrify" "$magick"

task="200 JPEG 1280x720 -> AVI 640x480 raw"
measure "$task" ours "$ours" -q -t avi -c uncompressed -W 640 -H 480 -r 15 -o "$out/ours.avi" "$data/jpg"
measure "$task" ffmpeg ffmpeg -v error -y -framerate 15 -start_number 0 -i "$data/jpg/f%04d.jpg" \
  -vf scale=640:480:flags=neighbor -c:v rawvideo -pix_fmt bgr24 "$out/ffmpeg.avi"

task="100 PNG 800x600 -> BMP seq 320x240"
measure "$task" ours "$ours" -q -t bmp -W 320 -H 240 -o "$out/ours" "$data/png"
measure "$task" ffmpeg bash -c 'mkdir -p "$2/ff" && ffmpeg -v error -y -start_number 0 \
  -i "$1/f%04d.png" -vf scale=320:240:flags=neighbor -pix_fmt bgr24 -start_number 0 \
  "$2/ff/render%03d.bmp"' _ "$data/png" "$out"
measure "$task" imagemagick bash -c 'mkdir -p "$2/im" && "$3" -path "$2/im" -sample "320x240!" \
  -type TrueColor -format bmp "$1"/*.png' _ "$data/png" "$out" "$mogrify"

task="1000 PNG 96x72 -> GIF"
measure "$task" ours "$ours" -q -t gif -r 15 -o "$out/ours.gif" "$data/small"
measure "$task" ffmpeg ffmpeg -v error -y -framerate 15 -start_number 0 -i "$data/small/f%04d.png" \
  -i "$palette" -lavfi "[0:v][1:v]paletteuse=dither=floyd_steinberg" -loop 0 "$out/ffmpeg.gif"
measure "$task" imagemagick "$magick" -delay 7 "$data/small/*.png" -dither FloydSteinberg \
  -remap "$palette" -loop 0 "$out/magick.gif"

task="ours: 100 PNG 96x72 -> GIF"
measure "$task" ours "$ours" -q -t gif -r 15 -o "$out/ours.gif" "$data/small100"

echo
"$py" - "$results" <<'PY'
import sys
rows = [line.rstrip("\n").split("|") for line in open(sys.argv[1]) if line.strip()]
tasks = []
for task, tool, wall, kb in rows:
    if task not in tasks:
        tasks.append(task)
table = {(t, tool): (float(w), int(k)) for t, tool, w, k in rows}
print(f"{'task':36} {'tool':12} {'wall s':>8} {'peak MB':>9} {'time vs ours':>13} {'mem vs ours':>12}")
for task in tasks:
    if task.startswith("ours:"):
        continue
    base = table.get((task, "ours"))
    for tool in ("ours", "ffmpeg", "imagemagick"):
        if (task, tool) not in table:
            continue
        wall, kb = table[(task, tool)]
        tr = f"{wall / base[0]:.2f}x" if base and base[0] > 0 else "-"
        mr = f"{kb / base[1]:.2f}x" if base and base[1] > 0 else "-"
        print(f"{task:36} {tool:12} {wall:8.2f} {kb / 1024:9.1f} {tr:>13} {mr:>12}")
big = table.get(("1000 PNG 96x72 -> GIF", "ours"))
small = table.get(("ours: 100 PNG 96x72 -> GIF", "ours"))
if big and small:
    print()
    print(f"ours, peak memory 1000 frames / 100 frames: {big[1] / 1024:.1f} MB / "
          f"{small[1] / 1024:.1f} MB = {big[1] / small[1]:.2f}x (goal: within 1.2x)")
print()
print("ratios are the peer's figure divided by ours: above 1 means ours is faster / smaller")
PY
