#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# AV1 outputs: tessaline-convert's animated AVIF, MP4 AV1 and WebM AV1 side by side with ffmpeg
# making the same with the same encoder and settings from the same JPEG pictures, in the same
# run, on all the CPUs allowed and on two; then the bytes and PSNR of ours against our H.264,
# VP9, WebP and best-colours GIF of the same frames.
#
#   bench/av1/run.sh                 RUNS=1 by default (median wall time of the runs)
#   TWO_CORES=0,1 bench/av1/run.sh   the two CPUs for the two-core runs (default 2,3)
#   ALL_CORES=2-14 bench/av1/run.sh  the CPUs of the "all cores" runs (default: those allowed)
#   BENCH_WORK=/tmp/ab bench/av1/run.sh   keep inputs and outputs in /tmp/ab
#   OURS=build/app/tessaline-convert bench/av1/run.sh   use a Release build at hand
#
# Both sides, per type:
#   AVIF: libaom through libavif (ours) and through libavcodec's libaom-av1 into FFmpeg's AVIF
#     muxer: real-time usage at cpu-used 8 (what libavif asks of libaom from speed 7 on),
#     end-usage q at cq-level 24, 4:2:0 studio-range BT.709, row-mt, threads = CPUs.
#   MP4 / WebM AV1: SVT-AV1 preset 8, CRF 24, key frame every 250, lp = CPUs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. bench/common.sh
scripts/setup.sh >/dev/null

bench_ours "$root/build-bench-av1" -DTESSALINE_BUILD_UI=OFF
runs=${RUNS:-1}
two=${TWO_CORES:-2,3}
all=${ALL_CORES:-$(taskset -pc $$ | sed 's/.*: //')}
bench_workdir
sizes=$work/sizes.txt
quality=$work/quality.txt
: >"$sizes"
: >"$quality"
py=/usr/bin/python3

# Photo-like pictures: smooth colour fields under film grain that changes every frame.
if [ ! -f "$data/.done" ]; then
  echo "making inputs in $data ..." >&2
  rm -rf "$data"
  mkdir -p "$data/720" "$data/1080"
  ffmpeg -v error -f lavfi -i "gradients=s=1280x720:n=6:speed=0.03:rate=25,noise=alls=4:allf=t" \
    -frames:v 200 -q:v 3 -start_number 0 "$data/720/f%04d.jpg"
  ffmpeg -v error -f lavfi -i "gradients=s=1920x1080:n=6:speed=0.03:rate=25,noise=alls=4:allf=t" \
    -frames:v 300 -q:v 3 -start_number 0 "$data/1080/f%04d.jpg"
  touch "$data/.done"
fi

# The frames as our resize makes them (smooth): the reference of the PSNR. ffmpeg reads the
# JPEGs itself and shrinks them with its area scaler, the same average.
for set in "720 640 480" "1080 1920 1080"; do
  read -r name w h <<<"$set"
  if [ ! -f "$data/ref$name/.done" ]; then
    rm -rf "$data/ref$name"
    "$ours" -q -t png -W "$w" -H "$h" -o "$data/ref$name" "$data/$name"
    touch "$data/ref$name/.done"
  fi
done

size_of() { stat -c %s "$1"; }
# psnr FILE SET: the mean PSNR (all planes, RGB) of FILE's frames against the set's frames.
psnr() {
  ffmpeg -nostats -r 15 -i "$1" -framerate 15 -start_number 0 -i "$data/ref$2/render%03d.png" \
    -lavfi "[0:v]format=gbrp[a];[1:v]format=gbrp[b];[a][b]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p'
}

