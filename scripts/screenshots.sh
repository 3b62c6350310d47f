#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Screenshots of the desktop program for the README: starts it under a virtual X display with
# the demo pictures and a video added and a row selected, then writes
# docs/screenshots/main-window.png (enlarged), docs/screenshots/options.png and
# docs/screenshots/about.png, and offscreen the dark scheme and the German window.
# Needs Xvfb, xdotool, ImageMagick's import and ffmpeg; run it by hand after a Release build.
set -euo pipefail
cd "$(dirname "$0")/.."
program=${TESSALINE_BIN:-build/ui/tessaline}
out=docs/screenshots
[ -x "$program" ] || { echo "screenshots: build the program first ($program)" >&2; exit 1; }
for tool in Xvfb xdotool import ffmpeg; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d /tmp/tessaline-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

/usr/bin/python3 scripts/demo_pictures.py "$work/demo" 6
/usr/bin/python3 scripts/demo_pictures.py "$work/clipframes" 24
ffmpeg -nostdin -v error -framerate 12 -i "$work/clipframes/frame%02d.png" \
  -c:v mpeg4 -q:v 3 "$work/demo/sunset.avi"

# A settings folder of its own: the options dialog opens as on a first run.
export XDG_CONFIG_HOME=$work/config

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

caption="Lumetra Quorvane--Convert pictures to animation file 1.1"
# The folder's pictures in natural order, then the video: what dropping the folder would add.
"$program" "$work/demo" &
pids+=($!)
window=$(xdotool search --sync --name "^${caption}\$" | head -n1)
xdotool windowfocus --sync "$window"
# Larger than laid out: the list takes the room.
xdotool windowsize --sync "$window" 900 640
sleep 1
# From Convert Now into the list (About, "<=", "=>", the list), to its top and down to the
# video's third frame (row 8): the strip shows video thumbnails, made as they are first shown.
xdotool key --window "$window" --delay 150 Tab Tab Tab Tab ctrl+Home Down Down Down Down \
  Down Down Down Down
sleep 2
mkdir -p "$out"
import -window "$window" "$out/main-window.png"
echo "screenshots: $out/main-window.png"

# The options dialog, with an output path typed.
xdotool key --window "$window" alt+c
options=$(xdotool search --sync --name '^Video Option' | head -n1)
sleep 1
xdotool key --window "$options" alt+f
xdotool type --window "$options" --delay 20 "$HOME/Videos/sunset"
sleep 1
import -window "$options" "$out/options.png"
echo "screenshots: $out/options.png"
xdotool key --window "$options" Escape 2>/dev/null || true
sleep 1

xdotool windowfocus --sync "$window"
xdotool key --window "$window" F1
about=$(xdotool search --sync --name '^About Lumetra Velmora' | head -n1)
sleep 1
import -window "$about" "$out/about.png"
echo "screenshots: $out/about.png"
xdotool key --window "$about" Escape 2>/dev/null || true

# The dark scheme (Fusion with a dark palette) and the German window, with their options
# dialogs, drawn offscreen by the widget tests: dark-scheme*.png and german*.png.
TESSALINE_SCREENSHOTS="$PWD/$out" QT_QPA_PLATFORM=offscreen \
  "$(dirname "$program")/../tests/ui/tests_ui" --gtest_filter='Screenshots.*' >/dev/null
echo "screenshots: $out/dark-scheme.png $out/german.png"
