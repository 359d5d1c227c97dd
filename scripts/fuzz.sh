#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time from fuzz/corpus: the
# Intel HEX loader, then the analysis and convert's strict reading beside it.
#   scripts/fuzz.sh [SECONDS]     (default 60, for each target)
# Environment: BUILD_DIR (default build/fuzz).
# Exits non-zero when the fuzzer finds a crash, an uncaught exception, a leak or a
# sanitizer report; the input that caused it is left in $BUILD_DIR/findings/.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
build=${BUILD_DIR:-$top/build/fuzz}

# The fuzz preset of CMakePresets.json, in the folder chosen.
(cd "$top" && cmake --preset fuzz -B "$build" >/dev/null)
cmake --build "$build" --target hex_loader_fuzzer hex_tools_fuzzer

# New inputs go to a working corpus in the build folder; the committed one stays as it is.
work="$build/corpus"
findings="$build/findings"
mkdir -p "$work" "$findings"

status=0
for target in hex_loader_fuzzer hex_tools_fuzzer; do
  "$build/fuzz/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -dict="$top/fuzz/hex.dict" -artifact_prefix="$findings/" -print_final_stats=1 \
    "$work" "$top/fuzz/corpus" || status=$?
  [ "$status" -eq 0 ] || break
done

if [ "$status" -ne 0 ]; then
  echo "fuzz: the fuzzer stopped with status $status; see $findings/" >&2
  exit "$status"
fi
echo "fuzz: no findings in ${seconds} s"
