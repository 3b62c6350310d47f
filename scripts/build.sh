#!/usr/bin/env bash
# build.sh DIR [cmake options...]: configures DIR with Ninja once and builds it.
set -euo pipefail
dir=$1; shift
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja "$@"
fi
cmake --build "$dir" --parallel "$(nproc)"
