# Shared by the speed scripts (sourced, not run): the build they use and the timing
# of whole processes.
#   BUILD_DIR  a build configured with -DUPDATEFW_BENCH=ON -DUPDATEFW_TESTS=ON
#              (default build/bench; configured here as Release when missing)

bench_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_build=${BUILD_DIR:-$bench_top/build/bench}

# Configures the build when needed and builds the targets named.
bench_build_targets() {
  if [ ! -f "$bench_build/CMakeCache.txt" ]; then
    cmake -S "$bench_top" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DUPDATEFW_BENCH=ON -DUPDATEFW_TESTS=ON >/dev/null
  elif ! grep -q '^UPDATEFW_BENCH:BOOL=ON' "$bench_build/CMakeCache.txt" ||
       ! grep -q '^UPDATEFW_TESTS:BOOL=ON' "$bench_build/CMakeCache.txt"; then
    # write_sysfs_tree links the tests' tree writer.
    cmake "$bench_build" -DUPDATEFW_BENCH=ON -DUPDATEFW_TESTS=ON >/dev/null
  fi
  cmake --build "$bench_build" --target "$@" >/dev/null
}

# Runs the command RUNS times (output discarded) and prints each wall time in
# microseconds, one a line. A run that exits nonzero stops the script: a failed
# command is not a measurement.
bench_time_runs() {
  local runs=$1 start end i
  shift
  for ((i = 0; i < runs; ++i)); do
    start=${EPOCHREALTIME/[.,]/}
    if ! "$@" >/dev/null 2>&1; then
      echo "failed: $*" >&2
      return 1
    fi
    end=${EPOCHREALTIME/[.,]/}
    echo $((end - start))
  done
}

# One run for a table of time and memory: prints "<microseconds> <peak RSS KiB>". The
# wall time is taken around the command alone; the peak RSS comes from a second run
# under /usr/bin/time, whose own start would otherwise be timed as well. Between the
# two, the command in BENCH_BETWEEN_RUNS (when set) puts back what the first changed.
# A run that exits with another status than BENCH_EXIT (default 0; diff's 74, say) stops
# the script.
bench_time_and_rss() {
  local start end rss code=0
  rss=$(mktemp)
  start=${EPOCHREALTIME/[.,]/}
  "$@" >/dev/null 2>&1 || code=$?
  end=${EPOCHREALTIME/[.,]/}
  if [ "$code" -ne "${BENCH_EXIT:-0}" ]; then
    echo "failed (exit $code): $*" >&2
    rm -f "$rss"
    return 1
  fi
  if [ -n "${BENCH_BETWEEN_RUNS:-}" ]; then $BENCH_BETWEEN_RUNS; fi
  /usr/bin/time -f %M -o "$rss" "$@" >/dev/null 2>&1 || true  # its status was checked above
  echo "$((end - start)) $(tail -n 1 "$rss")"  # after "Command exited with non-zero status", if any
  rm -f "$rss"
}

# The median of numbers, one a line.
bench_median() {
  sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Reads numbers (microseconds), prints "median q1 q3 min max" in milliseconds.
bench_stats_ms() {
  sort -n | awk '
    { v[NR] = $1 }
    function at(p,   i, f) { i = 1 + (NR - 1) * p; f = int(i); return v[f] + (i - f) * (v[f + 1 > NR ? NR : f + 1] - v[f]) }
    END { printf "%.2f %.2f %.2f %.2f %.2f\n", at(0.5) / 1000, at(0.25) / 1000, at(0.75) / 1000, v[1] / 1000, v[NR] / 1000 }'
}

# Who measured on what.
bench_machine_line() {
  echo "machine: $(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')), load average $(cut -d' ' -f1-3 /proc/loadavg), $(uname -sr)"
}
