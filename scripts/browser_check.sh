#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Plays an MP4 and a WebM made by tessaline-convert in Debian's headless Chromium and checks
# that the browser shows them at the chosen size and length. Odd sizes are among them: an MP4
# of odd size is coded one pixel larger and the container states the chosen size.
#
#   scripts/browser_check.sh [BUILD_DIR]     (default build; installs chromium when missing)
# Prints one line per movie and exits non-zero when any differs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
convert=$build/app/tessaline-convert
[ -x "$convert" ] || { echo "no $convert: build first" >&2; exit 2; }
if ! command -v chromium >/dev/null; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends chromium
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work" <<'PY'
import sys
from PIL import Image
for k in range(30):
    im = Image.new("RGB", (64, 48))
    im.putdata([((x * 4 + 8 * k) % 256, y * 5, 128) for y in range(48) for x in range(64)])
    im.save("%s/p%02d.png" % (sys.argv[1], k))
PY

# type width height rate: 30 frames each.
cases=("mp4 640 480 15" "mp4 321 241 29.97" "mp4 1 1 60" "webm 640 480 15" "webm 333 199 29.97")
failed=0
for c in "${cases[@]}"; do
  read -r type w h rate <<<"$c"
  movie=$work/m-${w}x${h}.$type
  "$convert" -q -t "$type" -W "$w" -H "$h" -r "$rate" -o "$movie" "$work"/p*.png
  page=$work/page-${w}x${h}-$type.html
  cat >"$page" <<HTML
<!doctype html><html><body><video id="v" muted preload="auto" src="$(basename "$movie")"></video>
<pre id="out">waiting</pre>
<script>
const v = document.getElementById("v"), out = document.getElementById("out");
v.addEventListener("loadedmetadata", () => {
  out.textContent = "size " + v.videoWidth + "x" + v.videoHeight + " duration " + v.duration.toFixed(3);
});
v.addEventListener("error", () => { out.textContent = "error " + (v.error && v.error.code); });
</script></body></html>
HTML
  profile=$(mktemp -d)
  got=$(timeout 60 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$profile" --allow-file-access-from-files --virtual-time-budget=5000 \
    --dump-dom "file://$page" 2>/dev/null | sed -n 's:.*<pre id="out">\(.*\)</pre>.*:\1:p')
  rm -rf "$profile"
  length=$(/usr/bin/python3 -c "print('%.3f' % (30 / float('$rate')))")
  want="size ${w}x${h} duration $length"
  if [ "$got" = "$want" ]; then
    echo "ok      $type ${w}x${h} at $rate: $got"
  else
    echo "FAILED  $type ${w}x${h} at $rate: got '$got', want '$want'"
    failed=1
  fi
done
exit $failed
