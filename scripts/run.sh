#!/usr/bin/env bash
# Builds the program and runs it (as root on a fresh Debian machine it first installs
# what is missing):
#   1. a dry run on Linux: one whole update of samples/sample.hex against the simulated
#      device, printing the log and every command the device received; then the
#      command-line tool: inspect and plan of the sample, the simulated machine's
#      drives, and a simulated flash that fails at step 17 with its report;
#   2. UpdateFw.exe, the 32-bit Windows program as it ships (a release build, stripped:
#      build/win32-release/src/app/UpdateFw.exe), started under Wine. Without a display
#      (DISPLAY unset) it runs on a virtual one (Xvfb), and a screenshot of its window
#      is saved instead (build/artifacts/run.png).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh
jobs=$(nproc)

# The builds are presets of CMakePresets.json: linux, and win32-release below.
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs" --target updatefw_dryrun updatefw >/dev/null
echo "=== Dry run against the simulated device"
build/linux/tools/dryrun/updatefw_dryrun samples/sample.hex

updatefw=build/linux/src/cli/updatefw
# Shows a command and what it prints; a failing one is part of the show.
show() {
  echo
  echo "=== updatefw $*"
  "$updatefw" "$@" || echo "(exit code $?)"
}
show inspect samples/sample.hex
show plan samples/sample.hex
show --simulate list
show --simulate=fail-at=17,sense=05/24/00 flash samples/sample.hex --device E: --yes

cmake --preset win32-release >/dev/null
cmake --build --preset win32-release -j "$jobs" >/dev/null
exe="$root/build/win32-release/src/app/UpdateFw.exe"
echo
echo "=== Built $exe ($(stat -c %s "$exe") bytes)"

export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$root/build/wineprefix}"
export WINEDLLOVERRIDES="mscoree,mshtml="

if [ -n "${DISPLAY:-}" ]; then
  wineboot -i >/dev/null 2>&1
  echo "Starting UpdateFw.exe under Wine; close its window to end."
  wine "$exe"
  exit 0
fi

# A display number that no X server uses.
number=
for candidate in $(seq 90 149); do
  if [ ! -e "/tmp/.X$candidate-lock" ] && [ ! -e "/tmp/.X11-unix/X$candidate" ]; then
    number=$candidate
    break
  fi
done
if [ -z "$number" ]; then
  echo "run: no free X display" >&2
  exit 1
fi

mkdir -p build/artifacts
echo "No display: starting UpdateFw.exe on a virtual display (:$number) for a screenshot."
Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'wineserver -k >/dev/null 2>&1 || true; kill $xvfb 2>/dev/null || true; wait $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X$number" ] && break
  sleep 0.1
done
[ -e "/tmp/.X11-unix/X$number" ] || { echo "run: Xvfb did not start on :$number" >&2; exit 1; }
export DISPLAY=":$number"

wineboot -i >/dev/null 2>&1
# No window manager on Xvfb: Wine draws the frame and the title bar itself.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wine "$exe" &
# The window, frame and caption included, once it is on the screen (xwd, unlike
# import, fails at once for a window that is not there yet) and had a moment to paint.
shot=
for _ in $(seq 60); do
  if xwd -name "Update Fw Program" -silent >/dev/null 2>&1; then
    sleep 1
    xwd -name "Update Fw Program" -silent >build/artifacts/run.xwd &&
      convert xwd:build/artifacts/run.xwd build/artifacts/run.png && shot=yes
    rm -f build/artifacts/run.xwd
    break
  fi
  sleep 0.5
done
if [ -n "$shot" ]; then
  echo "Screenshot: build/artifacts/run.png"
else
  echo "run: the window did not appear" >&2
  exit 1
fi
