#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Big photographs brought down to the frame: tessaline-convert --scale smooth side by side with
# ffmpeg's area-averaging scale (scale=W:H:flags=area) doing the same, and ours with sharp
# pixels (--scale nearest) beside them, each row once on all of the machine's CPUs and once
# pinned to two. Prints wall time and peak memory per tool, the ratios ours / ffmpeg and smooth
# / nearest, and the MP4 and WebM sizes of both at the same CRF.
#
#   bench/shaping/run.sh                  every row, RUNS=1 (the median of RUNS runs is shown)
#   ROWS="avi bmp" bench/shaping/run.sh   only some rows: avi, bmp, 50mp, mp4, webm
#   PINS="all" bench/shaping/run.sh       only on all CPUs ("two" for the pinned runs only)
#   PIN_CPUS=2,3 bench/shaping/run.sh     the two CPUs of the pinned runs (default 0,1)
#   BENCH_WORK=/tmp/bs bench/shaping/run.sh   keep the inputs (about 1 GB) in /tmp/bs
#
# Rows: 40 JPEG 4000 x 3000 -> 1000 x 750 as an MJPEG AVI (quantiser 3, as ours' default
# quality 97) and as BMP pictures; 6 JPEG of 50 MP (8192 x 6144) -> 1000 x 750 BMP pictures;
# 200 JPEG 1280 x 720 -> 640 x 480 MP4 (x264 CRF 18 medium) and WebM (VP9 CRF 24, good,
# cpu-used 4, row-mt).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. bench/common.sh

# OURS=BINARY or BENCH_BUILD=DIR measures the tessaline-convert of an existing Release build.
bench_ours "$root/build-bench-shaping" -DTESSALINE_BUILD_UI=OFF

runs=${RUNS:-1}
rows=${ROWS:-avi bmp 50mp mp4 webm}
pins=${PINS:-all two}
pin_cpus=${PIN_CPUS:-0,1}
bench_workdir
sizes=$work/sizes.txt
: >"$sizes"
has() { [[ " $1 " == *" $2 "* ]]; }

make_inputs() {  # NAME SIZE COUNT
  local name=$1 size=$2 count=$3
  if [ ! -f "$data/$name/.done" ]; then
    echo "making $count pictures of $size in $data/$name ..." >&2
    rm -rf "${data:?}/$name"
    mkdir -p "$data/$name"
    # The moving test card with grain, so that a point sample and an average differ.
    ffmpeg -v error -f lavfi -i "testsrc2=size=$size:rate=25" -vf "noise=alls=12:allf=t" \
      -frames:v "$count" -q:v 3 -start_number 0 "$data/$name/f%04d.jpg"
    touch "$data/$name/.done"
  fi
}
if has "$rows" avi || has "$rows" bmp; then make_inputs jpg12mp 4000x3000 40; fi
has "$rows" 50mp && make_inputs jpg50mp 8192x6144 6
if has "$rows" mp4 || has "$rows" webm; then make_inputs jpg720 1280x720 200; fi

cpus_all=$(nproc)
threads_of() { local n=$1; ((n > 16)) && n=16; echo "$n"; }
size_of() { stat -c %s "$1"; }

