#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The web's outputs: tessaline-convert side by side with ffmpeg making the same type from the
# same 200 JPEG pictures (1280 x 720 -> 640 x 480) with the same encoder settings, in the same
# run. Prints wall time, peak memory and file size per tool, the ratios ours / ffmpeg, and
# ours at 5,000 against 500 frames (memory flat in the frame count).
#
#   bench/web/run.sh              RUNS=3 by default (median wall time of the runs is shown)
#   RUNS=1 BENCH_WORK=/tmp/wb bench/web/run.sh   keep inputs and outputs in /tmp/wb
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. bench/common.sh
scripts/setup.sh

# OURS=BINARY or BENCH_BUILD=DIR measures the tessaline-convert of an existing Release build.
bench_ours "$root/build-bench-web" -DTESSALINE_BUILD_UI=OFF

runs=${RUNS:-3}
bench_workdir
sizes=$work/sizes.txt
: >"$sizes"
py=/usr/bin/python3

if [ ! -f "$data/.done" ]; then
  echo "making inputs in $data ..." >&2
  rm -rf "$data"
  mkdir -p "$data/jpg" "$data/small500"
  bench_testsrc 1280x720 200 "$data/jpg/f%04d.jpg" -q:v 3
  bench_testsrc 160x120 500 "$data/small500/f%04d.jpg" -q:v 3
  mkdir -p "$data/small5000"
  for i in $(seq 0 9); do
    for f in "$data"/small500/*.jpg; do ln -s "$f" "$data/small5000/r${i}_$(basename "$f")"; done
  done
  touch "$data/.done"
fi

in=(-framerate 15 -start_number 0 -i "$data/jpg/f%04d.jpg")
scale=(-vf scale=640:480:flags=bicubic)
# Both sides: x264 CRF 18 medium; VP9 CRF 24 good cpu-used 4 row-mt on 4 threads; WebP lossy
# quality 90 method 4; APNG with the mixed row filters, endless loop.
size_of() { stat -c %s "$1"; }

task="200 JPEG -> MP4 640x480"
bench_measure median "$runs" "$task" ours "$ours" -q -t mp4 -W 640 -H 480 -r 15 -o "$out/o.mp4" "$data/jpg"
echo "$task|ours|$(size_of "$out/o.mp4")" >>"$sizes"
bench_measure median "$runs" "$task" ffmpeg ffmpeg -v error -y "${in[@]}" "${scale[@]}" \
  -c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 \
  -color_trc bt709 -threads 4 -movflags +faststart "$out/f.mp4"
echo "$task|ffmpeg|$(size_of "$out/f.mp4")" >>"$sizes"

task="200 JPEG -> WebM 640x480"
bench_measure median "$runs" "$task" ours "$ours" -q -t webm -W 640 -H 480 -r 15 -o "$out/o.webm" "$data/jpg"
echo "$task|ours|$(size_of "$out/o.webm")" >>"$sizes"
bench_measure median "$runs" "$task" ffmpeg ffmpeg -v error -y "${in[@]}" "${scale[@]}" \
  -c:v libvpx-vp9 -crf 24 -b:v 0 -deadline good -cpu-used 4 -row-mt 1 -threads 4 -g 250 \
  -pix_fmt yuv420p "$out/f.webm"
echo "$task|ffmpeg|$(size_of "$out/f.webm")" >>"$sizes"

task="200 JPEG -> WebP 640x480"
bench_measure median "$runs" "$task" ours "$ours" -q -t webp -W 640 -H 480 -r 15 -o "$out/o.webp" "$data/jpg"
echo "$task|ours|$(size_of "$out/o.webp")" >>"$sizes"
bench_measure median "$runs" "$task" ffmpeg ffmpeg -v error -y "${in[@]}" "${scale[@]}" \
  -c:v libwebp_anim -quality 90 -compression_level 4 -loop 0 "$out/f.webp"
echo "$task|ffmpeg|$(size_of "$out/f.webp")" >>"$sizes"

task="200 JPEG -> APNG 640x480"
bench_measure median "$runs" "$task" ours "$ours" -q -t apng -W 640 -H 480 -r 15 -o "$out/o.png" "$data/jpg"
echo "$task|ours|$(size_of "$out/o.png")" >>"$sizes"
bench_measure median "$runs" "$task" ffmpeg ffmpeg -v error -y "${in[@]}" "${scale[@]}" \
  -c:v apng -pred mixed -pix_fmt rgb24 -plays 0 -f apng "$out/f.png"
echo "$task|ffmpeg|$(size_of "$out/f.png")" >>"$sizes"

for type in mp4 webp; do
  bench_measure median 1 "ours: 500 JPEG 160x120 -> $type" ours "$ours" -q -t $type -r 15 -o "$out/m500.$type" "$data/small500"
  bench_measure median 1 "ours: 5000 JPEG 160x120 -> $type" ours "$ours" -q -t $type -r 15 -o "$out/m5000.$type" "$data/small5000"
done

echo
"$py" - "$results" "$sizes" <<'PY'
import sys
rows = [line.rstrip("\n").split("|") for line in open(sys.argv[1]) if line.strip()]
sizes = {(t, tool): int(b) for t, tool, b in
         (line.rstrip("\n").split("|") for line in open(sys.argv[2]) if line.strip())}
table = {(t, tool): (float(w), int(k)) for t, tool, w, k in rows}
tasks = []
for t, *_ in rows:
    if t not in tasks and not t.startswith("ours:"):
        tasks.append(t)
print("| task | ours s | ffmpeg s | time ours/ffmpeg | ours MB | ffmpeg MB | memory ours/ffmpeg | ours KiB | ffmpeg KiB |")
print("|---|---|---|---|---|---|---|---|---|")
for t in tasks:
    o, f = table[(t, "ours")], table[(t, "ffmpeg")]
    print(f"| {t} | {o[0]:.2f} | {f[0]:.2f} | {o[0] / f[0]:.2f} | {o[1] / 1024:.1f} | "
          f"{f[1] / 1024:.1f} | {o[1] / f[1]:.2f} | {sizes[(t, 'ours')] // 1024} | "
          f"{sizes[(t, 'ffmpeg')] // 1024} |")
print()
for kind in ("mp4", "webp"):
    a = table.get((f"ours: 500 JPEG 160x120 -> {kind}", "ours"))
    b = table.get((f"ours: 5000 JPEG 160x120 -> {kind}", "ours"))
    if a and b:
        print(f"{kind}: peak memory 5000 frames / 500 frames: {b[1] / 1024:.1f} MB / "
              f"{a[1] / 1024:.1f} MB = {b[1] / a[1]:.2f}x")
PY
