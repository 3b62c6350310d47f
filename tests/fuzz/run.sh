#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the fuzz targets with clang and runs each for a given number of seconds, one after
# the other (the machine's cores are shared).
#   tests/fuzz/run.sh [seconds=60] [format ...]      formats: bmp jpg png gif ico tif tga pcx wbmp wmf
# FUZZ_TIMEOUT (seconds per input, default 10) can be raised for the metafile target, whose
# render time grows with the picture size the file declares.
# Seeds are small valid files made with ImageMagick and python3 in <build>/corpus/<format>;
# the corpora grow there between runs. Crash files land in <build>/artifacts/<format>/.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-60}"
shift || true
formats=("$@")
[ ${#formats[@]} -eq 0 ] && formats=(bmp jpg png gif ico tif tga pcx wbmp wmf)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTESSALINE_BUILD_FUZZERS=ON -DTESSALINE_BUILD_UI=OFF -DTESSALINE_BUILD_TESTS=OFF >/dev/null
targets=()
for f in "${formats[@]}"; do targets+=("fuzz_$f" "replay_$f"); done
cmake --build "$build" --target "${targets[@]}" -j2

seed_dir="$build/corpus"
make_seeds() {
  local fmt="$1" dir="$seed_dir/$1" tmp
  mkdir -p "$dir"
  [ -n "$(ls -A "$dir")" ] && return 0
  tmp="$(mktemp -d)"
  python3 - "$tmp" <<'PY'
import struct, sys
out = sys.argv[1]
# A small colourful picture (binary PPM) and one with alpha (PAM) for ImageMagick to convert.
w, h = 13, 7
px = bytes(v for y in range(h) for x in range(w) for v in (x * 19 % 256, y * 36 % 256, (x ^ y) * 17 % 256))
open(out + '/rgb.ppm', 'wb').write(b'P6\n%d %d\n255\n' % (w, h) + px)
pxa = bytes(v for y in range(h) for x in range(w) for v in (x * 19 % 256, y * 36 % 256, (x ^ y) * 17 % 256, (x * y * 29) % 256))
open(out + '/rgba.pam', 'wb').write(b'P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' % (w, h) + pxa)
# Metafiles: a placeable WMF, a standard WMF and an EMF that paint a red rectangle.
def rec(func, *words):
    return struct.pack('<IH', 3 + len(words), func) + b''.join(struct.pack('<h', v) for v in words)
body = (rec(0x020B, 0, 0) + rec(0x020C, 100, 200) + rec(0x02FC, 0, 0x00FF, 0, 0) + rec(0x012D, 0)
        + rec(0x02FA, 5, 0, 0, 0, 0) + rec(0x012D, 1) + rec(0x041B, 80, 150, 20, 50) + rec(0))
head = struct.pack('<HHHIHIH', 1, 9, 0x300, (18 + len(body)) // 2, 2, 8, 0)
ph = struct.pack('<IHhhhhHI', 0x9AC6CDD7, 0, 0, 0, 200, 100, 96, 0)
cs = 0
for i in range(10): cs ^= struct.unpack_from('<H', ph, i * 2)[0]
open(out + '/placeable.wmf', 'wb').write(ph + struct.pack('<H', cs) + head + body)
open(out + '/standard.wmf', 'wb').write(head + body)
def emr(t, *vals): return struct.pack('<II', t, 8 + 4 * len(vals)) + b''.join(struct.pack('<I', v) for v in vals)
eb = emr(39, 1, 0, 0xFF, 0) + emr(37, 1) + emr(37, 0x80000008) + emr(43, 50, 20, 150, 80) + emr(14, 0, 16, 20)
eh = struct.pack('<II4i4iIIIIHHIII4i', 1, 88, 0, 0, 199, 99, 0, 0, 5292, 2646, 0x464D4520, 0x10000,
                 88 + len(eb), 6, 2, 0, 0, 0, 0, 1920, 1080, 508, 286)
open(out + '/rect.emf', 'wb').write(eh + eb)
PY
  local c="convert"
  case "$fmt" in
    bmp) $c "$tmp/rgb.ppm" "$dir/rgb.bmp"; $c "$tmp/rgb.ppm" -colors 16 "$dir/p16.bmp"
         $c "$tmp/rgb.ppm" -colors 200 -compress RLE "BMP3:$dir/rle8.bmp"; $c "$tmp/rgba.pam" "$dir/rgba.bmp"
         $c "$tmp/rgb.ppm" -monochrome "$dir/mono.bmp" ;;
    jpg) $c "$tmp/rgb.ppm" -quality 80 "$dir/base.jpg"; $c "$tmp/rgb.ppm" -interlace Plane "$dir/prog.jpg"
         $c "$tmp/rgb.ppm" -colorspace Gray "$dir/grey.jpg" ;;
    png) $c "$tmp/rgb.ppm" "$dir/rgb.png"; $c "$tmp/rgba.pam" "$dir/rgba.png"; $c "$tmp/rgb.ppm" -colors 16 "PNG8:$dir/p.png"
         $c "$tmp/rgb.ppm" -interlace PNG "$dir/interlaced.png"; $c "$tmp/rgb.ppm" -depth 16 "PNG48:$dir/deep.png" ;;
    gif) $c "$tmp/rgb.ppm" "$dir/one.gif"; $c -delay 10 "$tmp/rgb.ppm" "$tmp/rgba.pam" -loop 0 "$dir/anim.gif" ;;
    ico) $c "$tmp/rgb.ppm" "$tmp/rgba.pam" "$dir/two.ico"; $c "$tmp/rgb.ppm" -colors 16 "$dir/p16.ico"
         $c "$tmp/rgba.pam" -resize 256x256! "$dir/png.ico" ;;
    tif) for z in None LZW Zip JPEG RLE; do $c "$tmp/rgb.ppm" -compress $z "$dir/rgb_$z.tif"; done
         $c "$tmp/rgb.ppm" -monochrome -compress Group4 "$dir/g4.tif"; $c "$tmp/rgb.ppm" -colors 16 "$dir/p16.tif"
         $c "$tmp/rgba.pam" "$dir/rgba.tif"; $c "$tmp/rgb.ppm" "$tmp/rgba.pam" "$dir/pages.tif"
         $c "$tmp/rgb.ppm" -define tiff:tile-geometry=16x16 "$dir/tiled.tif" ;;
    tga) $c "$tmp/rgb.ppm" "$dir/rgb.tga"; $c "$tmp/rgb.ppm" -compress RLE "$dir/rle.tga"
         $c "$tmp/rgba.pam" "$dir/rgba.tga"; $c "$tmp/rgb.ppm" -type Palette "$dir/p.tga"
         $c "$tmp/rgb.ppm" -type Grayscale -compress RLE "$dir/grey.tga" ;;
    pcx) $c "$tmp/rgb.ppm" "$dir/rgb.pcx"; $c "$tmp/rgb.ppm" -colors 16 "$dir/p.pcx"; $c "$tmp/rgba.pam" "$dir/rgba.pcx" ;;
    wbmp) $c "$tmp/rgb.ppm" "$dir/a.wbmp" ;;
    wmf) cp "$tmp"/*.wmf "$tmp"/*.emf "$dir/" ;;
  esac
  rm -rf "$tmp"
}

summary=()
for fmt in "${formats[@]}"; do
  make_seeds "$fmt"
  mkdir -p "$build/artifacts/$fmt"
  log="$build/fuzz_$fmt.log"
  marker="$build/artifacts/.start_$fmt"
  touch "$marker"
  echo "== fuzz_$fmt for ${seconds}s"
  set +e
  "$build/tests/fuzz/fuzz_$fmt" "$build/corpus/$fmt" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout="${FUZZ_TIMEOUT:-10}" \
    -artifact_prefix="$build/artifacts/$fmt/" -print_final_stats=1 >"$log" 2>&1
  rc=$?
  set -e
  runs="$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')"
  found="$(find "$build/artifacts/$fmt" -type f -newer "$marker" | wc -l)"
  summary+=("$fmt: exit $rc, ${runs:-?} executions, $found new artifact(s)")
done
printf '%s\n' "${summary[@]}"
