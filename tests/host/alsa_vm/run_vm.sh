#!/usr/bin/env bash
# Runs orvix against a real ALSA sequencer: boots Debian's kernel in QEMU
# (TCG) with this machine's root shared read-only, loads the sequencer's
# dummy and virtual raw MIDI modules, and runs every case of cases.sh in
# one boot, each against ALSA's own clients (amidi, aplaymidi, aconnect,
# aseqdump). Results come back through a shared folder.
#   run_vm.sh ORVIX_BINARY
# Exits 77 (skipped) where QEMU, the kernel or the tools are missing.
set -uo pipefail

binary=$(realpath "${1:?usage: run_vm.sh ORVIX_BINARY}")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
budget=${ORVIX_VM_TIMEOUT:-400}

skip() { echo "SKIP: $*"; exit 77; }
command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 missing (Debian: qemu-system-x86)"
busybox=$(command -v busybox) || skip "busybox missing (Debian: busybox-static)"
file -L "$busybox" 2>/dev/null | grep -q "statically linked" || ldd "$busybox" 2>&1 | grep -q "not a dynamic" ||
    skip "busybox is not static (Debian: busybox-static)"
for tool in amidi aplaymidi aconnect aseqdump; do
    command -v $tool >/dev/null || skip "$tool missing (Debian: alsa-utils)"
done
kernel=$(ls /boot/vmlinuz-* 2>/dev/null | sort -V | tail -1)
[ -n "$kernel" ] || skip "no kernel in /boot (Debian: linux-image-amd64)"
version=${kernel#/boot/vmlinuz-}
modules=/lib/modules/$version
[ -f "$modules/modules.dep" ] || skip "no modules for $version"
[ -r "$kernel" ] || skip "$kernel is not readable"

work=$(mktemp -d "${TMPDIR:-/tmp}/orvix-alsa-vm.XXXXXX")
qemu_pid= # that of `timeout`, which passes a TERM on to QEMU
cleanup() {
    if [ -n "$qemu_pid" ] && kill -0 "$qemu_pid" 2>/dev/null; then
        kill "$qemu_pid" 2>/dev/null
        sleep 1
        kill -9 "$qemu_pid" 2>/dev/null
    fi
    [ -n "${uart_writer:-}" ] && kill "$uart_writer" 2>/dev/null
    [ -n "${uart_drain:-}" ] && kill "$uart_drain" 2>/dev/null
    [ -n "${ORVIX_VM_KEEP:-}" ] && { echo "kept $work"; return; }
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The initramfs: busybox, the modules that reach a 9p share, and /init.
root=$work/initramfs
mkdir -p "$root"/{bin,proc,sys,dev,modules,newroot}
cp "$busybox" "$root/bin/busybox"
: > "$root/modules.order"
for m in virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci netfs fscache 9pnet 9pnet_virtio 9p; do
    ko=$(find "$modules/kernel" -name "$m.ko*" | head -1)
    [ -n "$ko" ] || skip "module $m missing"
    case "$ko" in
        *.ko) cp "$ko" "$root/modules/$m.ko" ;;
        *.ko.xz) xz -dc "$ko" > "$root/modules/$m.ko" ;;
        *.ko.zst) zstd -qdc "$ko" > "$root/modules/$m.ko" ;;
        *) skip "cannot unpack $ko" ;;
    esac
    echo "$m" >> "$root/modules.order"
done
cp "$here/init.sh" "$root/init"
chmod +x "$root/init"
(cd "$root" && find . | "$busybox" cpio -o -H newc 2>/dev/null) > "$work/initramfs.cpio" || skip "cannot pack the initramfs"

# One virtual CPU: a sender and orvix's reader then share it, and a
# loaded host slows both alike, instead of starving the reader while the
# sender runs on (the sequencer's queue for orvix holds only about 54 KB of
# sysex). The cases run amidi niced, as a device is slower than orvix.
#
# The binary and the cases go into the shared folder: the guest has a
# tmpfs of its own on /tmp, which would hide them if they lived there.
share=$work/share
mkdir -p "$share"
cp "$binary" "$share/orvix"
cp "$here"/cases.sh "$here"/hardware.sh "$here"/usb.sh "$here"/make_data.py "$here"/thru_data.py "$here"/lsan.supp "$share/"
cat > "$share/env.sh" <<ENV
ORVIX=/tmp/vmshare/orvix
CASES_DIR=/tmp/vmshare
ENV
# A sanitizer build's options go along into the VM.
for name in ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS LSAN_OPTIONS; do
    [ -n "${!name:-}" ] && printf 'export %s=%q\n' "$name" "${!name}" >> "$share/env.sh"
done
# The --send cases, sourced by cases.sh.
cp "$here"/send.sh "$share/"

# A second UART for the hardware port: bytes written into uart.in reach
# the guest's COM2; what the guest sends there is read at once (so that the
# guest never waits on it) into uart.received, for the cases to look at.
mkfifo "$work/uart.in" "$work/uart.out"
exec 7<>"$work/uart.in" 8<>"$work/uart.out"
cat <&8 >"$share/uart.received" &
uart_drain=$!

start=$(date +%s)
timeout -k 5 "$budget" qemu-system-x86_64 -accel tcg -cpu max -smp 1 -m 1024 -no-reboot -nographic -nodefaults \
    -display none -monitor none \
    -kernel "$kernel" -initrd "$work/initramfs.cpio" \
    -append "console=ttyS0 rdinit=/init panic=-1 quiet" \
    -serial "file:$work/console.log" -serial "pipe:$work/uart" \
    -virtfs "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap" \
    -virtfs "local,path=$share,mount_tag=share,security_model=none" 2>"$work/qemu.err" &
qemu_pid=$!

# The cases ask for bytes on the UART by writing a file into the share.
uart_writer=
(
    while kill -0 "$qemu_pid" 2>/dev/null; do
        if [ -f "$share/uart.request" ]; then
            mv "$share/uart.request" "$share/uart.sending"
            cat "$share/uart.sending" >&7
            mv "$share/uart.sending" "$share/uart.sent"
        fi
        sleep 0.2
    done
) &
uart_writer=$!

wait "$qemu_pid"
status=$?
qemu_pid=
elapsed=$(( $(date +%s) - start ))

if [ "$status" -ne 0 ] && [ "$status" -ne 124 ] && [ "$status" -ne 137 ] && ! grep -q "vm-init" "$work/console.log" 2>/dev/null; then
    skip "QEMU cannot run here (exit $status): $(head -3 "$work/qemu.err")"
fi
if [ -f "$share/cases.log" ]; then
    cat "$share/cases.log"
fi
echo "VM run: ${elapsed}s (qemu exit $status)"
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "FAIL: the VM did not finish within ${budget}s"
    tail -40 "$work/console.log"
    exit 1
fi
if ! grep -q '^ALL CASES RAN$' "$share/cases.log" 2>/dev/null; then
    echo "FAIL: the cases did not run to their end"
    tail -40 "$work/console.log"
    exit 1
fi
if grep -q '^FAIL' "$share/cases.log"; then
    exit 1
fi
exit 0
