#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# build.sh DIR [cmake options...]: configures DIR with Ninja and builds it. The configure step
# runs on every call, so options given later take effect on an existing folder (options not
# given again keep their cached values).
set -euo pipefail
dir=$1; shift
cmake -S . -B "$dir" -G Ninja "$@"
cmake --build "$dir" --parallel "$(nproc)"
