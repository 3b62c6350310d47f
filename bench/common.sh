# Shared set-up of the side-by-side benchmark scripts; sourced, not run.

# bench_build DIR [cmake options...] -- TARGET...: configures DIR (every call, so options take
# effect) with the benchmarks on and builds the targets.
bench_build() {
  local dir=$1 options=() targets=()
  shift
  while (($#)) && [ "$1" != -- ]; do options+=("$1"); shift; done
  shift || true
  targets=("$@")
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTESSALINE_BUILD_BENCHMARKS=ON -DTESSALINE_BUILD_TESTS=OFF "${options[@]}" >/dev/null
  cmake --build "$dir" --target "${targets[@]}" >/dev/null
}

# bench_workdir: sets $work to $BENCH_WORK (kept) or to a scratch folder removed on exit.
bench_workdir() {
  if [ -n "${BENCH_WORK:-}" ]; then
    work=$BENCH_WORK
    mkdir -p "$work"
  else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
  fi
}
