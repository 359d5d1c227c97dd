#!/usr/bin/env bash
# Tests the packages as a user gets them, from the builds in build/linux and build/win32
# (scripts/test.sh builds both before it runs this):
#   the .deb: its control fields and file list, its program run from an unpacked root,
#   its manual page rendered without warnings, its bash completion of `updatefw fl`,
#   and lintian;
#   the zip: its files and SHA256SUMS, updatefw.exe --version run from it under Wine, and
#   its UpdateFw.exe started and checked by the window test's driver (Wine on Xvfb).
# Every check that fails is reported; the exit code is nonzero if any did.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
export WINEDLLOVERRIDES="mscoree,mshtml="

failures=0
fail() {
  echo "package-test: FAILED: $*" >&2
  failures=$((failures + 1))
}
# Reports a group of checks as passed when none of them failed since the last group.
reported=0
ok() {
  [ "$failures" -eq "$reported" ] && echo "package-test: ok: $*"
  reported=$failures
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/linux/CMakeCache.txt)
[ -n "$version" ] || { echo "package-test: build/linux is not configured" >&2; exit 1; }

# --- the .deb
rm -f build/linux/updatefw_*.deb build/linux/updatefw_*.deb.sha256
(cd build/linux && cpack -G DEB >"$work/cpack-deb.log" 2>&1) || { cat "$work/cpack-deb.log"; fail "cpack -G DEB"; }
debs=(build/linux/updatefw_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "cpack made no single .deb: ${debs[*]}"
else
  deb=${debs[0]}
  # version of the program, of the package and of the file name: one and the same
  program_version=$(build/linux/src/cli/updatefw --version | awk '{ print $2 }')
  field() { dpkg-deb --field "$deb" "$1"; }
  [ "$(field Package)" = updatefw ] || fail "Package: $(field Package)"
  [ "$(field Version)" = "$program_version" ] || fail "Version $(field Version), the program says $program_version"
  case $program_version in "$version" | "$version"+git.*) ;; *) fail "version $program_version is not $version[+git.COMMIT]" ;; esac
  [ "$(basename "$deb")" = "updatefw_${program_version}_$(dpkg --print-architecture).deb" ] ||
    fail "file name $(basename "$deb")"
  [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
  [ "$(field Section)" = utils ] || fail "Section: $(field Section)"
  field Maintainer | grep -Eq '^[^<]+ <[^@>]+@[^>]+>$' || fail "Maintainer: $(field Maintainer)"
  field Depends | grep -q 'libc6 (>=' || fail "Depends (from dpkg-shlibdeps) lacks libc6: $(field Depends)"
  field Description | head -1 | grep -q 'firmware' || fail "Description: $(field Description | head -1)"
  dpkg-deb --info "$deb" >/dev/null || fail "dpkg-deb --info"

  # exactly these files, and nothing of the tests
  dpkg-deb --contents "$deb" >"$work/contents" || fail "dpkg-deb --contents"
  awk '$1 !~ /^d/ { print $6 }' "$work/contents" | sort >"$work/files"
  cat >"$work/expected" <<'LIST'
./usr/bin/updatefw
./usr/share/bash-completion/completions/updatefw
./usr/share/doc/updatefw/changelog.gz
./usr/share/doc/updatefw/copyright
./usr/share/doc/updatefw/examples/60-updatefw.rules
./usr/share/man/man1/updatefw.1.gz
LIST
  diff -u "$work/expected" "$work/files" || fail "the .deb's files differ from the list above"
  awk '$2 != "root/root"' "$work/contents" | grep . && fail "files not owned by root/root"
  grep -q '^-rwxr-xr-x .*\./usr/bin/updatefw$' "$work/contents" || fail "usr/bin/updatefw is not 0755"

  # the program, from an unpacked root
  dpkg -x "$deb" "$work/root" || fail "dpkg -x"
  out=$("$work/root/usr/bin/updatefw" --version) || fail "updatefw --version from the unpacked root"
  [ "$out" = "$(build/linux/src/cli/updatefw --version)" ] || fail "unpacked updatefw --version says: $out"
  "$work/root/usr/bin/updatefw" inspect samples/sample.hex >/dev/null ||
    fail "unpacked updatefw inspect samples/sample.hex"
  ok "the .deb: fields, files, updatefw --version ($out)"

  # the manual page: renders without warnings and holds what --help holds
  page=$work/root/usr/share/man/man1/updatefw.1.gz
  if MANWIDTH=80 man --warnings -l "$page" >"$work/page.txt" 2>"$work/page.err" && [ ! -s "$work/page.err" ]; then
    for text in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "Exit status:" "--simulate" \
      "Command flash:" "--all-removable" "--record-size" "drives=X:TYPE" "71" "interrupted:"; do
      grep -Fq -- "$text" "$work/page.txt" || fail "the manual page lacks '$text'"
    done
    zcat "$page" | grep -Fq ".TH UPDATEFW \"1\" " || fail "the manual page is not UPDATEFW(1)"
    zcat "$page" | grep -q "^\.TH .* \"updatefw $program_version\" " || fail "the manual page is not of updatefw $program_version"
    # every exit code of the program's table is on the page
    build/linux/src/cli/updatefw --help | sed -n '/^Exit status:$/,/^[^ ]/s/^ *\([0-9][0-9]*\)  .*/\1/p' >"$work/codes"
    [ -s "$work/codes" ] || fail "no exit codes in updatefw --help"
    while read -r code; do
      grep -Eq "^ +$code +[a-z]" "$work/page.txt" || fail "the manual page lacks exit code $code"
    done <"$work/codes"
    ok "the manual page ($(wc -l <"$work/page.txt") lines, $(wc -l <"$work/codes") exit codes)"
  else
    cat "$work/page.err"
    fail "man --warnings -l $page"
  fi

  # the completion: `updatefw fl<Tab>` gives flash, `wa<Tab>` watch; options and --device too
  completion=$work/root/usr/share/bash-completion/completions/updatefw
  got=$(PATH="$work/root/usr/bin:$PATH" bash --norc --noprofile -c '
    source "$1"
    complete_words() {
      COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=()
      _updatefw
      printf "%s|" "${COMPREPLY[@]}"; echo
    }
    complete_words updatefw fl
    complete_words updatefw flash --all-r
    complete_words updatefw --simulate=drives=E:removable,F:removable flash --device ""
    complete_words updatefw inspect samples/
    complete_words updatefw wa
    complete_words updatefw watch --idle
  ' bash "$completion")
  expected="flash|
--all-removable|
E:|F:|
samples/sample.hex|
watch|
--idle-exit|"
  [ "$got" = "$expected" ] || fail "completion: got
$got
expected
$expected"
  ok "the completion"

  if lintian --fail-on error,warning "$deb" >"$work/lintian.txt" 2>&1; then
    ok "lintian"
  else
    cat "$work/lintian.txt"
    fail "lintian"
  fi
fi

# --- the zip
rm -f build/win32/updatefw-*-win32.zip build/win32/updatefw-*-win32.zip.sha256
(cd build/win32 && cpack -G ZIP >"$work/cpack-zip.log" 2>&1) || { cat "$work/cpack-zip.log"; fail "cpack -G ZIP"; }
zips=(build/win32/updatefw-*-win32.zip)
if [ ${#zips[@]} -ne 1 ] || [ ! -f "${zips[0]}" ]; then
  fail "cpack made no single zip: ${zips[*]}"
else
  zip=${zips[0]}
  (cd "$(dirname "$zip")" && sha256sum -c "$(basename "$zip").sha256" >/dev/null) || fail "the zip's .sha256"
  mkdir "$work/zip" && unzip -q "$zip" -d "$work/zip" || fail "unzip"
  folder=$work/zip/$(basename "$zip" .zip)
  (cd "$folder" && find . -type f | sort) >"$work/zipfiles"
  cat >"$work/zipexpected" <<'LIST'
./README.txt
./SHA256SUMS
./UpdateFw.exe
./licences/CLI11.txt
./licences/gcc-runtime.txt
./licences/mingw-w64-runtime.txt
./licences/nlohmann-json.txt
./updatefw.exe
LIST
  diff -u "$work/zipexpected" "$work/zipfiles" || fail "the zip's files differ from the list above"
  (cd "$folder" && sha256sum --strict -c SHA256SUMS >/dev/null) || fail "SHA256SUMS"
  [ "$(wc -l <"$folder/SHA256SUMS")" -eq 7 ] || fail "SHA256SUMS does not list the 7 other files"
  for text in "$folder/README.txt" "$folder"/licences/*; do
    # every line ends in CR LF
    if grep -q $'[^\r]$' "$text" || grep -qx '' "$text"; then fail "$(basename "$text") has a line end without CR"; fi
  done
  out=$(cd "$folder" && timeout 120 wine ./updatefw.exe --version | tr -d '\r') || fail "wine updatefw.exe --version"
  zip_version=$(basename "$zip" -win32.zip)
  case $out in
  "updatefw ${zip_version#updatefw-} (built "*", windows i686)") ;;
  *) fail "updatefw.exe --version says: $out, the zip is $(basename "$zip")" ;;
  esac
  ok "the zip: files, SHA256SUMS, line ends, updatefw.exe --version ($out)"

  # The window from the zip, started and checked by the window test's driver as it checks
  # the built UpdateFw.exe on Wine's own drives, on an X display of its own.
  driver=build/win32/tests/gui/gui_driver.exe
  if [ ! -f "$driver" ]; then
    fail "$driver is missing (the Windows build makes it)"
  else
    display=
    for number in $(seq 200 249); do
      if [ ! -e "/tmp/.X$number-lock" ] && [ ! -e "/tmp/.X11-unix/X$number" ]; then
        display=$number
        break
      fi
    done
    if [ -z "$display" ]; then
      fail "no free X display for the window"
    else
      Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      xvfb=$!
      for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
      # Wine's desktop belongs to the display of the prefix's first process: the run of
      # updatefw.exe above must have ended, and the prefix start on this display.
      timeout 60 wineserver -w || wineserver -k
      DISPLAY=":$display" timeout 120 wineboot -i >/dev/null 2>&1
      timeout 60 wineserver -w || wineserver -k
      if (
        export DISPLAY=":$display" # winepath too is a process of the prefix
        timeout --kill-after=5 120 wine "$driver" "$(winepath -w "$folder/UpdateFw.exe")" \
          "$(winepath -w "$root/samples/sample.hex")" real
      ) >"$work/window.log" 2>&1; then
        ok "the zip's UpdateFw.exe under Wine ($(tail -1 "$work/window.log" | tr -d '\r'))"
      else
        cat "$work/window.log"
        fail "the zip's UpdateFw.exe under Wine"
      fi
      timeout 60 wineserver -w || wineserver -k
      kill "$xvfb" 2>/dev/null
      wait "$xvfb" 2>/dev/null
    fi
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "package-test: $failures checks FAILED" >&2
  exit 1
fi
echo "package-test: all passed"
