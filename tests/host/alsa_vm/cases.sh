#!/bin/bash
# The ALSA cases, run as root inside the test VM (see run_vm.sh).
set -u
. /tmp/vmshare/env.sh
export PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp
echo "kernel $(uname -r)"
ls /dev/snd 2>&1
"$ORVIX" --list; echo "rc $?"
modprobe snd-seq-dummy ports=2; modprobe snd-virmidi
ls /dev/snd
"$ORVIX" --list; echo "rc $?"
aconnect -l
echo "ALL CASES RAN"
