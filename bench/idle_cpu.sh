#!/usr/bin/env bash
# CPU that orvix uses when there is little or nothing to do, in per cent of
# one core over SECONDS (default 10):
#   headless idle      a FIFO held open with nothing written
#   steady clock       48 timing clocks a second written into a FIFO
#   terminal prompt    in a tmux terminal, at the no-interface prompt with
#                      the card's interrupt reaching no handler (skipped
#                      without tmux)
#   bench/idle_cpu.sh [SECONDS] [BINARY]
set -euo pipefail
seconds=${1:-10}
binary=$(readlink -f "${2:-"$(dirname "$0")/../build/orvix"}")
work=$(mktemp -d /tmp/orvix-idle.XXXXXX)
session="orvix-idle-$$"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    tmux kill-session -t "$session" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# CPU per cent of process $1 over $seconds.
measure() {
    local pid=$1 hz before after
    hz=$(getconf CLK_TCK)
    sleep 1 # start-up is not idling
    before=$(ticks "$pid")
    sleep "$seconds"
    after=$(ticks "$pid")
    awk -v a="$after" -v b="$before" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.2f%%", 100 * (a - b) / hz / s }'
}

mkfifo "$work/idle" "$work/clock"
exec 3<>"$work/idle"
"$binary" --headless --in "raw:$work/idle" >/dev/null 2>&1 &
pids+=($!)
printf '%-18s %s\n' "headless idle" "$(measure $!)"
kill "${pids[-1]}"

exec 4<>"$work/clock"
"$binary" --headless --in "raw:$work/clock" >/dev/null 2>&1 &
orvix=$!
pids+=($orvix)
( while :; do printf '\370'; sleep 0.0208; done ) >"$work/clock" &
pids+=($!)
printf '%-18s %s\n' "steady clock" "$(measure $orvix)"
kill "${pids[@]}" 2>/dev/null || true
pids=()

if command -v tmux >/dev/null; then
    tmux new-session -d -s "$session" -x 80 -y 50 "$binary --in hex: --mpu-irq 5; sleep 60"
    pid=""
    for _ in $(seq 50); do
        pid=$(pgrep -f -n "^$binary --in hex: --mpu-irq 5" || true)
        [ -n "$pid" ] && break
        sleep 0.1
    done
    printf '%-18s %s\n' "terminal prompt" "$(measure "$pid")"
fi
