#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# check_package.sh [BUILD_DIR]: what a packager and a distribution check before shipping.
# The licence line in every source file; the desktop entry, the AppStream data and the manual
# pages through their validators; then the Debian package built from BUILD_DIR (default
# build), its control data and contents, and the programs run from the package unpacked into
# a scratch root.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
failures=0
fail() {
  echo "check_package: $*" >&2
  failures=$((failures + 1))
}

scripts/spdx.sh --check || fail "source files without the licence line"

# desktop-file-validate fails only on errors; its warnings are faults here too (hints are not).
out=$(desktop-file-validate res/tessaline.desktop 2>&1) || fail "desktop entry: $out"
if grep -qE ': (error|warning):' <<<"$out"; then fail "desktop entry: $out"; fi

metainfo=res/org.example.Tessaline.metainfo.xml
appstreamcli validate --no-net "$metainfo" >/dev/null || {
  appstreamcli validate --no-net "$metainfo" >&2 || true
  fail "AppStream data does not validate"
}

# The version lives in project() of CMakeLists.txt alone; the newest release of the AppStream
# data must say the same, so that a new version comes with its release entry.
version=$(sed -nE 's/^project\([A-Za-z]+ VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no VERSION in the project() line of CMakeLists.txt"
newest=$(grep -oE '<release version="[^"]+"' "$metainfo" | head -n 1 | cut -d'"' -f2)
[ "$newest" = "$version" ] || fail "$metainfo: newest release is '$newest', the project is $version"

# man prints roff's complaints (unknown macros, bad escapes, lines it cannot break) on stderr.
for page in docs/man/*.1; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page: $warnings"
done

deb=$(scripts/package.sh "$build" | tail -n 1)
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "tessaline_${version}_${arch}.deb" ] ||
  fail "package named $(basename "$deb"), not tessaline_${version}_${arch}.deb"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"

# The libraries come from dpkg-shlibdeps: the ones the programs link must be there.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libavcodec libavformat libswscale libjpeg62-turbo libpng16 \
  libtiff libgif libwmf libemf2svg librsvg2 libqt6widgets6 qt6-qpa-plugins; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
expected=(
  ./usr/bin/tessaline ./usr/bin/tessaline-convert
  ./usr/share/applications/tessaline.desktop
  ./usr/share/metainfo/org.example.Tessaline.metainfo.xml
  ./usr/share/icons/hicolor/scalable/apps/tessaline.svg
  ./usr/share/man/man1/tessaline.1.gz ./usr/share/man/man1/tessaline-convert.1.gz
  ./usr/share/doc/tessaline/copyright
)
for size in 16 24 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/tessaline.png")
done
for file in "${expected[@]}"; do
  grep -qxF "$file" <<<"$contents" || fail "package lacks $file"
done
# Only what runs: nothing under /usr/local, no static library or header of the build.
stray=$(grep -E '^\./usr/local/|\.a$|/include/' <<<"$contents" || true)
[ -z "$stray" ] || fail "package holds files that do not belong in it: $stray"

# Unpacked as dpkg would install it, the programs run against the system's libraries.
root=$(mktemp -d "${TMPDIR:-/tmp}/tessaline-package.XXXXXX")
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
for program in tessaline tessaline-convert; do
  missing=$(ldd "$root/usr/bin/$program" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$program: $missing"
  if file -b "$root/usr/bin/$program" | grep -q 'not stripped'; then fail "$program is not stripped"; fi
done
convert=$root/usr/bin/tessaline-convert
shown=$("$convert" --version) || fail "tessaline-convert --version failed"
grep -qx "tessaline-convert $version" <<<"$shown" || fail "--version shows: $shown"
grep -q "GPL-2.0-or-later" <<<"$shown" || fail "--version names no licence: $shown"

# A small conversion: two pictures of odd sizes into a GIF of a third size, read back by PIL
# (Debian's Python, where python3-pil is, whatever python3 comes first on PATH).
/usr/bin/python3 - "$root" <<'PY'
import sys
from PIL import Image
root = sys.argv[1]
Image.new("RGB", (7, 5), (200, 30, 40)).save(f"{root}/a.png")
Image.new("RGB", (1, 1), (10, 220, 90)).save(f"{root}/b.png")
PY
"$convert" -q -t gif -W 9 -H 3 -r 5 -o "$root/out" "$root/a.png" "$root/b.png" ||
  fail "the packaged tessaline-convert could not convert"
/usr/bin/python3 - "$root/out.gif" <<'PY' || fail "the packaged tessaline-convert wrote a wrong GIF"
import sys
from PIL import Image
with Image.open(sys.argv[1]) as gif:
    assert gif.format == "GIF" and gif.size == (9, 3), (gif.format, gif.size)
    assert gif.n_frames == 2, gif.n_frames
PY

# The desktop program starts: on the offscreen platform it waits in its window until stopped.
status=0
QT_QPA_PLATFORM=offscreen timeout 3 "$root/usr/bin/tessaline" >/dev/null 2>&1 || status=$?
[ "$status" = 124 ] || fail "the packaged tessaline ended with status $status instead of waiting"

if ((failures)); then
  echo "check_package: $failures check(s) failed" >&2
  exit 1
fi
echo "check_package: $(basename "$deb") passes"
