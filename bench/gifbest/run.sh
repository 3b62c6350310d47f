#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Best-colours GIF benchmark: tessaline-convert --colors best side by side with ffmpeg's
# palettegen/paletteuse (one palette for the animation, and one per frame) and gifski at
# quality 90, every tool given the same resized frames, in the same run. Prints bytes, mean
# PSNR and SSIM against those frames (measured by ffmpeg on the decoded GIF, in RGB), wall
# time and peak memory, and the ratios to gifski.
#
#   bench/gifbest/run.sh                       RUNS=1 by default (best wall time of the runs)
#   GIFSKI=/path/to/gifski bench/gifbest/run.sh   default: /work/bench-tools/node_modules/
#                                                 gifski/bin/debian/gifski (npm install gifski)
#   BENCH_WORK=/tmp/gb bench/gifbest/run.sh    keep inputs and outputs in /tmp/gb
#   OURS=build/app/tessaline-convert bench/gifbest/run.sh   use a Release build at hand
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. bench/common.sh
scripts/setup.sh >/dev/null

bench_ours "$root/build-bench-gifbest" -DTESSALINE_BUILD_UI=OFF
gifski=${GIFSKI:-/work/bench-tools/node_modules/gifski/bin/debian/gifski}
if [ ! -x "$gifski" ]; then
  echo "gifski not found at $gifski: run 'npm install gifski' in a scratch folder and set GIFSKI" >&2
  exit 1
fi

runs=${RUNS:-1}
bench_workdir
quality=$work/quality.txt
: >"$quality"

# ---- inputs (made once per work folder) ----
# photos: 200 JPEGs of 1280x720, smooth colour fields under light film grain that changes every
# frame, brought to 320x240 by our own resampling (a BMP sequence), then to PNG for the tools.
# video: 100 frames of a 640x360 MPEG-4 movie (a moving test card over a still background,
# with the codec's noise), decoded by our own reader at its size.
if [ ! -f "$data/.done" ]; then
  echo "making inputs in $data ..." >&2
  rm -rf "$data"
  mkdir -p "$data/jpg" "$data/photos" "$data/video"
  ffmpeg -v error -f lavfi -i "gradients=s=1280x720:n=6:speed=0.03:rate=25,noise=alls=4:allf=t" \
    -frames:v 200 -q:v 3 -start_number 0 "$data/jpg/f%04d.jpg"
  ffmpeg -v error -f lavfi -i "testsrc2=size=640x360:rate=25" -frames:v 100 -c:v mpeg4 -q:v 4 \
    "$data/clip.avi"
  "$ours" -q -t bmp -W 320 -H 240 -o "$data/photos-bmp" "$data/jpg"
  "$ours" -q -t bmp -o "$data/video-bmp" "$data/clip.avi"
  for set in photos video; do
    ffmpeg -v error -start_number 0 -i "$data/$set-bmp/render%03d.bmp" -start_number 0 \
      "$data/$set/f%04d.png"
    rm -rf "$data/$set-bmp"
  done
  touch "$data/.done"
fi

# score SET TOOL GIF: mean PSNR and SSIM of the GIF's frames, as ffmpeg composes them,
# against the set's frames, both in RGB.
score() {
  local set=$1 tool=$2 gif=$3 frames
  rm -rf "$work/decoded" && mkdir -p "$work/decoded"
  ffmpeg -v error -i "$gif" -vsync passthrough -start_number 0 "$work/decoded/f%04d.png"
  frames=$(ls "$work/decoded" | wc -l)
  local lavfi="[0:v]format=gbrp[a];[1:v]format=gbrp[b];[a][b]"
  local psnr ssim
  psnr=$(ffmpeg -nostats -start_number 0 -i "$work/decoded/f%04d.png" -start_number 0 \
    -i "$data/$set/f%04d.png" -lavfi "${lavfi}psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p')
  ssim=$(ffmpeg -nostats -start_number 0 -i "$work/decoded/f%04d.png" -start_number 0 \
    -i "$data/$set/f%04d.png" -lavfi "${lavfi}ssim" -f null - 2>&1 |
    sed -n 's/.*SSIM.* All:\([0-9.]*\).*/\1/p')
  echo "$set|$tool|$(stat -c %s "$gif")|$psnr|$ssim|$frames" >>"$quality"
}

echo "running each command $runs time(s) ..." >&2
for set in photos video; do
  count=$(ls "$data/$set" | wc -l)
  task="$set ($count frames)"
  pngs=$data/$set
  measure() { bench_measure best "$runs" "$task" "$@"; }
  measure ours-best "$ours" -q -t gif --colors best -r 25 -o "$out/ours-best.gif" "$pngs"
  score "$set" ours-best "$out/ours-best.gif"
  measure ours-standard "$ours" -q -t gif -r 25 -o "$out/ours-standard.gif" "$pngs"
  score "$set" ours-standard "$out/ours-standard.gif"
  measure ffmpeg-one ffmpeg -v error -y -framerate 25 -start_number 0 -i "$pngs/f%04d.png" \
    -lavfi "split[a][b];[a]palettegen[p];[b][p]paletteuse" -loop 0 "$out/ffmpeg-one.gif"
  score "$set" ffmpeg-one "$out/ffmpeg-one.gif"
  measure ffmpeg-each ffmpeg -v error -y -framerate 25 -start_number 0 -i "$pngs/f%04d.png" \
    -lavfi "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1" \
    -loop 0 "$out/ffmpeg-each.gif"
  score "$set" ffmpeg-each "$out/ffmpeg-each.gif"
  measure gifski "$gifski" -q --quality 90 -r 25 -o "$out/gifski.gif" "$pngs"/f*.png
  score "$set" gifski "$out/gifski.gif"
done

echo
/usr/bin/python3 - "$results" "$quality" <<'PY'
import sys
times = {}
for line in open(sys.argv[1]):
    if line.strip():
        task, tool, wall, kb = line.rstrip("\n").split("|")
        times[(task.split(" ")[0], tool)] = (float(wall), int(kb))
print(f"| set | tool | bytes | PSNR dB | SSIM | wall s | peak MB | bytes/gifski | time/gifski |")
print(f"|---|---|---|---|---|---|---|---|---|")
for line in open(sys.argv[2]):
    s, tool, size, psnr, ssim, frames = line.rstrip("\n").split("|")
    wall, kb = times[(s, tool)]
    gsize = next(int(l.split("|")[2]) for l in open(sys.argv[2]) if l.startswith(s + "|gifski|"))
    gwall = times[(s, "gifski")][0]
    print(f"| {s} | {tool} | {int(size):,} | {psnr} | {ssim} | {wall:.2f} | {kb/1024:.0f} | "
          f"{int(size)/gsize:.2f} | {wall/gwall:.2f} |")
PY
