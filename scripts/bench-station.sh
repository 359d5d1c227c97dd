#!/usr/bin/env bash
# A flashing station's speed: COUNT simulated devices plugged in within one second, each
# answering every command after LATENCY ms on its own, flashed by `updatefw watch`, beside
# one device plugged in alone. For each device: the time from its arrival line to its
# result line, as a reader of the station's output sees them; and the tool's own CPU time
# (user + system, as /usr/bin/time reads them from wait4: to 10 ms) per device.
#   scripts/bench-station.sh [RUNS]   (default 3)
# Environment: LATENCY (default 20), COUNT (default 64), SPREAD_MS (default 1000: the
# arrivals are spread evenly over it), BUILD_DIR (see scripts/bench-common.sh).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench-common.sh"

runs=${1:-3}
latency=${LATENCY:-20}
count=${COUNT:-64}
spread=${SPREAD_MS:-1000}

bench_build_targets updatefw
updatefw=$bench_build/src/cli/updatefw
sample=$bench_top/samples/sample.hex
cpu=$(mktemp)  # the CPU time of the last run
trap 'rm -f "$cpu"' EXIT

# One station run of n devices: prints "arrival-to-result µs" per device, then
# "cpu USER SYS" (seconds). The devices arrive from 200 ms on, after the station listens.
station() {
  local n=$1 i machine="drives=PhysicalDrive1-$1:removable,latency=$latency"
  for ((i = 1; i <= n; ++i)); do machine+=",arrive=$((200 + (i - 1) * spread / n))@PhysicalDrive$i"; done
  /usr/bin/time -f '%U %S' -o "$cpu" "$updatefw" "--simulate=$machine" watch "$sample" \
    --expect 'SIMUL:FLASH DEVICE' --yes --count "$n" 2>/dev/null |
    {
      declare -A arrived=()
      local line now port
      while IFS= read -r line; do
        now=${EPOCHREALTIME/[.,]/}
        port=${line%%  *}
        case $line in
        *"  arrived ("*) arrived[$port]=$now ;;
        *"  passed in "*) echo $((now - ${arrived[$port]})) ;;
        *"  failed "* | *"  refused: "*) echo "not passed: $line" >&2; return 1 ;;
        esac
      done
    }
  echo "cpu $(cat "$cpu")"
}

# The median and the largest of numbers, one a line.
stats() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f %.1f\n", v[int((NR + 1) / 2)] / 1000, v[NR] / 1000 }'; }

echo "watch of samples/sample.hex, latency=$latency ms per command (36 commands: $((36 * latency)) ms at least), $runs runs"
alone=() many=() cpus=() cpus_one=()
for ((r = 0; r < runs; ++r)); do
  out=$(station 1)
  alone+=($(grep -v '^cpu' <<<"$out"))
  cpus_one+=("$(awk '/^cpu/ { print ($2 + $3) * 1000 }' <<<"$out")")
  out=$(station "$count")
  [ "$(grep -vc '^cpu' <<<"$out")" -eq "$count" ] || { echo "not every device passed" >&2; exit 1; }
  many+=($(grep -v '^cpu' <<<"$out"))
  cpus+=("$(awk '/^cpu/ { print ($2 + $3) * 1000 }' <<<"$out")")
done
read -r one_median one_max < <(printf '%s\n' "${alone[@]}" | stats)
read -r median worst < <(printf '%s\n' "${many[@]}" | stats)
median_of() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
cpu_ms=$(printf '%s\n' "${cpus[@]}" | median_of)
cpu_one_ms=$(printf '%s\n' "${cpus_one[@]}" | median_of)
printf 'one device alone:        %8.1f ms from arrival to result (median; largest %.1f)\n' "$one_median" "$one_max"
printf '%d devices within %d ms: %8.1f ms median, %.1f ms the slowest device  (%.3fx and %.3fx one alone)\n' \
  "$count" "$spread" "$median" "$worst" \
  "$(awk -v a="$median" -v b="$one_median" 'BEGIN { print a / b }')" \
  "$(awk -v a="$worst" -v b="$one_median" 'BEGIN { print a / b }')"
one_text="$cpu_one_ms ms"
[ "$cpu_one_ms" = 0 ] && one_text="under 10 ms"
printf 'CPU time of the tool:     %.1f ms for %d devices (median run): %.2f ms per device; %s for one alone\n' \
  "$cpu_ms" "$count" "$(awk -v a="$cpu_ms" -v n="$count" 'BEGIN { print a / n }')" "$one_text"
bench_machine_line
