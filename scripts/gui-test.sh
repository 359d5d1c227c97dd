#!/usr/bin/env bash
# The window test: runs tests/gui's driver under Wine on Xvfb displays, against the
# programs of a Windows build (it builds nothing itself).
#   UpdateFw.exe     on Wine's own drives: nothing removable, so the update ends at
#                    the first command with the program's own failure line;
#   UpdateFwSim.exe  on the simulated demo drives: the keyboard, refused files and a
#                    complete update, whose window is saved to <builddir>/artifacts/window.png;
#   UpdateFwSim.exe  at 144 pixels per inch on a 1920x1080 and a 1280x1024 screen: where
#                    the window opens (a prefix of its own, <builddir>/wineprefix-144dpi).
# Usage: scripts/gui-test.sh <windows build dir> [<file.hex>]
# WINEPREFIX defaults to <builddir>/wineprefix. Exits non-zero when a check fails. Every
# run of the driver has a time limit; when one is reached, or the script is stopped,
# the Wine processes and X servers it started are ended before it exits.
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
export WINEDLLOVERRIDES="mscoree,mshtml="
dpi_prefix=$builddir/wineprefix-144dpi
# Seconds one run of the driver may take. With the limits on wineboot and on the
# waits for Wine to end, the whole test stays within ctest's limit (tests/gui).
run_limit=120

handshake=$(mktemp -d)
xvfb_pids=()
finished=no
cleanup() {
  if [ "$finished" != yes ]; then
    # A time limit was reached or the script was stopped: no Wine process stays.
    WINEPREFIX=$dpi_prefix wineserver -k >/dev/null 2>&1 || true
    wineserver -k >/dev/null 2>&1 || true
  fi
  local pid
  for pid in "${xvfb_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$handshake"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# Starts Xvfb with a screen of the given size on a display no X server uses, and
# sets xvfb_display to its number once its socket is there.
xvfb_display=
start_xvfb() {
  local size=$1 number
  for number in $(seq 150 199); do
    if [ ! -e "/tmp/.X$number-lock" ] && [ ! -e "/tmp/.X11-unix/X$number" ]; then
      Xvfb ":$number" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
      xvfb_pids+=($!)
      for _ in $(seq 100); do
        if [ -e "/tmp/.X11-unix/X$number" ]; then
          xvfb_display=$number
          return 0
        fi
        kill -0 "${xvfb_pids[-1]}" 2>/dev/null || break
        sleep 0.1
      done
      echo "gui-test: Xvfb did not start on :$number" >&2
      return 1
    fi
  done
  echo "gui-test: no free X display" >&2
  return 1
}

# Waits for the Wine processes of $WINEPREFIX to end; ends them past a time limit.
wine_settles() {
  timeout 60 wineserver -w || wineserver -k >/dev/null 2>&1 || true
}

# Runs the driver with a time limit. A driver that hangs is ended, and so is every
# Wine process of $WINEPREFIX (the program it drove among them).
run_driver() {
  local result=0
  timeout --kill-after=5 "$run_limit" wine "$driver" "$@" || result=$?
  if [ "$result" -eq 124 ] || [ "$result" -eq 137 ]; then
    echo "gui-test: the driver took longer than $run_limit seconds" >&2
    wineserver -k >/dev/null 2>&1 || true
  fi
  return "$result"
}

win() { wine winepath -w "$1" 2>/dev/null; }

if [ -n "${UPDATEFW_TEST_DISPLAY:-}" ]; then
  # The display the other Windows tests of this run use (scripts/test.sh): Wine
  # processes of one prefix share its desktop, so they share the display too.
  display=${UPDATEFW_TEST_DISPLAY#:}
else
  start_xvfb 1280x1024
  display=$xvfb_display
fi
export DISPLAY=":$display"

timeout 120 wineboot -i >/dev/null 2>&1 || { echo "gui-test: wineboot did not finish" >&2; exit 2; }
# Xvfb has no window manager: Wine draws the window frames (title bar) itself.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
status=0

echo "== UpdateFw.exe on Wine's own drives"
run_driver "$(win "$builddir/src/app/UpdateFw.exe")" "$(win "$hex")" real || status=1

echo "== UpdateFwSim.exe on the simulated demo drives"
rm -f "$handshake/ready" "$handshake/shot"
run_driver "$(win "$builddir/src/app/UpdateFwSim.exe")" "$(win "$hex")" sim "$(win "$handshake")" &
driver_pid=$!
for _ in $(seq 1200); do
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
wine_settles

# 144 pixels per inch in a prefix of its own (a copy of the first, made once), so the
# other tests never see the setting; one server session per screen size.
if [ ! -d "$dpi_prefix" ]; then
  cp -a "$WINEPREFIX" "$dpi_prefix.partial"
  mv "$dpi_prefix.partial" "$dpi_prefix"
fi
for size in 1920x1080 1280x1024; do
  echo "== UpdateFwSim.exe at 144 pixels per inch on a $size screen"
  if ! start_xvfb "$size"; then
    status=1
    continue
  fi
  (
    export WINEPREFIX=$dpi_prefix DISPLAY=":$xvfb_display"
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    result=0
    run_driver "$(win "$builddir/src/app/UpdateFwSim.exe")" "$(win "$hex")" placement || result=$?
    wine_settles
    exit $result
  ) || status=1
done

finished=yes
exit $status
