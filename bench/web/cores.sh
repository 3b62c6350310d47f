#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The movies on every core and on two: tessaline-convert side by side with ffmpeg, the same
# encoder settings on both sides and the encoders' thread count the same (the CPUs allowed, at
# most 16, as ours takes them), each row once on all of the machine's CPUs and once pinned to
# two (taskset -c 0,1). Prints wall time and peak memory per tool and the ratios ours / ffmpeg.
#
#   bench/web/cores.sh                  every row, RUNS=1 (the median of RUNS runs is shown)
#   ROWS="1080p apng" bench/web/cores.sh   only some rows: 1080p, apng, 4k50, 4k200
#   PINS="all" bench/web/cores.sh       only on all CPUs ("two" for the pinned runs only)
#   BENCH_WORK=/tmp/wc bench/web/cores.sh    keep the inputs (several GB at 4K) in /tmp/wc
#
# Rows: 300 JPEG 1920 x 1080 -> MP4 and WebM at 1920 x 1080; 200 JPEG -> APNG at 640 x 480;
# 50 and 200 frames of 4096 x 4096 -> MP4 and WebM. MP4: x264 CRF 18 medium (quality 65);
# WebM: VP9 CRF 24, good, cpu-used 4, row-mt (quality 62); APNG: the mixed row filters.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. bench/common.sh

# OURS=BINARY or BENCH_BUILD=DIR measures the tessaline-convert of an existing Release build.
bench_ours "$root/build-bench-web" -DTESSALINE_BUILD_UI=OFF

runs=${RUNS:-1}
rows=${ROWS:-1080p apng 4k50 4k200}
pins=${PINS:-all two}
bench_workdir
has() { [[ " $1 " == *" $2 "* ]]; }

make_inputs() {  # NAME SIZE COUNT
  local name=$1 size=$2 count=$3
  if [ ! -f "$data/$name/.done" ]; then
    echo "making $count pictures of $size in $data/$name ..." >&2
    rm -rf "${data:?}/$name"
    mkdir -p "$data/$name"
    bench_testsrc "$size" "$count" "$data/$name/f%04d.jpg" -q:v 3
    touch "$data/$name/.done"
  fi
}
has "$rows" 1080p && make_inputs jpg1080 1920x1080 300
has "$rows" apng && make_inputs jpg720 1280x720 200
if has "$rows" 4k50 || has "$rows" 4k200; then make_inputs jpg4k 4096x4096 200; fi

# The CPUs a pinned run may use, and how many threads the encoders take there.
cpus_all=$(nproc)
threads_of() { local n=$1; ((n > 16)) && n=16; echo "$n"; }

movie_rows() {  # LABEL FOLDER WIDTH HEIGHT COUNT PIN PREFIX...
  local label=$1 folder=$2 w=$3 h=$4 count=$5 pin=$6
  shift 6
  local prefix=("$@") threads
  threads=$(threads_of "$([ "$pin" = two ] && echo 2 || echo "$cpus_all")")
  local in=(-framerate 15 -start_number 0 -i "$data/$folder/f%04d.jpg" -frames:v "$count")
  local list=("$data/$folder"/f*.jpg)
  list=("${list[@]:0:$count}")
  local task="$label -> MP4 ($pin)"
  bench_measure median "$runs" "$task" ours "${prefix[@]}" "$ours" -q -t mp4 -W "$w" -H "$h" \
    -r 15 -o "$out/o.mp4" "${list[@]}"
  bench_measure median "$runs" "$task" ffmpeg "${prefix[@]}" ffmpeg -v error -y "${in[@]}" \
    -vf "scale=$w:$h:flags=bicubic" -c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p \
    -colorspace bt709 -color_primaries bt709 -color_trc bt709 -threads "$threads" \
    -movflags +faststart "$out/f.mp4"
  task="$label -> WebM ($pin)"
  bench_measure median "$runs" "$task" ours "${prefix[@]}" "$ours" -q -t webm -W "$w" -H "$h" \
    -r 15 -o "$out/o.webm" "${list[@]}"
  bench_measure median "$runs" "$task" ffmpeg "${prefix[@]}" ffmpeg -v error -y "${in[@]}" \
    -vf "scale=$w:$h:flags=bicubic" -c:v libvpx-vp9 -crf 24 -b:v 0 -deadline good \
    -cpu-used 4 -row-mt 1 -threads "$threads" -g 250 -pix_fmt yuv420p "$out/f.webm"
}

for pin in $pins; do
  prefix=()
  [ "$pin" = two ] && prefix=(taskset -c 0,1)
  echo "== $pin CPUs (load: $(cut -d' ' -f1-3 /proc/loadavg)) ==" >&2
  has "$rows" 1080p && movie_rows "300 JPEG 1920x1080" jpg1080 1920 1080 300 "$pin" "${prefix[@]}"
  if has "$rows" apng; then
    task="200 JPEG -> APNG 640x480 ($pin)"
    bench_measure median "$runs" "$task" ours "${prefix[@]}" "$ours" -q -t apng -W 640 -H 480 \
      -r 15 -o "$out/o.png" "$data/jpg720"
    bench_measure median "$runs" "$task" ffmpeg "${prefix[@]}" ffmpeg -v error -y \
      -framerate 15 -start_number 0 -i "$data/jpg720/f%04d.jpg" -vf scale=640:480:flags=bicubic \
      -c:v apng -pred mixed -pix_fmt rgb24 -plays 0 -f apng "$out/f.png"
  fi
  has "$rows" 4k50 && movie_rows "50 JPEG 4096x4096" jpg4k 4096 4096 50 "$pin" "${prefix[@]}"
  has "$rows" 4k200 && movie_rows "200 JPEG 4096x4096" jpg4k 4096 4096 200 "$pin" "${prefix[@]}"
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
