#!/usr/bin/env bash
# The speed of flash and list, and of many devices at once:
#   1. flash on the simulated device at latency 0: the tool's own time per command, in
#      process (build/.../bench/flash_bench: the engine on the simulated machine and on
#      devices that answer at once, the whole command, its fixed costs) and as a whole
#      process beside a process that sends INQUIRY only;
#   2. many devices at once at latency 20 ms (scripts/bench-parallel.sh);
#   3. list over a fake sysfs tree of 16 USB sticks as a whole process, and how often
#      each device node was opened (with strace, when it is installed).
#   scripts/bench-flash.sh [RUNS]   (default 31; the parallel table takes 5)
# Environment: REPETITIONS of the Google Benchmarks (default 5), BUILD_DIR (see
# scripts/bench-common.sh).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench-common.sh"

runs=${1:-31}
repetitions=${REPETITIONS:-5}

bench_build_targets updatefw flash_bench write_sysfs_tree
updatefw=$bench_build/src/cli/updatefw
sample=$bench_top/samples/sample.hex
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

row() {  # label, then the numbers of bench_stats_ms
  printf '  %-44s %8.2f ms  (q1 %6.2f - q3 %6.2f, min %6.2f, max %6.2f)\n' "$@"
}

bench_machine_line
echo
echo "== 1. flash at latency=0: in process (Google Benchmark, $repetitions repetitions; per_command = a run / 36 requests)"
"$bench_build/bench/flash_bench" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
  --benchmark_format=console 2>/dev/null | grep -E '^(Benchmark|-+$|BM_.*_(median|cv) )'

echo
echo "== 1. flash at latency=0: whole process, wall time, $runs runs"
# The floor: a process that parses its command line, sets the simulated machine up and
# sends one INQUIRY. (Not --version: its first exception costs a static binary the
# sorting of its unwind tables, some 1.5 ms, which flash never pays.)
read -r -a start < <(bench_time_runs "$runs" "$updatefw" --simulate=latency=0 list | bench_stats_ms)
row "updatefw --simulate=latency=0 list (floor)" "${start[@]}"
read -r -a flash < <(bench_time_runs "$runs" "$updatefw" --simulate=latency=0 flash "$sample" -d E: --yes --json |
  bench_stats_ms)
row "updatefw --simulate=latency=0 flash ... --json" "${flash[@]}"
awk -v f="${flash[0]}" -v s="${start[0]}" 'BEGIN {
  printf "  the flash beyond the floor: %.2f ms, %.1f us per request (35 more)\n", f - s, (f - s) * 1000 / 35 }'

echo
echo "== 2. many devices at once"
bash "$bench_top/scripts/bench-parallel.sh" 5 | sed 's/^/  /'

echo
echo "== 3. list over a sysfs tree of 16 USB sticks (no /dev/sgN here: each open fails), $runs runs"
"$bench_build/bench/write_sysfs_tree" "$work/sys" 16
read -r -a list < <(bench_time_runs "$runs" "$updatefw" list --sysfs-root "$work/sys" | bench_stats_ms)
row "updatefw list --sysfs-root TREE" "${list[@]}"
read -r -a listJson < <(bench_time_runs "$runs" "$updatefw" list --sysfs-root "$work/sys" --json | bench_stats_ms)
row "updatefw list --sysfs-root TREE --json" "${listJson[@]}"
if command -v strace >/dev/null; then
  strace -f -e trace=open,openat -o "$work/trace" "$updatefw" list --sysfs-root "$work/sys" >/dev/null
  nodes=$(grep -o '"/dev/[^"]*"' "$work/trace" | sort | uniq -c)
  echo "  device nodes opened: $(echo "$nodes" | wc -l), most opens of one node: $(echo "$nodes" | awk 'max < $1 { max = $1 } END { print max + 0 }')"
  echo "  files opened in the tree: $(grep -c "\"$work/sys" "$work/trace"), /proc/self/mountinfo read: $(grep -c '"/proc/self/mountinfo"' "$work/trace") times"
else
  echo "  (strace is not installed: the opens are not counted)"
fi
