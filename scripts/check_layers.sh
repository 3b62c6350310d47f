#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Fails when a file includes a header of a layer above its own. The layers, bottom first:
#   platform → imaging → imaging/codecs → video → list → convert → convert/outputs → app, ui
# (convert/outputs, the sinks of the output types, is built into the convert library: the table
# of types reaches it only through the factories that convert/output_sink.h declares)
# Each is its own library linking only those below it, so an upward call also fails to link;
# this check catches the include itself, even when it only uses a type or an inline function.
set -euo pipefail
cd "$(dirname "$0")/.."

# The folders a layer's files may include from, besides its own.
declare -A allowed=(
  [platform]=""
  [imaging]="platform"
  [imaging/codecs]="platform imaging"
  [video]="platform imaging imaging/codecs"
  [list]="platform imaging imaging/codecs video"
  [convert]="platform imaging imaging/codecs video list"
  [convert/outputs]="platform imaging imaging/codecs video list convert"
  [app]="platform imaging imaging/codecs video list convert convert/outputs"
  [ui]="platform imaging imaging/codecs video list convert convert/outputs"
)

status=0
for layer in "${!allowed[@]}"; do
  # Files directly in the layer's folder (and app/'s sub-folders), not those of a layer below.
  depth=1
  [ "$layer" = app ] && depth=3
  while IFS= read -r file; do
    while IFS= read -r header; do
      folder=$(dirname "$header")
      # app/cli/x.h belongs to app.
      case "$folder" in app/*) folder=app ;; esac
      [ "$folder" = "$layer" ] && continue
      ok=0
      for below in ${allowed[$layer]}; do
        [ "$folder" = "$below" ] && ok=1
      done
      # Headers of no layer (outside libraries, tests) are not ours to check.
      [ -n "${allowed[$folder]+set}" ] || ok=1
      if [ "$ok" = 0 ]; then
        echo "$file includes $header, a layer above $layer" >&2
        status=1
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(find "$layer" -maxdepth "$depth" -type f \( -name '*.cpp' -o -name '*.h' \))
done
exit $status
