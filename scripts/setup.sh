#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the Debian packages the build and the tests need, only those that are missing.
set -euo pipefail

# Packages are installed without their "recommended" ones, so everything the program and the
# tests use at run time is named here, not only what the build needs.
packages=(
  # build
  cmake ninja-build g++ pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev
  # lupdate and lrelease for the desktop program's translations, and Qt's own translations
  qt6-l10n-tools qt6-tools-dev qt6-translations-l10n
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libwebp-dev libavif-dev
  libjpeg62-turbo-dev libpng-dev libtiff-dev zlib1g-dev libgif-dev
  libwmf-dev libemf2svg-dev librsvg2-dev
  clang libclang-rt-14-dev clang-format
  # the program at run time: libwmf draws no metafile text without these fonts, and the
  # desktop program opens no window without Qt's platform plugins and a font
  fonts-urw-base35 fonts-dejavu-core qt6-qpa-plugins
  # outside tools the tests check outputs with (ffprobe, ImageMagick, PIL, giftopnm, wmf2gd,
  # webpinfo, img2webp, avifenc, avifdec)
  ffmpeg imagemagick python3-pil netpbm libwmf-bin webp libavif-bin
  time
  # the Debian package and its checks: validators, man page rendering, dpkg-shlibdeps
  desktop-file-utils appstream man-db groff-base dpkg-dev fakeroot file
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
