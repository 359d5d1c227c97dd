#!/usr/bin/env bash
# Installs, with apt-get, whatever the build and the tests need and the machine lacks.
# Idempotent: a machine that has everything is left alone. Needs root.
set -euo pipefail

packages=(
  # the native build and its tests (GoogleTest is built from its sources) and benchmarks
  cmake ninja-build g++
  googletest libbenchmark-dev
  # the fuzz target (clang's runtime follows below, by clang's version); llvm-symbolizer
  # names the lines of sanitizer and fuzzer reports
  clang llvm
  # the sources' format (scripts/format.sh, a stage of scripts/test.sh)
  clang-format
  # objcopy and /usr/bin/time of scripts/compare-objcopy.sh and scripts/bench-file-tools.sh;
  # objcopy and srec_cat (srecord) make the toolchain files convert's tests read
  binutils time srecord
  # for the command-line tool and the reference tests
  libcli11-dev nlohmann-json3-dev libsgutils2-dev
  # keeping the machine awake while flashing: a systemd-logind inhibitor through sd-bus
  libsystemd-dev pkg-config
  # a flashing station's devices coming and going on Linux: udev's monitor
  libudev-dev
  # the packages and their checks (scripts/package-test.sh): the manual page made from
  # --help, the .deb's check, the zip's unpacking, the completion's test
  help2man lintian unzip bash-completion
  # the 32-bit Windows build
  g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686
  # the Windows tests and the program's run under Wine on Xvfb: Wine's own fonts and
  # a stand-in for Arial, the window's font; screenshots with import, xwd and convert
  wine wine32:i386 fonts-wine fonts-liberation xvfb x11-apps imagemagick
  # scripts/vm-test.sh: QEMU, the guest's busybox, its initramfs (kmod's depmod and
  # modprobe, cpio), the checks (jq; python3 reads the CSV report), the TCMU handler (gcc,
  # the kernel's UAPI headers)
  qemu-system-x86 busybox-static kmod cpio jq python3 gcc linux-libc-dev
)

is_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

updated=no
# Installs those of the given packages that are missing.
install_missing() {
  local missing=() p
  for p in "$@"; do
    is_installed "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing packages: ${missing[*]}; run this script as root" >&2
    exit 1
  fi
  echo "install-deps: installing ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    updated=no
  fi
  export DEBIAN_FRONTEND=noninteractive
  if [ "$updated" != yes ]; then
    apt-get update -q
    updated=yes
  fi
  apt-get install -y -q --no-install-recommends "${missing[@]}"
}

install_missing "${packages[@]}"
# libFuzzer and the sanitizer runtimes of the installed clang, whatever its version.
clang_major=$(clang -dumpversion | cut -d. -f1)
install_missing "libclang-rt-$clang_major-dev"