# ROW LABEL FOLDER W H KIND PIN PREFIX...: ours smooth, ours nearest and ffmpeg for one row.
row() {
  local label=$1 folder=$2 w=$3 h=$4 kind=$5 pin=$6
  shift 6
  local prefix=("$@") threads
  threads=$(threads_of "$([ "$pin" = two ] && echo 2 || echo "$cpus_all")")
  local in=(-framerate 15 -start_number 0 -i "$data/$folder/f%04d.jpg")
  local task="$label ($pin)" ourtype=() ourout theirs=()
  case $kind in
    avi)
      ourtype=(-t avi -c mjpeg)
      ourout=$out/o.avi
      theirs=(-c:v mjpeg -q:v 3 -pix_fmt yuvj420p -threads "$threads" -f avi "$out/f.avi")
      ;;
    bmp)
      ourtype=(-t bmp)
      ourout=$out/o
      theirs=(-c:v bmp -threads "$threads" -start_number 0 "$out/f%03d.bmp")
      ;;
    mp4)
      ourtype=(-t mp4)
      ourout=$out/o.mp4
      theirs=(-c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p -colorspace bt709
        -color_primaries bt709 -color_trc bt709 -threads "$threads" -movflags +faststart
        "$out/f.mp4")
      ;;
    webm)
      ourtype=(-t webm)
      ourout=$out/o.webm
      theirs=(-c:v libvpx-vp9 -crf 24 -b:v 0 -deadline good -cpu-used 4 -row-mt 1
        -threads "$threads" -g 250 -pix_fmt yuv420p "$out/f.webm")
      ;;
  esac
  bench_measure median "$runs" "$task" smooth "${prefix[@]}" "$ours" -q "${ourtype[@]}" \
    --scale smooth -W "$w" -H "$h" -r 15 -o "$ourout" "$data/$folder"
  [ -f "$ourout" ] && echo "$task|smooth|$(size_of "$ourout")" >>"$sizes"
  bench_measure median "$runs" "$task" nearest "${prefix[@]}" "$ours" -q "${ourtype[@]}" \
    --scale nearest -W "$w" -H "$h" -r 15 -o "$ourout" "$data/$folder"
  [ -f "$ourout" ] && echo "$task|nearest|$(size_of "$ourout")" >>"$sizes"
  bench_measure median "$runs" "$task" ffmpeg "${prefix[@]}" ffmpeg -v error -y "${in[@]}" \
    -vf "scale=$w:$h:flags=area" "${theirs[@]}"
  case $kind in
    mp4 | webm) echo "$task|ffmpeg|$(size_of "$out/f.$kind")" >>"$sizes" ;;
  esac
}

for pin in $pins; do
  prefix=()
  [ "$pin" = two ] && prefix=(taskset -c "$pin_cpus")
  echo "== $pin CPUs (load: $(cut -d' ' -f1-3 /proc/loadavg)) ==" >&2
  has "$rows" avi && row "40 JPEG 4000x3000 -> MJPEG AVI 1000x750" jpg12mp 1000 750 avi "$pin" "${prefix[@]}"
  has "$rows" bmp && row "40 JPEG 4000x3000 -> BMP 1000x750" jpg12mp 1000 750 bmp "$pin" "${prefix[@]}"
  has "$rows" 50mp && row "6 JPEG 50 MP -> BMP 1000x750" jpg50mp 1000 750 bmp "$pin" "${prefix[@]}"
  has "$rows" mp4 && row "200 JPEG 1280x720 -> MP4 640x480" jpg720 640 480 mp4 "$pin" "${prefix[@]}"
  has "$rows" webm && row "200 JPEG 1280x720 -> WebM 640x480" jpg720 640 480 webm "$pin" "${prefix[@]}"
done

echo
python3 - "$results" "$sizes" <<'PY'
import sys
rows = [line.rstrip("\n").split("|") for line in open(sys.argv[1]) if line.strip()]
table = {(t, tool): (float(w), int(k)) for t, tool, w, k in rows}
sizes = {(t, tool): int(b) for t, tool, b in
         (line.rstrip("\n").split("|") for line in open(sys.argv[2]) if line.strip())}
tasks = []
for t, *_ in rows:
    if t not in tasks:
        tasks.append(t)
print("| task | smooth s | nearest s | ffmpeg s | smooth/ffmpeg time | smooth/nearest time "
      "| smooth MB | ffmpeg MB | smooth/ffmpeg memory |")
print("|---|---|---|---|---|---|---|---|---|")
for t in tasks:
    s, n, f = table[(t, "smooth")], table[(t, "nearest")], table[(t, "ffmpeg")]
    print(f"| {t} | {s[0]:.2f} | {n[0]:.2f} | {f[0]:.2f} | {s[0] / f[0]:.2f} | "
          f"{s[0] / n[0]:.2f} | {s[1] / 1024:.1f} | {f[1] / 1024:.1f} | {s[1] / f[1]:.2f} |")
movies = [t for t in tasks if (t, "ffmpeg") in sizes]
if movies:
    print()
    print("| movie | smooth KiB | nearest KiB | ffmpeg KiB | smooth/ffmpeg | nearest/ffmpeg |")
    print("|---|---|---|---|---|---|")
    for t in movies:
        s, n, f = sizes[(t, "smooth")], sizes[(t, "nearest")], sizes[(t, "ffmpeg")]
        print(f"| {t} | {s // 1024} | {n // 1024} | {f // 1024} | {s / f:.2f} | {n / f:.2f} |")
PY
