#!/usr/bin/env bash
# Whole-process wall time and peak memory of the file tools (`updatefw convert` to each
# output form, `updatefw diff`) on full 2 MiB images, beside GNU objcopy converting the
# same input file to binary (`objcopy -I ihex -O binary`). Medians of RUNS runs, taken in
# turn so that the machine's drift falls on all rows alike.
#   scripts/bench-file-tools.sh [RUNS]      (default 11)
# Inputs, all 32 banks set (2,097,152 bytes):
#   full.hex   the loader's form: 16-byte records, one type-04 record a bank (5.9 MB);
#   mcu.hex    objcopy -I binary -O ihex --change-addresses 0x08000000 of a 2 MiB binary,
#              converted with --base 0x08000000 (a microcontroller's build);
#   new.hex    full.hex with 16 bytes changed in bank 5's block, for diff.
# Environment: BUILD_DIR (see scripts/bench-common.sh); UPDATEFW, another build's updatefw
# to time in place of this one (a before-and-after comparison).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench-common.sh"

runs=${1:-11}
bench_build_targets updatefw make_sample_hex
updatefw=${UPDATEFW:-$bench_build/src/cli/updatefw}
command -v objcopy >/dev/null || { echo "objcopy is missing: install binutils" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench_build/tools/make_sample_hex" --full "$work/full.hex"
objcopy -I ihex -O binary "$work/full.hex" "$work/full.bin"
objcopy -I binary -O ihex --change-addresses 0x08000000 "$work/full.bin" "$work/mcu.hex"
cp "$work/full.bin" "$work/new.bin"
printf '0123456789abcdef' | dd of="$work/new.bin" bs=1 seek=$((0x5F010)) conv=notrunc status=none
"$updatefw" convert "$work/new.bin" "$work/new.hex" --binary-at 0 >/dev/null

# Each row: its name, the input whose objcopy time it is set beside, the exit status the
# command must give, the command.
names=() inputs=() exits=() commands=()
row() { names+=("$1"); inputs+=("$2"); exits+=("$3"); shift 3; commands+=("$*"); }
row "objcopy -I ihex -O binary" full 0 objcopy -I ihex -O binary "$work/full.hex" "$work/out.bin"
row "convert -O hex" full 0 "$updatefw" convert "$work/full.hex" "$work/out.hex"
row "convert -O image" full 0 "$updatefw" convert "$work/full.hex" "$work/out.img" -O image
row "convert -O blocks" full 0 "$updatefw" convert "$work/full.hex" "$work/out.blk" -O blocks
row "diff (one block differs)" full 74 "$updatefw" diff "$work/full.hex" "$work/new.hex"
row "diff (identical)" full 0 "$updatefw" diff "$work/full.hex" "$work/full.hex"
row "objcopy -I ihex -O binary" mcu 0 objcopy -I ihex -O binary "$work/mcu.hex" "$work/out.bin"
row "convert --base -O hex" mcu 0 "$updatefw" convert "$work/mcu.hex" "$work/out.hex" --base 0x08000000
row "convert --base -O image" mcu 0 "$updatefw" convert "$work/mcu.hex" "$work/out.img" --base 0x08000000 -O image

# Every output is new for each run: replacing one makes the file system write the old one
# out first (some 20 ms on ext4), which is the file system's time, not the tool's.
remove_outputs() { rm -f "$work"/out.*; }
for i in "${!names[@]}"; do : >"$work/row$i"; done
for _ in $(seq "$runs"); do
  for i in "${!names[@]}"; do
    remove_outputs
    # shellcheck disable=SC2086  # the command is words without spaces in them
    BENCH_EXIT=${exits[$i]} BENCH_BETWEEN_RUNS=remove_outputs bench_time_and_rss ${commands[$i]} >>"$work/row$i"
  done
done
remove_outputs

bench_machine_line
echo "input: full.hex $(wc -c <"$work/full.hex") bytes, mcu.hex $(wc -c <"$work/mcu.hex") bytes"
echo "medians of $runs runs (wall time of the whole process, peak RSS); ratio: time / objcopy's on the same input"
declare -A objcopy_us
for i in "${!names[@]}"; do
  us=$(cut -d' ' -f1 "$work/row$i" | bench_median)
  kib=$(cut -d' ' -f2 "$work/row$i" | bench_median)
  [ "${names[$i]}" = "objcopy -I ihex -O binary" ] && objcopy_us[${inputs[$i]}]=$us
  awk -v n="${names[$i]}" -v input="${inputs[$i]}" -v us="$us" -v kib="$kib" \
      -v base="${objcopy_us[${inputs[$i]}]}" 'BEGIN {
    printf "  %-9s %-28s %7.1f ms  %6.1f MiB  %5.2fx\n", input ".hex", n, us / 1000, kib / 1024, us / base }'
done
