#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Keeps the licence line at the top of every source file of the project.
#   scripts/spdx.sh          adds the line to the files that lack it (running it again changes
#                            nothing)
#   scripts/spdx.sh --check  changes nothing; lists the files without it and fails if there are any
# The files are those git knows (committed, staged or new and not ignored), so that a file
# added a minute ago is covered before it is committed; without git, every file under the
# project but the build folders.
set -euo pipefail
cd "$(dirname "$0")/.."

licence="SPDX-License-Identifier: GPL-2.0-or-later"
mode=add
case "${1:-}" in
  "") ;;
  --check) mode=check ;;
  *) echo "usage: scripts/spdx.sh [--check]" >&2; exit 2 ;;
esac

# The comment that carries the line in a file, or nothing for a file that is no source (pictures,
# test fixtures, documents).
comment_for() {
  local path=$1 name=${1##*/}
  case "$name" in
    *.cpp | *.cc | *.c | *.h | *.hpp) echo "//" ;;
    *.sh | *.py | *.cmake | CMakeLists.txt | *.desktop) echo "#" ;;
    *.1) echo '.\"' ;;
    *.xml | *.qrc) echo "<!--" ;;
    *.*) ;;
    *)
      # A script without an extension (.ci/run, run.sh's kin) names its interpreter.
      if head -c 2 "$path" 2>/dev/null | grep -q '^#!'; then echo "#"; fi
      ;;
  esac
}

line_for() {
  if [ "$1" = "<!--" ]; then echo "<!-- $licence -->"; else echo "$1 $licence"; fi
}

list_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard
  else
    find . \( -path ./.git -o -path './build*' \) -prune -o -type f -printf '%P\0'
  fi
}

# A line at the very top, or just under a "#!" line or an XML declaration that must come
# first, counts; one further down does not.
has_line() {
  head -n 3 "$1" | grep -qF "$licence"
}

missing=()
while IFS= read -r -d '' path; do
  [ -f "$path" ] && [ ! -L "$path" ] || continue
  comment=$(comment_for "$path")
  [ -n "$comment" ] || continue
  has_line "$path" && continue
  if [ "$mode" = check ]; then
    missing+=("$path")
    continue
  fi
  line=$(line_for "$comment")
  first=$(head -n 1 "$path")
  tmp=$(mktemp "$path.spdx.XXXXXX")
  if [[ "$first" == '#!'* || "$first" == '<?xml'* ]]; then
    { printf '%s\n' "$first"; printf '%s\n' "$line"; tail -n +2 "$path"; } >"$tmp"
  else
    { printf '%s\n' "$line"; cat "$path"; } >"$tmp"
  fi
  chmod --reference="$path" "$tmp"
  mv "$tmp" "$path"
  echo "spdx: added to $path"
done < <(list_files)

if ((${#missing[@]})); then
  echo "spdx: no '$licence' line at the top of:" >&2
  printf '  %s\n' "${missing[@]}" >&2
  echo "spdx: run scripts/spdx.sh to add it" >&2
  exit 1
fi
