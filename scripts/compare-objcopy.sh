#!/usr/bin/env bash
# Whole-process load time and peak memory of the updater's HEX loader (load_image)
# beside GNU objcopy converting the same full 2 MiB image to binary.
#   scripts/compare-objcopy.sh [RUNS]      (default 9)
# Environment: BUILD_DIR, a build configured with -DUPDATEFW_BENCH=ON
# (default build/bench; configured and built here when missing).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-9}
build=${BUILD_DIR:-$top/build/bench}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPDATEFW_BENCH=ON -DUPDATEFW_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target load_image make_sample_hex >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
hex="$work/full.hex"
"$build/tools/make_sample_hex" --full "$hex"
echo "input: $(wc -l <"$hex") lines, $(wc -c <"$hex") bytes"

# One timed run: prints "<microseconds> <peak RSS KiB>". The wall time is taken
# around the command alone; the peak RSS comes from a second run under
# /usr/bin/time, whose own start would otherwise be timed as well. Both tools are
# measured alike.
measure() {
  local start end
  start=${EPOCHREALTIME/[.,]/}
  "$@" >/dev/null
  end=${EPOCHREALTIME/[.,]/}
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null
  echo "$(( end - start )) $(cat "$work/rss")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/load" ; : >"$work/objcopy"
for _ in $(seq "$runs"); do
  measure "$build/bench/load_image" "$hex" >>"$work/load"
  measure objcopy -I ihex -O binary "$hex" "$work/full.bin" >>"$work/objcopy"
done

load_us=$(cut -d' ' -f1 "$work/load" | median)
load_kib=$(cut -d' ' -f2 "$work/load" | median)
objcopy_us=$(cut -d' ' -f1 "$work/objcopy" | median)
objcopy_kib=$(cut -d' ' -f2 "$work/objcopy" | median)

awk -v n="$runs" -v lu="$load_us" -v lk="$load_kib" -v ou="$objcopy_us" -v ok="$objcopy_kib" 'BEGIN {
  printf "medians of %d runs (wall time of the whole process, peak RSS):\n", n
  printf "  load_image  %8.1f ms  %6.1f MiB\n", lu / 1000, lk / 1024
  printf "  objcopy     %8.1f ms  %6.1f MiB\n", ou / 1000, ok / 1024
  printf "  objcopy / load_image: %.1fx\n", ou / lu
}'
