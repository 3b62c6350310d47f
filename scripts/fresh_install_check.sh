#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Proves on a brand-new Debian 12 system that the package brings every library it needs:
#   ../shared/fresh-machine.sh -- scripts/fresh_install_check.sh --on-fresh-machine [DEB]
# Without DEB it installs the build's packages, builds the package, and takes every package
# it installed away again, so that the system is back to the bare one. Then it installs the
# package with apt, as a user would (no recommended packages, so that Depends alone must do),
# converts two of the icons into a GIF with the installed tessaline-convert, and starts the
# installed desktop program. It removes packages: never run it on a machine you use.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${1:-}" = "--on-fresh-machine" ] || {
  echo "usage: scripts/fresh_install_check.sh --on-fresh-machine [DEB] (it removes packages)" >&2
  exit 2
}
shift
export DEBIAN_FRONTEND=noninteractive

installed() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" {print $2}' | sort; }

if [ $# -ge 1 ]; then
  deb=$(realpath "$1")
else
  before=$(installed)
  scripts/setup.sh
  built=$(scripts/package.sh build-package -DTESSALINE_BUILD_TESTS=OFF | tail -n 1)
  deb=/tmp/$(basename "$built")
  cp "$built" "$deb"
  # Everything the build brought in goes again, so that only the package's own dependencies
  # can satisfy it.
  mapfile -t added < <(comm -13 <(echo "$before") <(installed))
  if ((${#added[@]})); then apt-get purge -y -qq "${added[@]}" >/dev/null; fi
  apt-get autoremove -y -qq --purge >/dev/null
fi

apt-get update -qq
apt-get install -y -qq --no-install-recommends "$deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tessaline-convert --version
tessaline-convert -q -t gif -W 9 -H 3 -o "$work/out" res/icons/tessaline-16.png res/icons/tessaline-24.png
[ "$(head -c 6 "$work/out.gif")" = GIF89a ] || { echo "fresh_install_check: no GIF written" >&2; exit 1; }
[ -f /usr/share/man/man1/tessaline-convert.1.gz ] || { echo "fresh_install_check: no manual page" >&2; exit 1; }

# The desktop program waits in its window on the offscreen platform until stopped.
status=0
QT_QPA_PLATFORM=offscreen timeout 5 tessaline || status=$?
[ "$status" = 124 ] || { echo "fresh_install_check: tessaline ended with status $status" >&2; exit 1; }
echo "fresh_install_check: $(basename "$deb") installs and both programs start"