for set in "720 640 480" "1080 1920 1080"; do
  read -r name w h <<<"$set"
  src=$data/$name
  in=(-framerate 15 -start_number 0 -i "$src/f%04d.jpg")
  [ "$name" = 720 ] && in+=(-vf "scale=$w:$h:flags=area")
  count=$(ls "$src" | wc -l)
  for cores in all two; do
    cpus=$([ $cores = all ] && echo "$all" || echo "$two")
    n=$(taskset -c "$cpus" nproc)
    t=(taskset -c "$cpus")
    tag="$count JPEG ${name}p -> ${w}x$h, $n CPUs"
    bench_measure median "$runs" "$tag AVIF" ours "${t[@]}" "$ours" -q -t avif -W "$w" -H "$h" -r 15 -o "$out/o.avif" "$src"
    echo "$tag AVIF|ours|$(size_of "$out/o.avif")|$(psnr "$out/o.avif" "$name")" >>"$sizes"
    bench_measure median "$runs" "$tag AVIF" ffmpeg "${t[@]}" ffmpeg -v error -y "${in[@]}" \
      -c:v libaom-av1 -usage realtime -cpu-used 8 -crf 24 -b:v 0 -row-mt 1 -threads "$n" \
      -pix_fmt yuv420p -color_range tv -colorspace bt709 -color_primaries bt709 -color_trc iec61966-2-1 \
      -f avif "$out/f.avif"
    echo "$tag AVIF|ffmpeg|$(size_of "$out/f.avif")|$(psnr "$out/f.avif" "$name")" >>"$sizes"
    for type in mp4 webm; do
      bench_measure median "$runs" "$tag $type AV1" ours "${t[@]}" "$ours" -q -t $type -c av1 -W "$w" -H "$h" -r 15 -o "$out/o.$type" "$src"
      echo "$tag $type AV1|ours|$(size_of "$out/o.$type")|$(psnr "$out/o.$type" "$name")" >>"$sizes"
      bench_measure median "$runs" "$tag $type AV1" ffmpeg "${t[@]}" ffmpeg -v error -y "${in[@]}" \
        -c:v libsvtav1 -preset 8 -crf 24 -g 250 -svtav1-params "lp=$n" -pix_fmt yuv420p \
        -color_range tv -colorspace bt709 -color_primaries bt709 -color_trc bt709 "$out/f.$type"
      echo "$tag $type AV1|ffmpeg|$(size_of "$out/f.$type")|$(psnr "$out/f.$type" "$name")" >>"$sizes"
    done
  done
  # Our other web types of the same frames, for bytes and PSNR (at their defaults).
  for kind in "mp4 H.264" "webm VP9" "webp WebP" "gif GIF-best"; do
    read -r type label <<<"$kind"
    extra=()
    [ "$type" = gif ] && extra=(--colors best -W "$w" -H "$h" --scale smooth)
    [ "$type" = gif ] && [ "$w" -gt 1000 ] && continue
    "$ours" -q -t $type -W "$w" -H "$h" -r 15 "${extra[@]}" -o "$out/q.$type" "$src"
    echo "${name}p|$label|$(size_of "$out/q.$type")|$(psnr "$out/q.$type" "$name")" >>"$quality"
  done
  for kind in "avif AVIF" "mp4 MP4-AV1" "webm WebM-AV1"; do
    read -r type label <<<"$kind"
    codec=()
    [ "$type" != avif ] && codec=(-c av1)
    "$ours" -q -t $type "${codec[@]}" -W "$w" -H "$h" -r 15 -o "$out/q.$type" "$src"
    echo "${name}p|$label|$(size_of "$out/q.$type")|$(psnr "$out/q.$type" "$name")" >>"$quality"
  done
done

echo
"$py" - "$results" "$sizes" "$quality" <<'PY'
import sys
rows = [l.rstrip("\n").split("|") for l in open(sys.argv[1]) if l.strip()]
sizes = {(t, tool): (int(b), p) for t, tool, b, p in
         (l.rstrip("\n").split("|") for l in open(sys.argv[2]) if l.strip())}
table = {(t, tool): (float(w), int(k)) for t, tool, w, k in rows}
tasks = []
for t, *_ in rows:
    if t not in tasks:
        tasks.append(t)
print("| task | ours s | ffmpeg s | time ours/ffmpeg | ours MB | ffmpeg MB | memory ours/ffmpeg | ours KiB, dB | ffmpeg KiB, dB |")
print("|---|---|---|---|---|---|---|---|---|")
for t in tasks:
    o, f = table[(t, "ours")], table[(t, "ffmpeg")]
    so, sf = sizes[(t, "ours")], sizes[(t, "ffmpeg")]
    print(f"| {t} | {o[0]:.2f} | {f[0]:.2f} | {o[0] / f[0]:.2f} | {o[1] / 1024:.1f} | "
          f"{f[1] / 1024:.1f} | {o[1] / f[1]:.2f} | {so[0] // 1024}, {so[1]} | {sf[0] // 1024}, {sf[1]} |")
print()
print("| frames | ours | KiB | PSNR dB |")
print("|---|---|---|---|")
for l in open(sys.argv[3]):
    if l.strip():
        s, label, b, p = l.rstrip("\n").split("|")
        print(f"| {s} | {label} | {int(b) // 1024} | {p} |")
PY
