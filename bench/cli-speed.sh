#!/usr/bin/env bash
# Whole-process time and peak memory of `updatefw inspect` and `updatefw convert`,
# beside the loader alone (load_image) on the same file: on samples/sample.hex (1.5 KB,
# where the fixed costs show) and on the full 2 MiB image (all 32 banks, 131,000
# records, 5.9 MB).
#   bench/cli-speed.sh [RUNS]      (default 15)
# Environment: BUILD_DIR (see scripts/bench-common.sh); UPDATEFW, another build's
# updatefw to time in place of this one (a before-and-after comparison).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/bench-common.sh"

runs=${1:-15}
bench_build_targets load_image updatefw make_sample_hex

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench_build/tools/make_sample_hex" --full "$work/full.hex"

# convert's OUT is new for each run: replacing one makes the file system flush the old one.
remove_output() { rm -f "$work/out.hex"; }

report() {
  local name=$1 file=$2 base=$3
  local us kib
  us=$(cut -d' ' -f1 "$file" | bench_median)
  kib=$(cut -d' ' -f2 "$file" | bench_median)
  awk -v n="$name" -v us="$us" -v kib="$kib" -v base="$base" 'BEGIN {
    printf "  %-24s %7.1f ms  %5.1f MiB  %4.2fx load_image\n", n, us / 1000, kib / 1024, us / base }'
}

updatefw=${UPDATEFW:-$bench_build/src/cli/updatefw}
bench_machine_line
# What every command costs before it reads a byte: starting the process.
: >"$work/start"
for _ in $(seq "$runs"); do bench_time_and_rss "$updatefw" --version >>"$work/start"; done
echo "process start: updatefw --version, median $(cut -d' ' -f1 "$work/start" | bench_median | awk '{ printf "%.1f ms", $1 / 1000 }'), $(cut -d' ' -f2 "$work/start" | bench_median | awk '{ printf "%.1f MiB", $1 / 1024 }')"
for hex in "$bench_top/samples/sample.hex" "$work/full.hex"; do
  echo "input: $(basename "$hex"), $(wc -l <"$hex") lines, $(wc -c <"$hex") bytes"
  : >"$work/load"; : >"$work/inspect"; : >"$work/json"; : >"$work/convert"
  for _ in $(seq "$runs"); do
    bench_time_and_rss "$bench_build/bench/load_image" "$hex" >>"$work/load"
    bench_time_and_rss "$updatefw" inspect "$hex" >>"$work/inspect"
    bench_time_and_rss "$updatefw" inspect --json "$hex" >>"$work/json"
    BENCH_BETWEEN_RUNS=remove_output bench_time_and_rss "$updatefw" convert "$hex" "$work/out.hex" >>"$work/convert"
    remove_output
  done
  base=$(cut -d' ' -f1 "$work/load" | bench_median)
  echo "medians of $runs runs (wall time of the whole process, peak RSS):"
  report "load_image" "$work/load" "$base"
  report "updatefw inspect" "$work/inspect" "$base"
  report "updatefw inspect --json" "$work/json" "$base"
  report "updatefw convert" "$work/convert" "$base"
done
