# SPDX-License-Identifier: GPL-2.0-or-later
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

# bench_ours BUILD [cmake options...]: sets $ours to the tessaline-convert to measure: $OURS
# (a Release binary at hand), else BENCH_BUILD's (an existing Release build folder), else the
# one built in BUILD with the options.
bench_ours() {
  local dir=$1
  shift
  if [ -n "${OURS:-}" ]; then
    ours=$OURS
  elif [ -n "${BENCH_BUILD:-}" ]; then
    ours=$BENCH_BUILD/app/tessaline-convert
  else
    bench_build "$dir" "$@" -- tessaline-convert
    ours=$dir/app/tessaline-convert
  fi
}

# bench_workdir [DATA [RESULTS]]: sets $work to $BENCH_WORK (kept) or to a scratch folder
# removed on exit, and under it $data (inputs, kept between runs in $BENCH_WORK; default
# "data"), $out (one command's outputs) and $results (default "results.txt", emptied).
bench_workdir() {
  if [ -n "${BENCH_WORK:-}" ]; then
    work=$BENCH_WORK
    mkdir -p "$work"
  else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
  fi
  data=$work/${1:-data}
  out=$work/out
  results=$work/${2:-results.txt}
  : >"$results"
}

# bench_testsrc SIZE COUNT PATTERN [ffmpeg output options...]: COUNT frames of ffmpeg's moving
# test card at SIZE (WxH, 25 per second) written to PATTERN, numbered from 0.
bench_testsrc() {
  local size=$1 count=$2 pattern=$3
  shift 3
  ffmpeg -v error -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$count" "$@" \
    -start_number 0 "$pattern"
}

# bench_measure best|median COUNT TASK TOOL COMMAND...: runs the command COUNT times into a
# clean $out folder, then appends "TASK|TOOL|SECONDS|PEAK_KB" to $results: the best or the
# median wall time, and the largest peak resident set (GNU time's %e and %M).
bench_measure() {
  local stat=$1 count=$2 task=$3 tool=$4
  shift 4
  local times=() peak=0 t kb
  for ((r = 0; r < count; r++)); do
    rm -rf "$out" && mkdir -p "$out"
    if ! /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >"$work/cmd.log" 2>&1; then
      echo "FAILED: $task / $tool" >&2
      cat "$work/cmd.log" >&2
      return 1
    fi
    read -r t kb <"$work/time.txt"
    times+=("$t")
    if ((kb > peak)); then peak=$kb; fi
  done
  local value
  if [ "$stat" = best ]; then
    value=$(printf '%s\n' "${times[@]}" | sort -g | head -n 1)
  else
    value=$(printf '%s\n' "${times[@]}" | sort -g | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}')
  fi
  echo "$task|$tool|$value|$peak" >>"$results"
  printf '  %-34s %-12s %7.2f s %8.1f MB\n' "$task" "$tool" "$value" "$(awk "BEGIN{print $peak/1024}")" >&2
}
