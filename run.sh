#!/usr/bin/env bash
# Sets up, builds in Release and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
if [ -x build/ui/tessaline ]; then
  exec build/ui/tessaline "$@"
fi
exec build/app/tessaline-convert --help
