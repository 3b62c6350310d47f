#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# package.sh [BUILD_DIR [CMAKE_OPTIONS...]]: builds BUILD_DIR (default build) in Release,
# without the sanitizers, and makes the Debian package tessaline_<version>_<architecture>.deb
# in it. Prints the package's path on the last line. Install it with
#   apt-get install ./build/tessaline_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true

# A package is made from what users run: an optimised build with no sanitizer runtime in it.
scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=Release -DTESSALINE_SANITIZE=OFF "$@" >&2
rm -f "$build"/tessaline_*.deb
(cd "$build" && cpack -G DEB >&2)

debs=("$build"/tessaline_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "package: cpack made no tessaline_*.deb in $build" >&2
  exit 1
fi
echo "${debs[0]}"
