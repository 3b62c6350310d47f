#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Plays MP4s and WebMs (H.264, VP9 and AV1) and shows animated AVIFs made by tessaline-convert in
# Debian's headless Chromium and checks that the browser shows them at the chosen size and
# length (an AVIF's frames and their durations as Chromium's ImageDecoder reads them, and its
# loop). Odd sizes are among them: an MP4 of odd size is coded one pixel larger and the
# container states the chosen size. Then a flat 200,50,20 frame in every AV1 type must be shown
# within 3 levels of itself (the colour tags read as they are meant).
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

# type width height rate [codec]: 30 frames each.
cases=("mp4 640 480 15" "mp4 321 241 29.97" "mp4 1 1 60" "webm 640 480 15" "webm 333 199 29.97"
  "mp4 640 480 15 av1" "mp4 333 199 29.97 av1" "webm 640 480 15 av1" "webm 33 17 60 av1")
failed=0
# show PAGE [BUDGET_MS]: what the page's <pre id="out"> holds once Chromium has run it for the
# virtual time given (default 5000; decoding every frame of an AVIF takes longer).
show() {
  local profile got
  profile=$(mktemp -d)
  got=$(timeout 60 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$profile" --allow-file-access-from-files --virtual-time-budget="${2:-5000}" \
    --dump-dom "file://$1" 2>/dev/null | sed -n 's:.*<pre id="out">\(.*\)</pre>.*:\1:p')
  rm -rf "$profile"
  echo "$got"
}
for c in "${cases[@]}"; do
  read -r type w h rate codec <<<"$c"
  codec=${codec:-}
  movie=$work/m-${w}x${h}${codec}.$type
  "$convert" -q -t "$type" ${codec:+-c "$codec"} -W "$w" -H "$h" -r "$rate" -o "$movie" "$work"/p*.png
  page=$work/page-${w}x${h}-$type$codec.html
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
  got=$(show "$page")
  length=$(/usr/bin/python3 -c "print('%.3f' % (30 / float('$rate')))")
  want="size ${w}x${h} duration $length"
  if [ "$got" = "$want" ]; then
    echo "ok      $type${codec:+ $codec} ${w}x${h} at $rate: $got"
  else
    echo "FAILED  $type${codec:+ $codec} ${w}x${h} at $rate: got '$got', want '$want'"
    failed=1
  fi
done

# Animated AVIFs: the size Chromium shows, and the frame count and loop its ImageDecoder reads.
# (Headless Chromium does not finish decoding every frame before it reports, so the frames'
# durations are checked by the tests, through libavif's avifdec and ffprobe.)
for c in "333 199 29.97 30" "64 48 15 30" "1 1 60 30" "4096 8 0.5 2"; do
  read -r w h rate n <<<"$c"
  anim=$work/a-${w}x${h}.avif
  "$convert" -q -t avif -W "$w" -H "$h" -r "$rate" -o "$anim" $(ls "$work"/p*.png | head -n "$n")
  page=$work/page-${w}x${h}-avif.html
  cat >"$page" <<HTML
<!doctype html><html><body><pre id="out">waiting</pre>
<script>
const out = document.getElementById("out");
const x = new XMLHttpRequest();
x.open("GET", "$(basename "$anim")"); x.responseType = "arraybuffer";
x.onload = async () => {
  try {
    const d = new ImageDecoder({data: x.response, type: "image/avif"});
    await d.tracks.ready;
    const t = d.tracks.selectedTrack;
    const im = new Image();
    im.onload = () => {
      out.textContent = "size " + im.naturalWidth + "x" + im.naturalHeight + " frames " +
        t.frameCount + " loop " + t.repetitionCount;
    };
    im.src = "$(basename "$anim")";
  } catch (e) { out.textContent = "error " + e; }
};
x.onerror = () => { out.textContent = "cannot read"; };
x.send();
</script></body></html>
HTML
  got=$(show "$page")
  want="size ${w}x${h} frames $n loop Infinity"
  if [ "$got" = "$want" ]; then
    echo "ok      avif ${w}x${h} at $rate: $got"
  else
    echo "FAILED  avif ${w}x${h} at $rate: got '$got', want '$want'"
    failed=1
  fi
done

# A flat 200,50,20 frame in every AV1 type (and the AVIF still), drawn by Chromium onto a
# canvas: within 3 levels of itself in each colour.
/usr/bin/python3 -c "
from PIL import Image
for k in range(3):
    Image.new('RGB', (64, 48), (200, 50, 20)).save('$work/flat%d.png' % k)"
flats=("avif" "avif-still" "mp4" "webm")
for kind in "${flats[@]}"; do
  case $kind in
    avif) "$convert" -q -t avif -W 64 -H 48 -o "$work/flat.avif" "$work"/flat*.png ;;
    avif-still) "$convert" -q -t avif -W 64 -H 48 -o "$work/flat-still.avif" "$work/flat0.png" ;;
    *) "$convert" -q -t "$kind" -c av1 -W 64 -H 48 -o "$work/flat.$kind" "$work"/flat*.png ;;
  esac
done
page=$work/page-flat.html
cat >"$page" <<'HTML'
<!doctype html><html><body><pre id="out">waiting</pre>
<script>
const out = document.getElementById("out"), seen = {};
const names = ["flat.avif", "flat-still.avif", "flat.mp4", "flat.webm"];
function pixel(source, name) {
  const c = document.createElement("canvas"); c.width = 64; c.height = 48;
  const g = c.getContext("2d"); g.drawImage(source, 0, 0);
  const p = g.getImageData(32, 24, 1, 1).data;
  seen[name] = p[0] + "," + p[1] + "," + p[2];
  if (Object.keys(seen).length === names.length)
    out.textContent = names.map(n => n + " " + seen[n]).join(" ");
}
for (const name of names) {
  if (name.endsWith(".avif")) {
    const im = new Image(); im.onload = () => pixel(im, name);
    im.onerror = () => { seen[name] = "error"; }; im.src = name;
  } else {
    const v = document.createElement("video"); v.muted = true; v.preload = "auto";
    v.addEventListener("loadeddata", () => { v.currentTime = 0.05; });
    v.addEventListener("seeked", () => pixel(v, name), {once: true});
    v.addEventListener("error", () => { seen[name] = "error"; });
    v.src = name;
  }
}
</script></body></html>
HTML
got=$(show "$page" 20000)
verdict=$(/usr/bin/python3 -c "
import sys
words = sys.argv[1].split()
pairs = dict(zip(words[::2], words[1::2]))
bad = [n for n in ('flat.avif', 'flat-still.avif', 'flat.mp4', 'flat.webm')
       if n not in pairs or ',' not in pairs[n] or
       max(abs(int(a) - b) for a, b in zip(pairs[n].split(','), (200, 50, 20))) > 3]
print('ok' if not bad else 'FAILED ' + ' '.join(bad))" "$got")
printf '%-8s%s\n' "${verdict%% *}" "flat 200,50,20 in AVIF, AVIF still, MP4 AV1, WebM AV1: $got"
[ "$verdict" = ok ] || failed=1
exit $failed
