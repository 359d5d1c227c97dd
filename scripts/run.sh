#!/usr/bin/env bash
# Builds the program and runs it (as root on a fresh Debian machine it first installs
# what is missing):
#   1. a dry run on Linux: one whole update of samples/sample.hex against the simulated
#      device, printing the log and every command the device received;
#   2. UpdateFw.exe, the 32-bit Windows program, started under Wine. Without a display
#      (DISPLAY unset) it runs on a virtual one (Xvfb) and a screenshot is saved instead.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build/linux -G Ninja >/dev/null
cmake --build build/linux -j "$jobs" --target updatefw_dryrun updatefw >/dev/null
echo "=== Dry run against the simulated device"
build/linux/tools/dryrun/updatefw_dryrun samples/sample.hex
echo; echo "=== updatefw inspect samples/sample.hex"; build/linux/src/cli/updatefw inspect samples/sample.hex
echo; echo "=== updatefw plan samples/sample.hex"; build/linux/src/cli/updatefw plan samples/sample.hex

cmake -S . -B build/win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
cmake --build build/win32 -j "$jobs" --target UpdateFw >/dev/null
exe="$root/build/win32/src/app/UpdateFw.exe"
echo
echo "=== Built $exe"

export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$root/build/wineprefix}"
export WINEDLLOVERRIDES="mscoree,mshtml="

if [ -n "${DISPLAY:-}" ]; then
  echo "Starting UpdateFw.exe under Wine; close its window to end."
  wine "$exe"
else
  mkdir -p build/artifacts
  echo "No display: starting UpdateFw.exe on a virtual display for 15 seconds."
  Xvfb :87 -screen 0 1280x1024x24 >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true' EXIT
  export DISPLAY=:87
  sleep 1
  wine "$exe" &
  app=$!
  sleep 15
  import -window root build/artifacts/run.png && echo "Screenshot: build/artifacts/run.png"
  kill $app 2>/dev/null || true
  wineserver -k 2>/dev/null || true
fi
