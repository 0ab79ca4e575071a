#!/bin/busybox sh
# /init of the test VM's initramfs: loads the 9p modules, mounts the host's
# root read-only and the test's folder read-write, and runs the cases in a
# chroot of the host's root. Powers off whatever happens.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
say() { echo "vm-init: $*" > /dev/console; }
for m in $(cat /modules.order); do
    insmod "/modules/$m.ko" || say "insmod $m failed"
done
mkdir -p /newroot
if ! mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144,cache=loose hostroot /newroot; then
    say "cannot mount the host's root"
    poweroff -f
fi
mount -t proc proc /newroot/proc
mount -t sysfs sysfs /newroot/sys
mount -t devtmpfs devtmpfs /newroot/dev
ln -sf /proc/self/fd /newroot/dev/fd
mkdir -p /newroot/dev/shm /newroot/dev/pts
mount -t tmpfs tmpfs /newroot/dev/shm
mount -t devpts devpts /newroot/dev/pts
mount -t tmpfs tmpfs /newroot/tmp
mount -t tmpfs tmpfs /newroot/run
mkdir -p /newroot/tmp/vmshare
if mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 share /newroot/tmp/vmshare; then
    say "running the cases"
    chroot /newroot /bin/bash /tmp/vmshare/cases.sh > /newroot/tmp/vmshare/cases.log 2>&1
    say "cases ended: $?"
    sync
    umount /newroot/tmp/vmshare
else
    say "cannot mount the test's folder"
fi
poweroff -f
