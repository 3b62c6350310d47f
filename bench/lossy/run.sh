#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Lossy GIF benchmark: tessaline-convert --lossy N against gifsicle --lossy=N on the same
# frames. For each set and colour mode our lossless GIF is made first; gifsicle is given that
# GIF (the same palettes and indices) and we render the same frames with --lossy. Prints bytes,
# mean PSNR against the source frames (ffmpeg, in RGB) and wall time: ours for the whole render
# and for its LZW coding alone (the lossy render's time less the lossless one's), gifsicle's
# for its recoding of the lossless GIF. A few more levels of ours show where its PSNR meets
# gifsicle's.
#
#   bench/lossy/run.sh                          RUNS=3 (best wall time of the runs), LEVEL=80
#   BENCH_WORK=/tmp/lb bench/lossy/run.sh       keep inputs and outputs in /tmp/lb
#   OURS=build/app/tessaline-convert bench/lossy/run.sh   use a Release build at hand
# Needs gifsicle (Debian package gifsicle) and ffmpeg.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. bench/common.sh
if ! command -v gifsicle >/dev/null; then
  apt-get install -y --no-install-recommends gifsicle >/dev/null
fi
scripts/setup.sh >/dev/null

bench_ours "$root/build-bench-lossy" -DTESSALINE_BUILD_UI=OFF
runs=${RUNS:-3}
level=${LEVEL:-80}
extra_levels=${LEVELS:-"40 60 100 120 160"}
bench_workdir
quality=$work/quality.txt
: >"$quality"

# ---- inputs (made once per work folder), PNG frames f0000.png ... ----
# photos: 100 frames of 320x240 smooth colour fields under film grain that changes every frame.
# video: 60 frames of a 640x360 MPEG-4 movie (a moving test card, with the codec's noise).
# screen: 60 frames of 480x270 flat colours, bars and a counter (a screen capture's kind).
if [ ! -f "$data/.done" ]; then
  echo "making inputs in $data ..." >&2
  rm -rf "$data"
  mkdir -p "$data/photos" "$data/video" "$data/screen"
  ffmpeg -v error -f lavfi -i "gradients=s=320x240:n=6:speed=0.03:rate=25,noise=alls=4:allf=t" \
    -frames:v 100 -start_number 0 "$data/photos/f%04d.png"
  ffmpeg -v error -f lavfi -i "testsrc2=size=640x360:rate=25" -frames:v 60 -c:v mpeg4 -q:v 4 \
    "$data/clip.avi"
  ffmpeg -v error -i "$data/clip.avi" -start_number 0 "$data/video/f%04d.png"
  bench_testsrc 480x270 60 "$data/screen/f%04d.png"
  touch "$data/.done"
fi

# score SET TASK TOOL GIF: "TASK|TOOL|BYTES|PSNR" of the GIF's frames as ffmpeg composes them
# against the set's frames, both in RGB.
score() {
  local set=$1 task=$2 tool=$3 gif=$4 psnr
  rm -rf "$work/decoded" && mkdir -p "$work/decoded"
  ffmpeg -v error -i "$gif" -vsync passthrough -start_number 0 "$work/decoded/f%04d.png"
  psnr=$(ffmpeg -nostats -start_number 0 -i "$work/decoded/f%04d.png" -start_number 0 \
    -i "$data/$set/f%04d.png" -lavfi "[0:v]format=gbrp[a];[1:v]format=gbrp[b];[a][b]psnr" \
    -f null - 2>&1 | sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p')
  echo "$task|$tool|$(stat -c %s "$gif")|$psnr" >>"$quality"
}

echo "running each command $runs time(s) ..." >&2
keep=$work/keep
mkdir -p "$keep"
for set in photos video screen; do
  pngs=$data/$set
  for colors in standard best; do
    task="$set/$colors"
    measure() { bench_measure best "$runs" "$task" "$@"; }
    render=("$ours" -q -t gif --colors "$colors" -r 25 -o "$out/ours.gif")
    measure ours-0 "${render[@]}" "$pngs"
    cp "$out/ours.gif" "$keep/lossless.gif"
    score "$set" "$task" ours-0 "$keep/lossless.gif"
    for n in $level $extra_levels; do
      measure "ours-$n" "${render[@]}" --lossy "$n" "$pngs"
      score "$set" "$task" "ours-$n" "$out/ours.gif"
    done
    measure "gifsicle-$level" gifsicle --lossy="$level" -o "$out/gifsicle.gif" "$keep/lossless.gif"
    score "$set" "$task" "gifsicle-$level" "$out/gifsicle.gif"
  done
done

echo
/usr/bin/python3 - "$results" "$quality" "$level" <<'PY'
import sys
level = sys.argv[3]
times, rows = {}, []
for line in open(sys.argv[1]):
    if line.strip():
        task, tool, wall, kb = line.rstrip("\n").split("|")
        times[(task, tool)] = float(wall)
for line in open(sys.argv[2]):
    task, tool, size, psnr = line.rstrip("\n").split("|")
    rows.append((task, tool, int(size), float(psnr)))
print("| frames / colours | tool | bytes | PSNR dB | wall s | LZW s | bytes/gifsicle | LZW time/gifsicle |")
print("|---|---|---|---|---|---|---|---|")
for task in dict.fromkeys(r[0] for r in rows):
    mine = [r for r in rows if r[0] == task]
    base = times[(task, "ours-0")]
    gs = next(r for r in mine if r[1] == "gifsicle-" + level)
    gwall = times[(task, gs[1])]
    for _, tool, size, psnr in mine:
        wall = times[(task, tool)]
        lzw = gwall if tool.startswith("gifsicle") else max(wall - base, 0.0)
        ratio = f"{gwall / lzw:.1f}x faster" if lzw > 0 and not tool.startswith("gifsicle") else ""
        if tool == "ours-0":
            lzw_text, ratio = "", ""
        else:
            lzw_text = f"{lzw:.2f}"
        print(f"| {task} | {tool} | {size:,} | {psnr:.2f} | {wall:.2f} | {lzw_text} | "
              f"{size / gs[2]:.2f} | {ratio} |")
PY
