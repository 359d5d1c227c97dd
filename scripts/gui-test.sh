#!/usr/bin/env bash
# The window test: runs tests/gui's driver under Wine on a private Xvfb display,
# against the programs of a Windows build (it builds nothing itself).
#   UpdateFw.exe     on Wine's own drives: nothing removable, so the update ends at
#                    the first command with the program's own failure line;
#   UpdateFwSim.exe  on the simulated demo drives: a complete update, whose window
#                    is saved to <builddir>/artifacts/window.png.
# Usage: scripts/gui-test.sh <windows build dir> [<file.hex>]
# WINEPREFIX defaults to <builddir>/wineprefix. Exits non-zero when a check fails.
set -euo pipefail

if [ $# -lt 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 <windows build dir> [<file.hex>]" >&2
  exit 2
fi
builddir=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
hex=$(realpath "${2:-$root/samples/sample.hex}")
driver=$builddir/tests/gui/gui_driver.exe
artifacts=$builddir/artifacts
for file in "$driver" "$builddir/src/app/UpdateFw.exe" "$builddir/src/app/UpdateFwSim.exe" "$hex"; do
  if [ ! -f "$file" ]; then
    echo "gui-test: missing $file" >&2
    exit 2
  fi
done
mkdir -p "$artifacts"

export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$builddir/wineprefix}

handshake=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$handshake"
}
trap cleanup EXIT

if [ -n "${UPDATEFW_TEST_DISPLAY:-}" ]; then
  # The display the other Windows tests of this run use (scripts/test.sh): Wine
  # processes of one prefix share its desktop, so they share the display too.
  display=${UPDATEFW_TEST_DISPLAY#:}
else
  # A private Xvfb display: no lock file, no socket.
  display=
  for number in $(seq 150 199); do
    if [ ! -e "/tmp/.X$number-lock" ] && [ ! -e "/tmp/.X11-unix/X$number" ]; then
      display=$number
      break
    fi
  done
  if [ -z "$display" ]; then
    echo "gui-test: no free X display" >&2
    exit 2
  fi
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
  done
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "gui-test: Xvfb did not start on :$display" >&2
    exit 2
  fi
fi
export DISPLAY=":$display"

wine wineboot -i >/dev/null 2>&1 || true
# Xvfb has no window manager: Wine draws the window frames (title bar) itself.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
win() { wine winepath -w "$1" 2>/dev/null; }
status=0

echo "== UpdateFw.exe on Wine's own drives"
wine "$driver" "$(win "$builddir/src/app/UpdateFw.exe")" "$(win "$hex")" real || status=1

echo "== UpdateFwSim.exe on the simulated demo drives"
rm -f "$handshake/ready" "$handshake/shot"
wine "$driver" "$(win "$builddir/src/app/UpdateFwSim.exe")" "$(win "$hex")" sim "$(win "$handshake")" &
driver_pid=$!
for _ in $(seq 600); do
  [ -s "$handshake/ready" ] && break
  kill -0 "$driver_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -s "$handshake/ready" ]; then
  read -r width height left top <"$handshake/ready"
  # The window alone, cut from the whole screen.
  import -display ":$display" -window root -crop "${width}x${height}+${left}+${top}" +repage \
    "$artifacts/window.png" || status=1
  echo "screenshot: $artifacts/window.png"
fi
touch "$handshake/shot"
wait "$driver_pid" || status=1

wine wineserver -w >/dev/null 2>&1 || true
exit $status
