#!/usr/bin/env bash
# Runs every test of the project on a fresh Debian machine (as root, it installs what
# is missing first):
#   1. the native Linux build and its unit tests (warnings are errors), with the benchmarks built,
#      and the tests of many devices at once again under ThreadSanitizer;
#   2. the same tests under AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. the 32-bit Windows build and its tests under Wine, among them the real program's
#      window under Xvfb, driven by our test driver (screenshot: build/win32/artifacts);
#   4. the packages made from builds 1 and 3 (scripts/package-test.sh): the .deb (its fields,
#      files, program, manual page, completion, lintian) and the Windows zip (under Wine);
#   5. the fuzz targets (the loader; the analysis and convert beside it) for a bounded time;
#   6. updatefw on a real Linux kernel in QEMU with emulated devices (scripts/vm-test.sh,
#      which reuses the native build's updatefw);
#   7. the sources' format as .clang-format has it (scripts/format.sh --check).
# Every stage runs even when an earlier one failed; the exit code is nonzero if any failed.
# The builds are the presets of CMakePresets.json, in build/<preset>. JOBS (default: the
# number of CPUs) limits the parallel compiles and tests.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh || exit 1

jobs=${JOBS:-$(nproc)}
export WINEDEBUG=-all
export WINEPREFIX="$root/build/wineprefix"
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono/Gecko prompts in a fresh prefix

passed=0
failed=0
failed_stages=()
stage() {
  local name=$1
  shift
  echo
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1))
    echo "=== $name: passed"
  else
    failed=$((failed + 1))
    failed_stages+=("$name")
    echo "=== $name: FAILED"
  fi
}

# The reference library of the tests was installed above: its absence is an error here.
require=-DUPDATEFW_REQUIRE_SGUTILS=ON

native() {
  cmake --preset linux "$require" >/dev/null &&
    cmake --build --preset linux -j "$jobs" &&
    ctest --preset linux -j "$jobs" &&
    threads_sanitized
}

# The simulated machine serving many devices at once, under ThreadSanitizer: a build of
# its own (the sanitizers of the next stage exclude this one), of those tests only (the
# preset builds device_parallel_tests, flash_tests and cli_tests and runs their cases).
threads_sanitized() {
  cmake --preset tsan "$require" >/dev/null &&
    cmake --build --preset tsan -j "$jobs" &&
    ctest --preset tsan -j "$jobs"
}

# The preset sets ASAN_OPTIONS (leaks are errors) and UBSAN_OPTIONS (stack traces).
sanitized() {
  cmake --preset asan "$require" >/dev/null &&
    cmake --build --preset asan -j "$jobs" &&
    ctest --preset asan -j "$jobs"
}

# A display number that no X server uses.
free_display() {
  local number
  for number in $(seq 90 149); do
    if [ ! -e "/tmp/.X$number-lock" ] && [ ! -e "/tmp/.X11-unix/X$number" ]; then
      echo "$number"
      return 0
    fi
  done
  return 1
}

# The Windows tests create real windows: they all run on one Xvfb display, which the
# processes of the one Wine prefix share with its desktop.
windows() {
  cmake --preset win32 >/dev/null &&
    cmake --build --preset win32 -j "$jobs" || return 1
  local number xvfb result
  number=$(free_display) || { echo "no free X display"; return 1; }
  Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$number" ] && break; sleep 0.1; done
  (
    export DISPLAY=":$number" UPDATEFW_TEST_DISPLAY=":$number"
    wineboot -i >/dev/null 2>&1
    wineserver -w
    ctest --preset win32 -j "$jobs"
  )
  result=$?
  wineserver -k >/dev/null 2>&1
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  return $result
}

fuzzing() {
  bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
}

stage "native build and tests" native
stage "sanitizer build and tests" sanitized
stage "Windows build and tests under Wine" windows
stage "the .deb and the Windows zip" bash scripts/package-test.sh
stage "fuzzing the HEX readers" fuzzing
stage "updatefw on a Linux kernel in QEMU" bash scripts/vm-test.sh
stage "source format" bash scripts/format.sh --check

echo
[ ${#failed_stages[@]} -eq 0 ] || printf 'failed stage: %s\n' "${failed_stages[@]}"
echo "stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
