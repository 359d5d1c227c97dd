#!/usr/bin/env bash
# Whole-process time and peak memory of `updatefw inspect` and `updatefw convert` on
# the full 2 MiB image (all 32 banks, 131,000 records, 5.9 MB), beside the loader
# alone (load_image) on the same file.
#   bench/cli-speed.sh [RUNS]      (default 15)
# Environment: BUILD_DIR, a build configured with -DUPDATEFW_BENCH=ON
# (default build/bench; configured and built here when missing).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-15}
build=${BUILD_DIR:-$top/build/bench}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPDATEFW_BENCH=ON -DUPDATEFW_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target load_image updatefw make_sample_hex >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
hex="$work/full.hex"
"$build/tools/make_sample_hex" --full "$hex"
echo "input: $(wc -l <"$hex") lines, $(wc -c <"$hex") bytes"

# One run: "<microseconds> <peak RSS KiB>". The wall time is taken around the command
# alone; the peak RSS comes from a second run under /usr/bin/time.
measure() {
  local start end
  start=${EPOCHREALTIME/[.,]/}
  "$@" >/dev/null 2>&1
  end=${EPOCHREALTIME/[.,]/}
  rm -f "$work/out.hex"
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1
  echo "$(( end - start )) $(cat "$work/rss")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

updatefw="$build/src/cli/updatefw"
: >"$work/load"; : >"$work/inspect"; : >"$work/json"; : >"$work/convert"
for _ in $(seq "$runs"); do
  measure "$build/bench/load_image" "$hex" >>"$work/load"
  measure "$updatefw" inspect "$hex" >>"$work/inspect"
  measure "$updatefw" inspect --json "$hex" >>"$work/json"
  rm -f "$work/out.hex"  # a new OUT: replacing one makes the file system flush the old one
  measure "$updatefw" convert "$hex" "$work/out.hex" >>"$work/convert"
  rm -f "$work/out.hex"
done

report() {
  local name=$1 file=$2 base=$3
  local us kib
  us=$(cut -d' ' -f1 "$file" | median)
  kib=$(cut -d' ' -f2 "$file" | median)
  awk -v n="$name" -v us="$us" -v kib="$kib" -v base="$base" 'BEGIN {
    printf "  %-24s %7.1f ms  %5.1f MiB  %4.2fx load_image\n", n, us / 1000, kib / 1024, us / base }'
}

base=$(cut -d' ' -f1 "$work/load" | median)
echo "medians of $runs runs (wall time of the whole process, peak RSS):"
report "load_image" "$work/load" "$base"
report "updatefw inspect" "$work/inspect" "$base"
report "updatefw inspect --json" "$work/json" "$base"
report "updatefw convert" "$work/convert" "$base"
