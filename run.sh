#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Sets up, builds in Release and starts the desktop program. Without a display it says so and
# does the program's main job on built-in material instead: the demo pictures drawn by
# scripts/demo_pictures.py become an animated GIF, made with the command line.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release

has_display() {
  [ -n "${WAYLAND_DISPLAY:-}" ] && return 0
  [ -n "${DISPLAY:-}" ] || return 1
  # A DISPLAY that names no running X server is no display.
  if command -v xdpyinfo >/dev/null; then xdpyinfo >/dev/null 2>&1; else return 0; fi
}

if [ -x build/ui/tessaline ] && has_display; then
  exec build/ui/tessaline "$@"
fi

if [ ! -x build/ui/tessaline ]; then
  echo "run.sh: the desktop program was not built (Qt 6 missing?)."
else
  echo "run.sh: no display available, so the desktop program cannot start."
fi
echo "run.sh: converting the built-in demo pictures to an animated GIF with the command line instead."
out=build/demo
rm -rf "$out/pictures"
/usr/bin/python3 scripts/demo_pictures.py "$out/pictures" 12
build/app/tessaline-convert --type gif --rate 10 --output "$out/demo.gif" "$out/pictures"
echo "run.sh: the animation is $(realpath "$out/demo.gif")"
