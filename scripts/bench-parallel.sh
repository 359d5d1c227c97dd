#!/usr/bin/env bash
# Wall time of flashing many simulated devices at once, each answering every command
# after LATENCY ms on its own, beside the time of one device.
#   scripts/bench-parallel.sh [RUNS]   (default 5)
# Environment: LATENCY (default 20), COUNTS (default "1 4 16 23 64"), BUILD_DIR (see
# scripts/bench-common.sh).
# The simulated machine has the drive letters of the window's list, C: to Y:, so 23
# devices are the most one run can flash; a larger count is reported as not possible.
# On Linux a second table follows: the flash engine in process over a sysfs tree of 1,
# 4, 16 and 64 USB sticks through SG_IO, with a stand-in driver as slow as LATENCY.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench-common.sh"

runs=${1:-5}
latency=${LATENCY:-20}
counts=${COUNTS:-"1 4 16 23 64"}
letters=CDEFGHIJKLMNOPQRSTUVWXY

targets=(updatefw)
[ "$(uname -s)" = Linux ] && targets+=(linux_parallel_bench)
bench_build_targets "${targets[@]}"
updatefw=$bench_build/src/cli/updatefw
sample=$bench_top/samples/sample.hex

# 36 commands a device: INQUIRY, then the 35 of the update.
floor_ms=$((36 * latency))
echo "flash of samples/sample.hex, latency=$latency ms per command (floor: 36 commands = $floor_ms ms), $runs runs each"
echo "devices  median ms  (q1 - q3)            min - max           / one device"
one=""
for count in $counts; do
  if [ "$count" -gt ${#letters} ]; then
    printf '%7d  not possible: the simulated machine has %d drive letters (C: to Y:)\n' "$count" ${#letters}
    continue
  fi
  machine="drives=" devices=()
  for ((i = 0; i < count; ++i)); do
    machine+="${letters:i:1}:removable,"
    devices+=(-d "${letters:i:1}:")
  done
  machine+="latency=$latency"
  read -r median q1 q3 low high < <(bench_time_runs "$runs" "$updatefw" "--simulate=$machine" flash "$sample" \
    "${devices[@]}" --yes --json | bench_stats_ms)
  [ -n "$one" ] || one=$median
  printf '%7d  %9.1f  (%8.1f - %8.1f)  %8.1f - %8.1f   %5.3fx\n' "$count" "$median" "$q1" "$q3" "$low" "$high" \
    "$(awk -v a="$median" -v b="$one" 'BEGIN { print a / b }')"
done

if [ "$(uname -s)" = Linux ]; then
  echo
  echo "the flash engine in process, USB sticks through SG_IO at latency=$latency ms (median of $runs runs)"
  UPDATEFW_BENCH_LATENCY=$latency "$bench_build/bench/linux_parallel_bench" \
    --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true 2>/dev/null |
    awk '/_median/ { for (i = 1; i <= NF; ++i) if ($i ~ /^vs_floor=/) floor = substr($i, 10)
                     split($1, name, "/"); printf "%7d  %9.1f ms   %5.3fx the floor\n", name[2], $2, floor }'
fi
bench_machine_line
