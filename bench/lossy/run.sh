#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Lossy GIF benchmark: tessaline-convert --lossy N against gifsicle --lossy=N on the same
# frames. For each set and colour mode our lossless GIF is made first; gifsicle is given that
# GIF (the same palettes and indices) and we render the same frames with --lossy. Prints bytes,
# mean PSNR against the source frames (ffmpeg, in RGB), wall time and CPU time (user + system):
# ours for the whole render and for its LZW coding alone (the lossy render's less the lossless
# one's), gifsicle's for its recoding of the lossless GIF. Our render spreads the standard
# frames' coding over the workers; the best colours' frames are coded one after the other, as
# each needs the screen the one before it left. A few more levels of ours show where its PSNR
# meets gifsicle's.
#
#   bench/lossy/run.sh       RUNS=3 (the best times of the runs), LEVEL=80, LEVELS="40 100 120"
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
extra_levels=${LEVELS:-"40 100 120"}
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

# cpu_measure COUNT TASK TOOL COMMAND...: runs the command COUNT times; appends
# "TASK|TOOL|WALL|CPU" (the best of each) to $work/cpu.txt.
cpu=$work/cpu.txt
: >"$cpu"
cpu_measure() {
  local count=$1 task=$2 tool=$3 r wall user sys best_wall="" best_cpu=""
  shift 3
  for ((r = 0; r < count; r++)); do
    rm -rf "$out" && mkdir -p "$out"
    if ! /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$@" >"$work/cmd.log" 2>&1; then
      echo "FAILED: $task / $tool" >&2
      cat "$work/cmd.log" >&2
      return 1
    fi
    read -r wall user sys <"$work/time.txt"
    local c
    c=$(awk "BEGIN{print $user + $sys}")
    if [ -z "$best_wall" ] || awk "BEGIN{exit !($wall < $best_wall)}"; then best_wall=$wall; fi
    if [ -z "$best_cpu" ] || awk "BEGIN{exit !($c < $best_cpu)}"; then best_cpu=$c; fi
  done
  echo "$task|$tool|$best_wall|$best_cpu" >>"$cpu"
  printf '  %-20s %-14s %7.2f s wall %7.2f s CPU\n' "$task" "$tool" "$best_wall" "$best_cpu" >&2
}

echo "running each command $runs time(s) ..." >&2
keep=$work/keep
mkdir -p "$keep"
for set in photos video screen; do
  pngs=$data/$set
  for colors in standard best; do
    task="$set/$colors"
    measure() { cpu_measure "$runs" "$task" "$@"; }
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
/usr/bin/python3 - "$cpu" "$quality" "$level" <<'PY'
import sys
level = sys.argv[3]
times, rows = {}, []
for line in open(sys.argv[1]):
    if line.strip():
        task, tool, wall, cpu = line.rstrip("\n").split("|")
        times[(task, tool)] = (float(wall), float(cpu))
for line in open(sys.argv[2]):
    task, tool, size, psnr = line.rstrip("\n").split("|")
    rows.append((task, tool, int(size), float(psnr)))
print("| frames / colours | tool | bytes | PSNR dB | wall s | CPU s | LZW wall s | LZW CPU s |"
      " bytes/gifsicle | gifsicle CPU / LZW CPU |")
print("|---|---|---|---|---|---|---|---|---|---|")
for task in dict.fromkeys(r[0] for r in rows):
    mine = [r for r in rows if r[0] == task]
    base = times[(task, "ours-0")]
    gs = next(r for r in mine if r[1] == "gifsicle-" + level)
    gwall, gcpu = times[(task, gs[1])]
    for _, tool, size, psnr in mine:
        wall, cpu = times[(task, tool)]
        lzw_wall, lzw_cpu, ratio = "", "", ""
        if tool.startswith("gifsicle"):
            lzw_wall, lzw_cpu = f"{wall:.2f}", f"{cpu:.2f}"
        elif tool != "ours-0":
            lw, lc = max(wall - base[0], 0.0), max(cpu - base[1], 0.0)
            lzw_wall, lzw_cpu = f"{lw:.2f}", f"{lc:.2f}"
            ratio = f"{gcpu / lc:.1f}" if lc > 0 else ""
        print(f"| {task} | {tool} | {size:,} | {psnr:.2f} | {wall:.2f} | {cpu:.2f} | {lzw_wall} | "
              f"{lzw_cpu} | {size / gs[2]:.2f} | {ratio} |")
PY
