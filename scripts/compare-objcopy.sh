#!/usr/bin/env bash
# Whole-process load time and peak memory of the updater's HEX loader (load_image)
# beside GNU objcopy converting the same full 2 MiB image to binary.
#   scripts/compare-objcopy.sh [RUNS]      (default 9)
# Environment: BUILD_DIR (see scripts/bench-common.sh).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench-common.sh"

runs=${1:-9}
bench_build_targets load_image make_sample_hex

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
hex="$work/full.hex"
"$bench_build/tools/make_sample_hex" --full "$hex"
echo "input: $(wc -l <"$hex") lines, $(wc -c <"$hex") bytes"

: >"$work/load" ; : >"$work/objcopy"
for _ in $(seq "$runs"); do
  bench_time_and_rss "$bench_build/bench/load_image" "$hex" >>"$work/load"
  bench_time_and_rss objcopy -I ihex -O binary "$hex" "$work/full.bin" >>"$work/objcopy"
done

load_us=$(cut -d' ' -f1 "$work/load" | bench_median)
load_kib=$(cut -d' ' -f2 "$work/load" | bench_median)
objcopy_us=$(cut -d' ' -f1 "$work/objcopy" | bench_median)
objcopy_kib=$(cut -d' ' -f2 "$work/objcopy" | bench_median)

awk -v n="$runs" -v lu="$load_us" -v lk="$load_kib" -v ou="$objcopy_us" -v ok="$objcopy_kib" 'BEGIN {
  printf "medians of %d runs (wall time of the whole process, peak RSS):\n", n
  printf "  load_image  %8.1f ms  %6.1f MiB\n", lu / 1000, lk / 1024
  printf "  objcopy     %8.1f ms  %6.1f MiB\n", ou / 1000, ok / 1024
  printf "  objcopy / load_image: %.1fx\n", ou / lu
}'
