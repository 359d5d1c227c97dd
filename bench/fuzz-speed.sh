#!/usr/bin/env bash
# Executions per second of the two libFuzzer targets, built and run as scripts/fuzz.sh
# builds and runs them (same flags), each from a fresh copy of fuzz/corpus so that runs
# of different builds start alike.
#   bench/fuzz-speed.sh [SECONDS]      (default 20, for each target)
# Environment: BUILD_DIR (default build/fuzz); FUZZ_TARGETS, a folder holding another
# build's two targets to run in place of these (a before-and-after comparison).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-20}
build=${BUILD_DIR:-$top/build/fuzz}

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DUPDATEFW_FUZZ=ON -DUPDATEFW_TESTS=OFF -DUPDATEFW_WERROR=ON >/dev/null
cmake --build "$build" --target hex_loader_fuzzer hex_tools_fuzzer >/dev/null
targets=${FUZZ_TARGETS:-$build/fuzz}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "$seconds s each, from fuzz/corpus ($(ls "$top/fuzz/corpus" | wc -l) files):"
for target in hex_loader_fuzzer hex_tools_fuzzer; do
  rm -rf "$work/corpus" && mkdir "$work/corpus"
  "$targets/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -dict="$top/fuzz/hex.dict" -artifact_prefix="$work/" -print_final_stats=1 \
    "$work/corpus" "$top/fuzz/corpus" >"$work/log" 2>&1
  awk -v t="$target" '
    /stat::number_of_executed_units/ { runs = $2 }
    /stat::average_exec_per_sec/ { rate = $2 }
    /stat::peak_rss_mb/ { rss = $2 }
    END { printf "  %-18s %9d exec/s  %10d executions  peak %d MB\n", t, rate, runs, rss }' "$work/log"
done
