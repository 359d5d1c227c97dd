#!/usr/bin/env bash
# updatefw on a real Linux kernel: boots Debian's own kernel in QEMU with a busybox
# initramfs holding updatefw, with emulated devices (a USB stick, USB disks through the
# bulk-only and the UAS transport, a fixed disk and an empty CD drive on virtio-scsi) and
# devices that accept the vendor commands (the kernel's SCSI target with a userspace
# handler, tests/vm/tcmu-handler.c), and the Windows build under Wine in the guest
# (VM_TEST_WINE=0 leaves it out). The host sends each command to the guest and checks
# the result itself: the tool's output, and what the devices received, from QEMU's
# trace of every CDB its devices parsed and from the handler's record.
# Prints each check and ends with "N passed, M failed"; exits nonzero when any failed or
# when the machine cannot be started. Needs root (apt-get); leaves no QEMU behind.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=$root/build/vm
updatefw=$root/build/linux/src/cli/updatefw
sample=$root/samples/sample.hex

passed=0
failed=0
die() {
  echo "vm-test: $*" >&2
  echo "vm-test: FAILED: the checks could not run on" >&2
  echo "$passed passed, $((failed + 1)) failed"
  exit 1
}

bash scripts/install-deps.sh >&2 || die "cannot install what the test needs"

# ---------------------------------------------------------------------------- the parts
# updatefw: the native stage's build, or built here when it is missing. The C++ runtime
# is linked in; the C library and libsystemd (the logind inhibitor) are shared, and go
# into the guest with it (copy_libraries).
if [ ! -x "$updatefw" ]; then
  cmake --preset linux >/dev/null &&
    cmake --build --preset linux -j 4 --target updatefw || die "cannot build updatefw"
fi

# copy_libraries PROGRAM IMAGE: the shared libraries PROGRAM loads, and the loader, at
# their own paths in IMAGE.
copy_libraries() {
  local library
  for library in $(ldd "$1" | grep -o '/[^ ]*'); do
    mkdir -p "$2$(dirname "$library")" && cp -L -n "$library" "$2$library" || return 1
  done
}

# Debian's kernel, the version linux-image-amd64 points to, unpacked (not installed).
kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }'
}
package=$(kernel_package)
if [ -z "$package" ]; then
  apt-get update -q >&2
  package=$(kernel_package)
fi
[ -n "$package" ] || die "apt-cache names no kernel package for linux-image-amd64"
kernel_root=$work/kernel/$package
if [ ! -d "$kernel_root/boot" ]; then
  rm -rf "$work/kernel" && mkdir -p "$work/kernel/download" || die "cannot write $work"
  (cd "$work/kernel/download" && apt-get download -q "$package" >&2) ||
    die "apt-get download $package failed"
  dpkg-deb -x "$work/kernel/download/${package}_"*.deb "$kernel_root.tmp" &&
    mv "$kernel_root.tmp" "$kernel_root" || die "cannot unpack $package"
fi
kernel_version=$(ls "$kernel_root/lib/modules")
vmlinuz=$kernel_root/boot/vmlinuz-$kernel_version
[ -f "$vmlinuz" ] || die "no kernel in $kernel_root"
[ -f "$kernel_root/lib/modules/$kernel_version/modules.dep" ] ||
  depmod -b "$kernel_root" "$kernel_version" || die "depmod on $kernel_root failed"

# The drivers the guest loads (tests/vm/init), with what they need.
modules=(virtio_pci virtio_console 9pnet_virtio 9p sd_mod sr_mod sg virtio_scsi
  xhci_pci usb-storage uas ext4 crc32c_generic configfs target_core_user tcm_loop)

