#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Screenshots of the desktop program for the README (docs/screenshots/): every window with the
# demo pictures and a video in the list, the options dialog for each kind of output, the
# render dialog halfway, the about box, the folder picker, the compressor chooser, the dark
# scheme and the German window. The widget test Screenshots.* draws them: under a virtual X
# display (xvfb-run, from the xvfb and xauth packages) when there is one, else offscreen.
# Needs ffmpeg and a Release build (build/, or TESSALINE_BUILD); run it by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TESSALINE_BUILD:-build}
tests=$build/tests/ui/tests_ui
out=${TESSALINE_SCREENSHOTS:-$PWD/docs/screenshots}
[ -x "$tests" ] || { echo "screenshots: build the widget tests first ($tests)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "screenshots: ffmpeg is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/tessaline-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Six pictures and a short video made of 24 more: what dropping the folder would add.
/usr/bin/python3 scripts/demo_pictures.py "$work/Pictures" 6
/usr/bin/python3 scripts/demo_pictures.py "$work/clipframes" 24
ffmpeg -nostdin -v error -framerate 12 -i "$work/clipframes/frame%02d.png" \
  -c:v mpeg4 -q:v 3 "$work/Pictures/sunset.avi"

# A settings folder of its own: the dialogs open as on a first run.
export XDG_CONFIG_HOME=$work/config
export TESSALINE_SCREENSHOTS=$out TESSALINE_SCREENSHOT_INPUTS=$work/Pictures
mkdir -p "$out"
if command -v xvfb-run >/dev/null; then
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp" \
    "$tests" --gtest_filter='Screenshots.*' --gtest_brief=1
else
  echo "screenshots: no xvfb-run, drawing offscreen" >&2
  QT_QPA_PLATFORM=offscreen "$tests" --gtest_filter='Screenshots.*' --gtest_brief=1
fi