build_initramfs() {
  local image=$work/initramfs
  rm -rf "$image" && mkdir -p "$image"/{bin,dev,proc,sys,run,tmp,etc,out} &&
    ln -s bin "$image/sbin" || return 1
  cp /bin/busybox "$image/bin/busybox" || return 1
  local applet
  for applet in $(/bin/busybox --list); do
    [ "$applet" = busybox ] || ln -s busybox "$image/bin/$applet"
  done
  local module line path
  for module in "${modules[@]}"; do
    modprobe -d "$kernel_root" -S "$kernel_version" --show-depends "$module" >"$work/depends" ||
      { echo "vm-test: no module $module in $package" >&2; return 1; }
    while read -r line path _; do
      [ "$line" = insmod ] || continue
      mkdir -p "$image$(dirname "${path#"$kernel_root"}")" &&
        cp -n "$path" "$image${path#"$kernel_root"}" || return 1
    done <"$work/depends"
  done
  cp "$kernel_root/lib/modules/$kernel_version"/modules.{order,builtin,builtin.modinfo} \
    "$image/lib/modules/$kernel_version/" &&
    depmod -b "$image" "$kernel_version" || return 1
  cp "$updatefw" "$image/bin/updatefw" && copy_libraries "$updatefw" "$image" &&
    cp "$sample" "$image/sample.hex" &&
    cp "$work/tcmu-handler" "$image/bin/tcmu-handler" &&
    cp "$work/hold-exclusive" "$image/bin/hold-exclusive" &&
    cp tests/vm/init "$image/init" && cp tests/vm/vmh "$image/bin/vmh" &&
    chmod 755 "$image/init" "$image/bin/vmh" || return 1
  # A user without rights (user), and one in the group disk (member).
  printf '%s\n' root:x:0:0:root:/:/bin/sh user:x:1000:1000:user:/tmp:/bin/sh \
    member:x:1001:1001:member:/tmp:/bin/sh >"$image/etc/passwd"
  printf '%s\n' root:x:0: disk:x:6:member user:x:1000: member:x:1001: >"$image/etc/group"
  (cd "$image" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initramfs.gz"
}
gcc -static -O2 -Wall -Wextra -Werror -o "$work/tcmu-handler" tests/vm/tcmu-handler.c ||
  die "cannot build the TCMU handler"
gcc -static -O2 -Wall -Wextra -Werror -o "$work/hold-exclusive" tests/vm/hold-exclusive.c ||
  die "cannot build hold-exclusive"
build_initramfs || die "cannot build the initramfs"

# ---------------------------------------------------------------------------- the machine
run=$work/run
rm -rf "$run" && mkdir -p "$run/out" || die "cannot write $run"
for disk in stick bot uas fixed; do
  truncate -s 64M "$run/$disk.img" || die "cannot create $run/$disk.img"
done
# One Linux partition on the bulk-only disk (sectors 2048 to the end), for the checks of
# a partition node and of a mounted file system.
printf '\x00\x20\x21\x00\x83\xfe\xff\xff\x00\x08\x00\x00\x00\xf8\x01\x00' |
  dd of="$run/bot.img" bs=1 seek=446 conv=notrunc status=none &&
  printf '\x55\xaa' | dd of="$run/bot.img" bs=1 seek=510 conv=notrunc status=none ||
  die "cannot write the partition table"
mkfifo "$run/ctl.in" "$run/ctl.out" || die "cannot create the control pipes"

# Each device with its own identity; scsi-hd's defaults are the USB stick's, whose
# usb-storage device takes no identity of its own.
devices=(
  -global scsi-hd.vendor=UFWSTICK -global scsi-hd.product="USB STORAGE" -global scsi-hd.ver=1.01
  -device qemu-xhci,id=xhci
  -drive if=none,id=stick,file="$run/stick.img",format=raw
  -device usb-storage,bus=xhci.0,drive=stick,removable=on,serial=STICK0001
  -drive if=none,id=bot,file="$run/bot.img",format=raw
  -device usb-bot,bus=xhci.0,id=bot
  -device scsi-hd,bus=bot.0,drive=bot,removable=on,vendor=UFWBOT,product="BOT DISK",ver=2.02
  -drive if=none,id=uas,file="$run/uas.img",format=raw
  -device usb-uas,bus=xhci.0,id=uas
  -device scsi-hd,bus=uas.0,scsi-id=0,lun=0,drive=uas,removable=on,vendor=UFWUAS,product="UAS DISK",ver=3.03
  -device virtio-scsi-pci,id=vscsi
  -drive if=none,id=fixed,file="$run/fixed.img",format=raw
  -device scsi-hd,bus=vscsi.0,scsi-id=1,lun=0,drive=fixed,vendor=UFWFIXED,product="FIXED DISK",ver=4.04
  -device scsi-cd,bus=vscsi.0,scsi-id=2,lun=0,vendor=UFWCD,product="CD DRIVE",ver=5.05
)

# The Windows build runs in the guest under Wine, in a chroot of the host's /usr and /etc
# (read-only) with a Wine prefix made here (read and write): Wine's own SCSI pass-through
# builds an SG_IO request from our block for a drive letter of type cdrom.
wine_shares=()
if [ "${VM_TEST_WINE:-1}" = 1 ]; then
  exe=$root/build/win32/src/cli/updatefw.exe
  if [ ! -f "$exe" ]; then
    cmake -S . -B build/win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
      -DUPDATEFW_WERROR=ON >/dev/null &&
      cmake --build build/win32 -j 4 --target updatefw || die "cannot build updatefw.exe"
  fi
  cp "$exe" "$run/out/updatefw.exe" && cp "$sample" "$run/out/sample.hex" || die "cannot copy updatefw.exe"
  prefix=$work/wineprefix
  if [ ! -f "$prefix/system.reg" ]; then
    rm -rf "$prefix"
    (export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
      wineboot -i >/dev/null 2>&1 && wineserver -w) || die "cannot make a Wine prefix"
  fi
  (export WINEPREFIX=$prefix WINEDEBUG=-all
    wine reg add 'HKLM\Software\Wine\Drives' /v f: /t REG_SZ /d cdrom /f >/dev/null 2>&1 &&
      wine reg add 'HKLM\Software\Wine\Drives' /v g: /t REG_SZ /d cdrom /f >/dev/null 2>&1 &&
      wineserver -w) || die "cannot set Wine's drive types"
  wine_shares=(
    -fsdev local,id=usr,path=/usr,readonly=on,security_model=none -device virtio-9p-pci,fsdev=usr,mount_tag=usr
    -fsdev local,id=etc,path=/etc,readonly=on,security_model=none -device virtio-9p-pci,fsdev=etc,mount_tag=etc
    -fsdev local,id=prefix,path="$prefix",security_model=none -device virtio-9p-pci,fsdev=prefix,mount_tag=prefix
  )
fi

qemu_pid=
stop_qemu() {
  if [ -n "$qemu_pid" ] && kill -0 "$qemu_pid" 2>/dev/null; then
    kill "$qemu_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$qemu_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$qemu_pid" 2>/dev/null
    wait "$qemu_pid" 2>/dev/null
  fi
  qemu_pid=
}
trap stop_qemu EXIT
trap 'exit 130' INT TERM

# start_qemu ACCEL SECONDS: boots the guest and waits for its "ready" on the control port.
start_qemu() {
  local accel=$1 seconds=$2 cpu=max,-smap
  # (With SMAP, the guest kernel under TCG kills every 32-bit Wine process.)
  [ "$accel" = kvm ] && cpu=host
  : >"$run/trace.log"
  qemu-system-x86_64 -accel "$accel" -cpu "$cpu" -machine q35 -m 2048 -smp 2 \
    -display none -monitor none -no-reboot \
    -serial file:"$run/console-$accel.log" \
    -kernel "$vmlinuz" -initrd "$work/initramfs.gz" \
    -append "console=ttyS0 panic=-1 loglevel=4" \
    -device virtio-serial-pci -chardev pipe,id=ctl,path="$run/ctl" \
    -device virtserialport,chardev=ctl,name=ctl \
    -fsdev local,id=out,path="$run/out",security_model=none \
    -device virtio-9p-pci,fsdev=out,mount_tag=out \
    "${wine_shares[@]}" \
    "${devices[@]}" \
    -trace enable='scsi_req_parse*',file="$run/trace.log" \
    </dev/null >"$run/qemu-$accel.log" 2>&1 &
  qemu_pid=$!
  exec 3<>"$run/ctl.in" 4<>"$run/ctl.out"
  local reply
  if read -r -t "$seconds" reply <&4 && [ "$reply" = "0 ready" ]; then
    return 0
  fi
  stop_qemu
  exec 3>&- 4<&-
  return 1
}

boot_started=$(date +%s)
if [ -w /dev/kvm ] && start_qemu kvm 15; then
  accel=kvm
elif start_qemu tcg 300; then
  accel=tcg
else
  tail -20 "$run/console-tcg.log" "$run/qemu-tcg.log" >&2
  die "the guest did not start (KVM nor TCG)"
fi
echo "vm-test: guest started under ${accel^^} in $(($(date +%s) - boot_started)) s (kernel $kernel_version)"

# ---------------------------------------------------------------------------- running and checking
seq=0
# vm COMMAND: runs COMMAND in the guest. Sets out, err (file names), rc, and trace (the
# lines QEMU's devices traced while it ran: its CDBs, "command N" with N the opcode).
vm() {
  seq=$((seq + 1))
  local before after reply
  before=$(stat -c %s "$run/trace.log")
  printf '%s %s\n' "$seq" "$*" >&3
  if ! read -r -t 300 reply <&4 || [ "${reply%% *}" != "$seq" ]; then
    echo "vm-test: no answer from the guest to: $*" >&2
    tail -20 "$run/console-$accel.log" >&2
    die "the guest stopped answering"
  fi
  rc=${reply#* }
  out=$run/out/$seq.out
  err=$run/out/$seq.err
  after=$(stat -c %s "$run/trace.log")
  trace=$(tail -c +$((before + 1)) "$run/trace.log" | head -c $((after - before)))
}

# check NAME TEST...: runs TEST; prints the check as passed or failed.
check() {
  local name=$1
  shift
  if "$@" >"$run/check.log" 2>&1; then
    passed=$((passed + 1))
    echo "ok    $name"
  else
    failed=$((failed + 1))
    echo "FAIL  $name"
    sed 's/^/        /' "$run/check.log"
  fi
}

# The commands QEMU's devices received in the last vm command: "TARGET OPCODE" a line
# (the USB devices are each target 0 on a bus of their own; the fixed disk is 1 and the
# CD drive 2 on virtio-scsi). scsi_req_parse_bad is a CDB QEMU could not parse (a vendor
# opcode): it was received all the same.
received() {
  echo "$trace" | sed -n 's/^scsi_req_parse\(d\|_bad\) target \([0-9]*\) lun [0-9]* tag -\?[0-9]* command \([0-9]*\).*/\2 \3/p'
}
fail() { echo "$*"; return 1; }

# ---------------------------------------------------------------------------- the checks
# QEMU's devices: vendor|product|revision|kind|the driver of its SCSI host|trace target
qemu_devices=(
  "UFWSTICK|USB STORAGE|1.01|removable|usb-storage|0"
  "UFWBOT|BOT DISK|2.02|removable|usb-storage|0"
  "UFWUAS|UAS DISK|3.03|removable|uas|0"
  "UFWFIXED|FIXED DISK|4.04|fixed disk|virtio_scsi|1"
  "UFWCD|CD DRIVE|5.05|CD-ROM|virtio_scsi|2"
)
vm vmh settle ${#qemu_devices[@]}
[ "$rc" = 0 ] || die "the guest shows fewer than ${#qemu_devices[@]} SCSI devices"
# wait_quiet: waits until QEMU's devices have received nothing for two seconds (a minute
# at most). The kernel probes a new disk (capacity, mode pages, partition table) after
# its nodes appear, and a file system reads when it is mounted.
wait_quiet() {
  local quiet=0 last=-1 size
  for _ in $(seq 120); do
    size=$(stat -c %s "$run/trace.log")
    if [ "$size" = "$last" ]; then
      quiet=$((quiet + 1))
      [ "$quiet" -ge 4 ] && return 0
    else
      quiet=0 last=$size
    fi
    sleep 0.5
  done
  return 1
}
wait_quiet || die "QEMU's devices never fell quiet after the boot"
vm vmh facts
cp "$out" "$run/facts"
echo "vm-test: the guest's SCSI devices (sysfs):"
sed 's/^/  /' "$run/facts"
fact() { awk -F'|' -v v="$1" -v f="$2" '$5 == v { print $f }' "$run/facts"; }

vm updatefw list
cp "$out" "$run/list.txt"
list_text_rc=$rc
list_text_trace=$(received)
vm updatefw list --json
cp "$out" "$run/list.json"
list_json_rc=$rc
list_json_trace=$(received)

listed_as_the_kernel_reports() {
  local vendor product revision kind driver
  IFS='|' read -r vendor product revision kind driver _ <<<"$1"
  local sg hctl type block host removable
  sg=/dev/$(fact "$vendor" 1) hctl=$(fact "$vendor" 2) type=$(fact "$vendor" 3)
  block=$(fact "$vendor" 8) host=$(fact "$vendor" 9) removable=$(fact "$vendor" 4)
  [ "$sg" != /dev/ ] || fail "the guest's sysfs has no device of vendor $vendor" || return
  [ "$host" = "$driver" ] || fail "$vendor is on a $host host, not $driver" || return
  local rows row
  rows=$(jq -c --arg v "$vendor" 'select(.type == "drive" and .identity.vendor == $v)' "$run/list.json")
  [ "$(echo "$rows" | grep -c .)" = 1 ] || fail "list --json has $(echo "$rows" | grep -c .) rows of $vendor: $rows" || return
  row=$rows
  local want
  want=$(jq -nc --arg sg "$sg" --arg kind "$kind" --arg p "$product" --arg r "$revision" \
    --arg block "$block" --arg hctl "$hctl" --argjson type "$type" --arg rmb "$removable" \
    '{device: $sg, path: $sg, kind: $kind, removable: ($kind == "removable"), opened: true,
      product: $p, revision: $r, rmb: ($rmb == "1"), peripheral_type: $type, block: $block,
      hctl: $hctl}')
  local got
  got=$(echo "$row" | jq -c '{device, path, kind, removable, opened, product: .identity.product,
      revision: .identity.revision, rmb: .identity.removable,
      peripheral_type: .identity.peripheral_type, block: .facts.block, hctl: .facts.hctl}')
  [ "$got" = "$want" ] || fail "list --json: $got, the kernel: $want" || return
  case $driver in
  uas | usb-storage)
    local usb
    usb=$(jq -nc --arg usb "$(fact "$vendor" 10)" --arg id "$(fact "$vendor" 11)" \
      --arg serial "$(fact "$vendor" 12)" '{usb: $usb, usb_id: $id, serial: $serial}')
    [ "$(echo "$row" | jq -c '.location | {usb: .port, usb_id, serial}')" = "$usb" ] ||
      fail "list --json's USB location: $row; the kernel's: $usb" || return ;;
  esac
  if [ "$kind" = CD-ROM ]; then
    echo "$row" | jq -e '.facts.size == "no medium" and .removable == false' >/dev/null ||
      fail "an empty CD drive: $row" || return
  fi
  grep -qF "$sg  $kind  \"$vendor\" \"$product\" \"$revision\"  type $type" "$run/list.txt" ||
    fail "list has no row '$sg  $kind  \"$vendor\" \"$product\" \"$revision\"  type $type'" || return
  grep -F "$sg " "$run/list.txt" | grep -qF "block $block  hctl $hctl" ||
    fail "list's row of $sg lacks 'block $block  hctl $hctl'" || return
}

only_inquiry_to_each() {
  local name=$1 received=$2
  local others
  others=$(echo "$received" | awk '$2 != 18' | sort | uniq -c)
  [ -z "$others" ] || fail "$name sent more than INQUIRY (count, target, opcode): $others" || return
  local want got
  want=$(printf '%s\n' "${qemu_devices[@]}" | awk -F'|' '{ print $6 }' | sort | uniq -c)
  got=$(echo "$received" | awk '{ print $1 }' | sort | uniq -c)
  [ "$got" = "$want" ] || fail "INQUIRY per target: $got; one per device: $want" || return
}

stick=$(fact UFWSTICK 8)
check "list and list --json exit 0" test "$list_text_rc$list_json_rc" = 00
check "list --json: one drive per SCSI generic device of the kernel" \
  test "$(jq -c 'select(.type == "drive")' "$run/list.json" | wc -l)" = "$(wc -l <"$run/facts")"
for device in "${qemu_devices[@]}"; do
  IFS='|' read -r vendor _ _ kind driver _ <<<"$device"
  check "list: $vendor ($kind on $driver) as the kernel reports it" \
    listed_as_the_kernel_reports "$device"
done
check "list: one INQUIRY to each device, nothing else (QEMU's trace)" only_inquiry_to_each list "$list_text_trace"
check "list --json: one INQUIRY to each device, nothing else (QEMU's trace)" only_inquiry_to_each "list --json" "$list_json_trace"


# ---------------------------------------------------------------------------- QEMU's own disks
# Each answers 0xDF with CHECK CONDITION, ILLEGAL REQUEST, invalid command operation
# code: the first step must fail with that sense decoded, exit 9, and nothing follow it.
sg_of() { echo "/dev/$(fact "$1" 1)"; }
block_of() { fact "$1" 8; }
# flash_as USER ARGS...: updatefw flash of the sample with ARGS and --yes, as root or USER.
flash_as() {
  local user=$1
  shift
  if [ "$user" = root ]; then
    vm "updatefw flash /sample.hex $* --yes"
  else
    vm "su -s /bin/sh $user -c 'updatefw flash /sample.hex $* --yes'"
  fi
}
opcodes() { received | awk '{ printf "%s%s", sep, $2; sep = " " }'; }

exits() { [ "$rc" = "$1" ] || fail "exit $rc, not $1; standard error:" "$(tail -12 "$err")" || return; }
says() {
  local text
  for text in "$@"; do
    grep -qF -- "$text" "$err" || fail "standard error lacks: $text" "$(tail -12 "$err")" || return
  done
}
prints() {
  local text
  for text in "$@"; do
    grep -qF -- "$text" "$out" || fail "standard output lacks: $text" "$(tail -4 "$out")" || return
  done
}
nothing_sent() { [ -z "$(opcodes)" ] || fail "the device received: $(opcodes)" || return; }
# The kernel's own commands beside the tool's: REQUEST SENSE (usb-storage asks for the
# sense of a failed command: the bulk-only transport has none of its own), and, on
# opening and closing a block node, TEST UNIT READY, PREVENT ALLOW MEDIUM REMOVAL and
# GET EVENT STATUS NOTIFICATION.
kernel_own='^(0|3|30|74)$'
# The tool's INQUIRY, then 0xDF as the only vendor opcode, then only the kernel's own.
step1_only() {
  local sent vendor after
  sent=$(opcodes)
  vendor=$(echo "$sent" | tr ' ' '\n' | awk '$1 >= 192' | tr '\n' ' ')
  [ "$vendor" = "223 " ] || fail "vendor opcodes received: '$vendor', not only 223 (0xDF); all: $sent" || return
  echo " $sent " | grep -q ' 18 .*223 ' || fail "no INQUIRY before the 0xDF: $sent" || return
  after=$(echo "$sent" | sed 's/.*223//' | tr ' ' '\n' | grep . | grep -Ev "${mounted_io:-$kernel_own}" | tr '\n' ' ')
  [ -z "$after" ] || fail "after the 0xDF the device received: $after (all: $sent)" || return
}
# While a file system is mounted it may read and write on its own: the tool sent
# nothing when no INQUIRY and no vendor opcode reached the device.
tool_sent_nothing() {
  [ -z "$(opcodes | tr ' ' '\n' | awk '$1 == 18 || $1 >= 192')" ] ||
    fail "the tool's commands reached the device: $(opcodes)" || return
}
no_vendor_opcode() {
  [ -z "$(opcodes | tr ' ' '\n' | awk '$1 >= 192')" ] || fail "vendor opcodes reached the device: $(opcodes)" || return
}
step1_refused() {
  exits 9 &&
    says "step 1/35 (0xDF) on $1 was not accepted: CHECK CONDITION, Illegal Request: Invalid command operation code" \
      "sense: response code 0x70, key 0x05 Illegal Request, ASC 0x20 ASCQ 0x00 Invalid command operation code" \
      "no firmware block was sent: nothing was written" \
      "exit 9: the device does not know the command" &&
    step1_only
}

for vendor in UFWSTICK UFWBOT UFWUAS; do
  flash_as root --device "$(sg_of $vendor)"
  check "flash $vendor ($(sg_of $vendor)): step 1 refused, decoded, exit 9, nothing after it" step1_refused "$(sg_of $vendor)"
done
flash_as root --device "$(block_of UFWUAS)"
check "flash UFWUAS through its block node $(block_of UFWUAS): the same" step1_refused "$(block_of UFWUAS)"

flash_as root --device "$(block_of UFWSTICK)" --json
step1_refused_json() {
  exits 9 && step1_only &&
    jq -se '[.[] | select(.type == "step")] | length == 1 and .[0].step == 1 and .[0].outcome == "failed"' "$out" >/dev/null &&
    jq -se '.[-1] | .type == "result" and .state == "failed" and .failed_step == 1 and .exit_code == 9
      and .exit_name == "invalid-opcode" and .command == "0xDF" and .sense.key == 5 and .sense.asc == 32
      and .sense.ascq == 0 and .sense.asc_name == "Invalid command operation code"' "$out" >/dev/null ||
    fail "JSON:" "$(cat "$out")"
}
check "flash --json UFWSTICK ($(block_of UFWSTICK)): step 1 failed, sense 05/20/00, exit 9, one step" step1_refused_json

fixed=$(sg_of UFWFIXED)
flash_as root --device "$fixed"
check "flash the fixed disk $fixed: refused (exit 67), nothing sent" \
  eval 'exits 67 && says "$fixed is a fixed disk: refused without --allow-fixed-disk" && nothing_sent'
flash_as root --device "$fixed" --allow-fixed-disk
check "flash the fixed disk $fixed --allow-fixed-disk: step 1 refused, exit 9" step1_refused "$fixed"

for cd in "$(sg_of UFWCD)" "$(block_of UFWCD)"; do
  flash_as root --device "$cd"
  check "flash the empty CD drive $cd: refused as a CD-ROM drive (exit 67), nothing sent" \
    eval 'exits 67 && says "$cd is a CD-ROM drive: refused without --allow-cdrom" && nothing_sent'
  flash_as root --device "$cd" --allow-cdrom
  check "flash the empty CD drive $cd --allow-cdrom: step 1 refused, exit 9" step1_refused "$cd"
done

# A file system on the partition of the bulk-only disk, mounted.
bot_sg=$(sg_of UFWBOT) bot_block=$(block_of UFWBOT)
# Read-only, so that it does not write on its own; still, a mounted file system may
# read (READ(10), 40), and the checks while it is mounted allow that.
vm "mke2fs -q ${bot_block}1 && mkdir -p /mnt/bot && mount -t ext2 -o ro ${bot_block}1 /mnt/bot"
[ "$rc" = 0 ] || { cat "$err"; die "cannot mount a file system on ${bot_block}1"; }
wait_quiet || die "QEMU's devices never fell quiet after the mount"
mounted_io='^(0|3|30|74|40)$'
for node in "$bot_sg" "$bot_block"; do
  flash_as root --device "$node"
  check "flash $node with ${bot_block}1 mounted: refused (exit 67), the tool sent nothing" \
    eval 'exits 67 && says "$node is mounted on /mnt/bot: refused without --allow-mounted" && tool_sent_nothing'
done
flash_as root --device "$bot_sg" --allow-mounted
check "flash $bot_sg --allow-mounted: step 1 refused, exit 9" step1_refused "$bot_sg"
flash_as root --device "${bot_block}1" --allow-mounted
partition_refused() {
  exits 67 && tool_sent_nothing &&
    says "${bot_block}1 is a partition of $bot_block: name the whole device, $bot_sg (or $bot_block)"
}
check "flash the partition node ${bot_block}1: refused as a partition (exit 67), the whole device named, nothing sent" partition_refused
vm umount /mnt/bot
mounted_io=
flash_as root --device "${bot_block}1"
check "flash the partition node ${bot_block}1, not mounted: the same" partition_refused

# Rights: devtmpfs makes the nodes root's, 0600; then the stick's are given to the group disk, 0660.
stick_sg=$(sg_of UFWSTICK) stick_block=$(block_of UFWSTICK)
cannot_open() {
  exits 68 && says "Cannot open $1: Permission denied (EACCES)" "nothing was sent to $1" \
    "exit 68: no permission to open the device or to send the command" && nothing_sent
}
for node in "$stick_sg" "$stick_block"; do
  flash_as user --device "$node"
  check "flash $node (root's, 0600) as a user: exit 68, advice: only root may open it, a group would not help" \
    eval 'cannot_open "$node" && says "which only its owner has (mode 0600, group root): joining a group does not give it" &&
      ! grep -q "members of its group" "$err"'
done
vm "chgrp disk $stick_sg $stick_block && chmod 0660 $stick_sg $stick_block"
for node in "$stick_sg" "$stick_block"; do
  flash_as user --device "$node"
  check "flash $node (group disk, 0660) as a user not in it: exit 68, advice: join the group disk" \
    eval 'cannot_open "$node" && says "members of its group (disk)" "add your user to the group disk" "sudo usermod -aG disk \$USER"'
done
flash_as member --device "$stick_sg"
check "flash $stick_sg (group disk, 0660) as a member of disk: the 0xDF reaches the device, exit 9" step1_refused "$stick_sg"
flash_as member --device "$stick_block"
check "flash $stick_block (group disk, 0660) as a member of disk: the kernel refuses 0xDF (no CAP_SYS_RAWIO), exit 68, advice: $stick_sg" \
  eval 'exits 68 && no_vendor_opcode && says "The kernel refused the command to $stick_block: Operation not permitted (EPERM)" \
    "CAP_SYS_RAWIO" "updatefw flash FILE --device $stick_sg"'

# ---------------------------------------------------------------------------- accepting devices
# TCMU devices (the kernel's SCSI target with tests/vm/tcmu-handler.c behind it) accept
# 0xD0-0xDF; the handler records every command with the CRC-32 of its data, and fails
# a chosen step with a chosen sense. The target core passes only the first 10 bytes of
# a CDB with an opcode in 0xC0-0xDF to the handler, so the record is checked against
# the plan's first 10 CDB bytes; bytes 10-15 of our CDBs are zero and are not seen.
accepting=(
  "1|UFWACC1|ACCEPT DEVICE 1|1.00"
  "2|UFWACC2|ACCEPT DEVICE 2|2.00"
  "3|UFWACC3|ACCEPT DEVICE 3|3.00"
)
for device in "${accepting[@]}"; do
  IFS='|' read -r n vendor product revision <<<"$device"
  vm "vmh tcmu-add $n $vendor '$product' $revision 0"
  [ "$rc" = 0 ] || { cat "$err"; die "cannot add the accepting device $vendor"; }
done
vm vmh settle $((${#qemu_devices[@]} + ${#accepting[@]}))
[ "$rc" = 0 ] || die "the accepting devices did not appear"
vm vmh facts
cp "$out" "$run/facts"
grep tcm_loop "$run/facts" | sed 's/^/  /'

# The plan, one line a step as the handler records it: CDB (10 bytes), length, CRC-32.
"$updatefw" plan "$sample" --json |
  jq -r '.steps[] | "\(.cdb[0:20]) \(.length) \(.crc32 // "-")"' >"$run/plan" ||
  die "updatefw plan failed on the host"
[ "$(wc -l <"$run/plan")" = 35 ] || die "the plan has not 35 steps"

# recorded N...: the vendor commands accepting device N received in the last run.
recorded() { awk '$1 ~ /^d[0-9a-f]/' "$run/out/acc$1.record"; }
# run_on_accepting NUMBERS COMMAND: clears the records of those devices, runs COMMAND,
# and copies their records to the host.
run_on_accepting() {
  local numbers=$1 command=$2 n clear= copy=
  for n in $numbers; do
    clear+=": >/run/acc$n.record; "
    copy+="; cp /run/acc$n.record /out/acc$n.record"
  done
  vm "$clear$command; status=\$?$copy; exit \$status"
}
# the record of device N holds the plan's first STEPS steps, the last one failed when
# FAILED is given, and nothing after it.
record_is_plan() {
  local n=$1 steps=$2 failed=${3:-}
  local want
  want=$(head -n "$steps" "$run/plan" | awk -v last="$steps" -v failed="$failed" \
    '{ print $0, (NR == last && failed != "" ? "check" : "good") }')
  [ "$(recorded "$n")" = "$want" ] ||
    fail "the device received (CDB length CRC-32 answer), against the plan:" \
      "$(diff <(recorded "$n") <(echo "$want") | head -20)" || return
}
flashed_all() {
  exits 0 && record_is_plan "$1" 35 &&
    jq -se '[.[] | select(.type == "step" and .outcome == "accepted")] | length == 35' "$out" >/dev/null &&
    jq -se '.[-1] | .type == "result" and .ok and .state == "flashed" and .exit_code == 0' "$out" >/dev/null ||
    fail "JSON:" "$(tail -2 "$out")"
}

acc1_sg=$(sg_of UFWACC1) acc1_block=$(block_of UFWACC1)
vm updatefw list --json
check "list --json: the accepting device $acc1_sg is removable with its identity" \
  jq -se --arg sg "$acc1_sg" 'map(select(.device == $sg))[0] | .kind == "removable" and
    .identity.vendor == "UFWACC1" and .identity.product == "ACCEPT DEVICE 1" and .identity.revision == "1.00"' "$out"

vm "rm -f /run/acc*.fault"
run_on_accepting 1 "updatefw flash /sample.hex --device $acc1_sg --yes --json"
check "flash $acc1_sg: all 35 steps accepted; the device's record equals the plan (CDBs, lengths, CRC-32s)" flashed_all 1
run_on_accepting 1 "updatefw flash /sample.hex --device $acc1_block --yes --json"
check "flash through the block node $acc1_block: all 35 steps; the record equals the plan" flashed_all 1

# A fault at step K: the report, the exit code, and nothing after step K on the device.
# fault_case K KEY ASC ASCQ EXIT TEXT STATE
fault_case() {
  local k=$1 key=$2 asc=$3 ascq=$4 code=$5 text=$6 state=$7
  vm "echo $k $key $asc $ascq >/run/acc1.fault"
  run_on_accepting 1 "updatefw flash /sample.hex --device $acc1_sg --yes"
  local command
  command=$(awk -v k="$k" 'NR == k { print }' <<<"$(printf '%s\n' "0xDF" "0xDA" "0xD0 block 0" $(seq 0 31 | sed 's/^/0xD1_bank_/'))" | tr _ ' ')
  check "flash $acc1_sg with a fault at step $k (sense $key/$asc/$ascq): exit $code, reported, nothing after step $k" \
    eval 'exits $code && says "step $k/35 ($command) on $acc1_sg was not accepted: CHECK CONDITION, $text" "$state" &&
      record_is_plan 1 $k failed'
}
fault_case 17 5 24 0 5 "Illegal Request: Invalid field in cdb" "the firmware is partly written"
fault_case 2 2 4 1 2 "Not Ready" "nothing was written, and the same update may be run again"
fault_case 35 3 0c 0 3 "Medium Error" "the firmware is partly written"

# Three devices at once: two fail at their own steps, the third is flashed.
acc2_sg=$(sg_of UFWACC2) acc3_sg=$(sg_of UFWACC3)
vm "echo 9 5 24 0 >/run/acc1.fault; echo 30 3 0c 0 >/run/acc2.fault; rm -f /run/acc3.fault"
run_on_accepting "1 2 3" "updatefw flash /sample.hex --device $acc1_sg --device $acc2_sg --device $acc3_sg --yes --json"
results() {
  jq -sc '[.[] | select(.type == "result") | {device, failed_step, exit_code}]' "$out"
}
three_at_once() {
  exits 69 && record_is_plan 1 9 failed && record_is_plan 2 30 failed && record_is_plan 3 35 || return
  local want
  want=$(jq -nc --arg a "$acc1_sg" --arg b "$acc2_sg" --arg c "$acc3_sg" \
    '[{device: $a, failed_step: 9, exit_code: 5}, {device: $b, failed_step: 30, exit_code: 3},
      {device: $c, failed_step: null, exit_code: 0}]')
  [ "$(results)" = "$want" ] || fail "results: $(results); expected: $want" || return
}
check "flash three accepting devices at once, faults at steps 9 and 30: each stops at its own step, the third flashed, exit 69" three_at_once

# ---------------------------------------------------------------------------- nobody else on the device
# While another program holds the block node open exclusively (tests/vm/hold-exclusive.c,
# as a partitioning tool would), the tool refuses the device through either node; it
# takes the device before it sends anything, so not even its INQUIRY reaches it. What the
# record may hold is the kernel's own: TEST UNIT READY, PREVENT ALLOW MEDIUM REMOVAL (sd's
# open and close of a removable disk), REQUEST SENSE.
vm "rm -f /run/acc*.fault /run/acc*.delay"
vm "hold-exclusive $acc1_block >/run/hold.out 2>/run/hold.err </dev/null & echo \$! >/run/hold.pid; for _ in \$(seq 300); do grep -q held /run/hold.out && exit 0; kill -0 \$! || break; sleep 0.1; done; cat /run/hold.err >&2; exit 1"
[ "$rc" = 0 ] || { cat "$err"; die "cannot hold $acc1_block exclusively"; }
# the record of device N holds nothing the tool sent: no INQUIRY, no vendor opcode.
nothing_from_the_tool_recorded() {
  local others
  others=$(awk '{ print substr($1, 1, 2) }' "$run/out/acc$1.record" | grep -Ev '^(00|1e|03)$' | sort | uniq -c)
  [ -z "$others" ] || fail "device $1 received commands of the tool's (count, opcode): $others" || return
}
for node in "$acc1_sg" "$acc1_block"; do
  run_on_accepting 1 "updatefw flash /sample.hex --device $node --yes"
  check "flash $node while $acc1_block is held open exclusively by another program: refused (exit 67), nothing from the tool (not even INQUIRY) reached the device" \
    eval 'exits 67 && says "$node is in use by another program: $acc1_block is mounted or opened exclusively by another program" &&
      nothing_from_the_tool_recorded 1'
  cp "$run/out/acc1.record" "$run/out/held-${node##*/}.record"
done
vm 'kill $(cat /run/hold.pid); for _ in $(seq 100); do kill -0 $(cat /run/hold.pid) 2>/dev/null || exit 0; sleep 0.1; done; exit 1'
[ "$rc" = 0 ] || die "hold-exclusive did not end"

# Two updatefw flash started together on the same device, one through its sg node and
# one through its block node; each vendor command takes 200 ms, so the first is still
# flashing when the second starts: exactly one flashes all 35 steps, the other is
# refused (exit 67) and sends no vendor opcode.
vm "echo 200 >/run/acc1.delay"
run_on_accepting 1 "updatefw flash /sample.hex --device $acc1_sg --yes --json >/out/pair-a.json 2>/out/pair-a.err & a=\$!; updatefw flash /sample.hex --device $acc1_block --yes --json >/out/pair-b.json 2>/out/pair-b.err & b=\$!; wait \$a; echo \$? >/out/pair-a.rc; wait \$b; echo \$? >/out/pair-b.rc"
one_of_two_flashes() {
  local a b winner loser
  a=$(cat "$run/out/pair-a.rc") b=$(cat "$run/out/pair-b.rc")
  case "$a $b" in
  "0 67") winner=a loser=b ;;
  "67 0") winner=b loser=a ;;
  *) fail "exit codes $a and $b, not 0 and 67:" "$(tail -3 "$run/out/pair-a.err" "$run/out/pair-b.err")" || return ;;
  esac
  record_is_plan 1 35 || return
  jq -se '[.[] | select(.type == "step" and .outcome == "accepted")] | length == 35' "$run/out/pair-$winner.json" >/dev/null &&
    jq -se '.[-1] | .type == "result" and .state == "flashed" and .exit_code == 0' "$run/out/pair-$winner.json" >/dev/null ||
    fail "the one that flashed:" "$(tail -2 "$run/out/pair-$winner.json")" || return
  jq -se '[.[] | select(.type == "step")] | length == 0' "$run/out/pair-$loser.json" >/dev/null &&
    cat "$run/out/pair-$loser.json" "$run/out/pair-$loser.err" | grep -q "is in use by another program" ||
    fail "the one refused:" "$(cat "$run/out/pair-$loser.json" "$run/out/pair-$loser.err")" || return
}
check "two updatefw flash at once on $acc1_sg and $acc1_block: one flashes all 35 steps, the other is refused (exit 67) and sends no vendor opcode" one_of_two_flashes

# ---------------------------------------------------------------------------- interrupted
# SIGINT once the device has recorded step 10 (each vendor command taking 200 ms): the
# command in flight is finished, and nothing follows it. The handler records a command
# before it completes it, so the one in flight when the signal came is step K, the last
# recorded (its answer had not reached the tool yet), or step K+1 (it had, and the tool
# had sent the next): the result must name exactly that step, and the record end with it.
# interrupted_after_step NODE: checks the run on NODE.
interrupted_after_step() {
  local node=$1 seen last
  seen=$(cat "$run/out/int.seen") last=$(recorded 1 | wc -l)
  local err=$run/out/int.err
  exits 71 || return
  [ "$seen" -ge 10 ] || fail "the signal came after $seen steps, not 10" || return
  [ "$last" = "$seen" ] || [ "$last" = $((seen + 1)) ] ||
    fail "the device received $last vendor commands; step $seen had been recorded when the signal came:" \
      "$(recorded 1 | tail -3)" || return
  record_is_plan 1 "$last" &&
    says "updatefw: interrupted (SIGINT)" "interrupted after step $last/35 completed: nothing more was sent to $node" \
      "the firmware is partly written" || return
}
for node in "$acc1_sg" "$acc1_block"; do
  run_on_accepting 1 "updatefw flash /sample.hex --device $node --yes >/out/int.out 2>/out/int.err & p=\$!; for _ in \$(seq 1200); do [ \"\$(grep -c '^d' /run/acc1.record)\" -ge 10 ] && break; kill -0 \$p || break; sleep 0.05; done; grep -c '^d' /run/acc1.record >/out/int.seen; kill -INT \$p; wait \$p"
  check "flash $node, SIGINT once step 10 is recorded: exit 71, interrupted after the step in flight, the record ends with it, each step sent once" \
    interrupted_after_step "$node"
done
vm "rm -f /run/acc*.delay"

# ---------------------------------------------------------------------------- the device comes back
# Accepting device 1 restarts after an update, as a real device does: once it has
# answered step 35, the handler starts /run/acc1.restart, `vmh tcmu-cycle`, which
# unlinks its LUN (the disk and its nodes go) and a second later links it again: the
# same SCSI address, which is its port (H:C:T:L), answering INQUIRY with a new revision;
# its sg and sd names may differ. It writes "left" and "back" into the record.
all_devices=$((${#qemu_devices[@]} + ${#accepting[@]}))
acc1_hctl=$(fact UFWACC1 2)
# After step 35, until the device is back, the tool may send INQUIRY alone; beside it
# the kernel's own when the tool lets go of the block node it held during the update
# (TEST UNIT READY, PREVENT ALLOW MEDIUM REMOVAL), and nothing when it removes a disk
# without a write cache. From "back" on, the kernel probes the new disk as
# well (TEST UNIT READY, REQUEST SENSE, INQUIRY and its VPD pages, MODE SENSE, PREVENT
# ALLOW MEDIUM REMOVAL, READ CAPACITY, READ of the partition table, REPORT LUNS, REPORT
# SUPPORTED OPERATION CODES): still no vendor command and nothing that writes.
kernel_probe='^(00|03|12|1a|1e|25|28|5a|9e|a0|a3)$'
# after_step35 N BACK: checks the record of device N after its step 35; BACK yes when it
# came back, no when it never did.
after_step35() {
  local record=$run/out/acc$1.record after
  after=$(awk '$1 ~ /^d[0-9a-f]/ { v++; next } v >= 35' "$record")
  grep -qx left <<<"$after" || fail "device $1 never left after step 35:" "$after" || return
  if [ "$2" = yes ]; then
    grep -qx back <<<"$after" || fail "device $1 never came back:" "$after" || return
  else
    ! grep -qx back <<<"$after" || fail "device $1 came back:" "$after" || return
  fi
  local early late
  early=$(awk '$1 == "back" { exit } $1 != "left" { print substr($1, 1, 2) }' <<<"$after" |
    grep -Ev '^(12|00|1e)$' | sort | uniq -c)
  [ -z "$early" ] ||
    fail "after step 35, before it was back, device $1 received more than INQUIRY and the kernel's own (count, opcode): $early" || return
  late=$(awk 'b { print substr($1, 1, 2) } $1 == "back" { b = 1 }' <<<"$after" |
    grep -Ev "$kernel_probe" | sort | uniq -c)
  [ -z "$late" ] || fail "once back, device $1 received (count, opcode): $late" || return
}
# settled_acc1: all devices there with their block nodes again, acc1's nodes looked up.
settled_acc1() {
  vm "vmh settle $all_devices"
  [ "$rc" = 0 ] || die "the devices did not settle after the restart of UFWACC1"
  vm vmh facts
  cp "$out" "$run/facts"
  acc1_sg=$(sg_of UFWACC1) acc1_block=$(block_of UFWACC1)
  [ "$(fact UFWACC1 2)" = "$acc1_hctl" ] || die "UFWACC1 came back at $(fact UFWACC1 2), not $acc1_hctl"
}

vm "echo 'vmh tcmu-cycle 1 1 1.01' >/run/acc1.restart; rm -f /run/acc1.revision"
run_on_accepting 1 "updatefw flash /sample.hex --device $acc1_sg --yes --expect-revision 1.01"
check "flash $acc1_sg --expect-revision 1.01, the device restarts into 1.01 after step 35: found again by its port $acc1_hctl, \"revision 1.00 -> 1.01\", exit 0; after step 35 nothing from the tool but INQUIRY" \
  eval 'exits 0 && prints "to come back (port $acc1_hctl)" "is back, revision 1.00 -> 1.01" &&
    record_is_plan 1 35 && after_step35 1 yes'
settled_acc1
echo "vm-test: UFWACC1 came back as $acc1_sg ($acc1_block)"

vm "rm -f /run/acc1.revision"
run_on_accepting 1 "updatefw flash /sample.hex --device $acc1_sg --yes --expect-revision 2.00"
check "flash $acc1_sg --expect-revision 2.00, the device comes back with 1.01: exit 73, the new firmware said not to run; nothing from the tool but INQUIRY after step 35" \
  eval 'exits 73 && says "came back with revision 1.01, not the expected 2.00: the new firmware does not run" &&
    record_is_plan 1 35 && after_step35 1 yes'
settled_acc1

# Never back: within a short --return-timeout the tool gives up (the JSON tells how
# long it waited), and sent nothing but INQUIRY after step 35.
vm "echo 'vmh tcmu-cycle 1 0 -' >/run/acc1.restart; rm -f /run/acc1.revision"
run_on_accepting 1 "updatefw flash /sample.hex --device $acc1_sg --yes --json --expect-revision 1.01 --return-timeout 5"
never_back() {
  exits 72 && record_is_plan 1 35 && after_step35 1 no || return
  jq -se '.[-1] | .type == "result" and .exit_code == 72 and .return.outcome == "not-back" and
    .return.timeout_seconds == 5 and .return.seconds >= 5 and .return.seconds < 7 and .return.left' "$out" >/dev/null ||
    fail "JSON:" "$(tail -1 "$out")" || return
}
check "flash $acc1_sg --return-timeout 5, the device never comes back: exit 72 once the 5 s are over; nothing from the tool but INQUIRY after step 35" never_back
vm "rm -f /run/acc1.restart && vmh tcmu-relink 1"
[ "$rc" = 0 ] || die "cannot link UFWACC1 again"
settled_acc1

# ---------------------------------------------------------------------------- a flashing station
# updatefw watch while two accepting devices are added (identical but for their place,
# as on a hub): each is flashed once, all 35 steps equal to the plan, with a row in the
# CSV report. The guest runs no udev daemon: the tool hears the kernel's own
# announcements. It starts with the devices already there (none matches: shown as
# refused), and the new ones are added once it has shown them all.
vm "vmh bg watch updatefw watch /sample.hex --expect 'UFWSTAT:STATION DEVICE' --count 2 --idle-exit 120 --yes --report /out/watch.csv"
[ "$rc" = 0 ] || die "cannot start updatefw watch"
vm "for _ in \$(seq 600); do [ \"\$(cat /out/watch.out /out/watch.err | grep -c ' arrived ')\" -ge $all_devices ] && exit 0; [ -s /out/watch.rc ] && break; sleep 0.1; done; cat /out/watch.err >&2; exit 1"
[ "$rc" = 0 ] || { cat "$err"; die "updatefw watch did not show the $all_devices devices there at its start"; }
for n in 5 6; do
  vm "vmh tcmu-add $n UFWSTAT 'STATION DEVICE' 5.00 0"
  [ "$rc" = 0 ] || { cat "$err"; die "cannot add the accepting device $n"; }
done
vm "vmh bg-wait watch 240; cp /run/acc5.record /run/acc6.record /out/"
watch_rc=$(cat "$run/out/watch.rc" 2>/dev/null)
vm "vmh settle $((all_devices + 2))"
[ "$rc" = 0 ] || die "the station's devices did not settle"
vm vmh facts
cp "$out" "$run/facts"
station_hctls=$(awk -F'|' '$5 == "UFWSTAT" { print $2 }' "$run/facts" | sort)
sample_sha=$(sha256sum "$sample" | cut -d' ' -f1)
# The CSV's rows of the station's devices: port|vendor|product|revision before|result|
# exit code|failing step|firmware SHA-256, read by Python's CSV reader.
station_rows() {
  python3 -c '
import csv, sys
for row in csv.DictReader(open(sys.argv[1], newline="")):
    if row["vendor"] == "UFWSTAT":
        print("|".join(row[k] for k in ("port", "vendor", "product", "revision_before", "result",
                                          "exit_code", "failed_step", "firmware_sha256")))
' "$run/out/watch.csv" | sort
}
station() {
  [ "$watch_rc" = 0 ] || fail "watch: exit ${watch_rc:-none}:" "$(tail -12 "$run/out/watch.err")" || return
  [ "$(echo "$station_hctls" | grep -c .)" = 2 ] || fail "the station's devices in sysfs: $station_hctls" || return
  record_is_plan 5 35 && record_is_plan 6 35 || return
  local want
  want=$(echo "$station_hctls" | sed "s/\$/|UFWSTAT|STATION DEVICE|5.00|passed|0||$sample_sha/")
  [ "$(station_rows)" = "$want" ] || fail "the CSV's rows:" "$(station_rows)" "expected:" "$want" || return
  local hctl
  for hctl in $station_hctls; do
    [ "$(cat "$run/out/watch.out" "$run/out/watch.err" | grep -F "$hctl " | grep -c ' passed in ')" = 1 ] ||
      fail "the board does not show $hctl passed once:" "$(cat "$run/out/watch.err")" || return
  done
}
check "watch --count 2, two accepting devices added through configfs (heard from the kernel, no udev daemon): each flashed once, the records equal the plan, their CSV rows passed, exit 0" station

# ---------------------------------------------------------------------------- the Windows build under Wine
# updatefw.exe in the guest: F: is an accepting device that answers INQUIRY as a CD-ROM
# drive (so the kernel binds sr), G: is QEMU's empty CD drive; Wine passes SCSI commands
# through for CD-ROM drives only, hence --allow-cdrom.
if [ "${VM_TEST_WINE:-1}" = 1 ]; then
  vm "vmh tcmu-add 4 UFWACC4 'ACCEPT CD 4' 4.00 5 && vmh settle $((all_devices + 2 + 1))"
  [ "$rc" = 0 ] || die "the accepting CD-ROM device did not appear"
  vm vmh facts
  cp "$out" "$run/facts"
  [ "$(fact UFWACC4 3)" = 5 ] || die "the accepting CD-ROM device is not of type 5"
  vm "vmh wine-setup $(block_of UFWACC4) $(block_of UFWCD)"
  [ "$rc" = 0 ] || { cat "$err"; die "cannot set up Wine in the guest"; }
  win_sample="'Z:\\tmp\\sample.hex'"

  vm "vmh wine list"
  wine_list() {
    exits 0 || return
    grep -qF 'F:  CD-ROM  "UFWACC4" "ACCEPT CD 4" "4.00"  type 5' "$out" &&
      grep -qF 'G:  CD-ROM  "UFWCD" "CD DRIVE" "5.05"  type 5' "$out" ||
      fail "list:" "$(cat "$out")" || return
    echo " $(opcodes) " | grep -q ' 18 ' && no_vendor_opcode || fail "QEMU's CD drive received: $(opcodes)" || return
  }
  check "Wine: updatefw.exe list shows F: and G: as CD-ROM drives with their identities; QEMU's drive got INQUIRY, no vendor opcode" wine_list

  vm "rm -f /run/acc4.fault"
  run_on_accepting 4 "vmh wine flash $win_sample --device F: --yes"
  check "Wine: flash F: without --allow-cdrom: refused (exit 67), nothing reaches the device" \
    eval 'exits 67 && says "F: is a CD-ROM drive: refused without --allow-cdrom" && [ -z "$(recorded 4)" ]'
  run_on_accepting 4 "vmh wine flash $win_sample --device F: --allow-cdrom --yes"
  check "Wine: flash F: --allow-cdrom: all 35 steps through Wine's pass-through; the record equals the plan" \
    eval 'exits 0 && record_is_plan 4 35'
  vm "echo 20 5 24 0 >/run/acc4.fault"
  run_on_accepting 4 "vmh wine flash $win_sample --device F: --allow-cdrom --yes"
  check "Wine: flash F: with a fault at step 20 (sense 05/24/00): exit 5, the sense read back, nothing after step 20" \
    eval 'exits 5 && says "step 20/35 (0xD1 bank 16) on F: was not accepted: CHECK CONDITION, Illegal Request: Invalid field in cdb" \
      "ASC 0x24 ASCQ 0x00" && record_is_plan 4 20 failed'
  vm "vmh wine flash $win_sample --device G: --allow-cdrom --yes"
  check "Wine: flash G: (QEMU's empty CD drive): step 1 refused, decoded, exit 9, nothing after it" step1_refused G:
fi

# ---------------------------------------------------------------------------- the end
printf 'poweroff\n' >&3
for _ in $(seq 100); do kill -0 "$qemu_pid" 2>/dev/null || break; sleep 0.1; done
stop_qemu
echo "vm-test: $(($(date +%s) - boot_started)) s with the guest under ${accel^^}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
