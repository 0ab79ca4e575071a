#!/usr/bin/env bash
# CPU that orvix uses when there is little or nothing to do, in per cent of
# one core over SECONDS (default 10), best and median of RUNS runs (default
# 5; the three cases take turns, so that a change in the machine's load
# meets all of them alike):
#   headless idle      a FIFO held open with nothing written
#   steady clock       48 timing clocks a second written into a FIFO
#   terminal prompt    in a tmux terminal, at the no-interface prompt with
#                      the card's interrupt reaching no handler (skipped
#                      without tmux)
#   bench/idle_cpu.sh [SECONDS] [BINARY] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/stats.sh
. "$here/stats.sh"
seconds=${1:-10}
binary=$(readlink -f "${2:-$here/../build/orvix}")
runs=${3:-5}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "idle_cpu.sh: RUNS: a whole number above 0, please" >&2; exit 2; }
work=$(mktemp -d /tmp/orvix-idle.XXXXXX)
session="orvix-idle-$$"
pids=()
stopAll() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    pids=()
    tmux kill-session -t "$session" 2>/dev/null || true
}
cleanup() {
    stopAll
    rm -rf "$work"
}
trap cleanup EXIT

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# CPU per cent of process $1 over $seconds (a bare number).
measure() {
    local pid=$1 hz before after
    hz=$(getconf CLK_TCK)
    sleep 1 # start-up is not idling
    before=$(ticks "$pid")
    sleep "$seconds"
    after=$(ticks "$pid")
    awk -v a="$after" -v b="$before" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.4f\n", 100 * (a - b) / hz / s }'
}

headless=() clock=() prompt=()
mkfifo "$work/idle"
exec 3<>"$work/idle"
for round in $(seq "$runs"); do
    echo "idle_cpu.sh: run $round of $runs (${seconds} s each)" >&2
    "$binary" --headless --in "raw:$work/idle" >/dev/null 2>&1 &
    pids+=("$!")
    headless+=("$(measure $!)")
    stopAll

    # A FIFO of its own for each run: no clock left over from the run before.
    mkfifo "$work/clock$round"
    exec 4<>"$work/clock$round"
    "$binary" --headless --in "raw:$work/clock$round" >/dev/null 2>&1 &
    orvix=$!
    pids+=("$orvix")
    ( while :; do printf '\370'; sleep 0.0208; done ) >"$work/clock$round" &
    pids+=("$!")
    clock+=("$(measure $orvix)")
    stopAll
    exec 4>&-

    if command -v tmux >/dev/null; then
        tmux new-session -d -s "$session" -x 80 -y 50 "$binary --in hex: --mpu-irq 5; sleep 60"
        pid=""
        for _ in $(seq 50); do
            pid=$(pgrep -f -n "^$binary --in hex: --mpu-irq 5" || true)
            [ -n "$pid" ] && break
            sleep 0.1
        done
        [ -n "$pid" ] || { echo "idle_cpu.sh: orvix did not start in tmux" >&2; exit 1; }
        prompt+=("$(measure "$pid")")
        stopAll
        # Gone before the next run looks for its own.
        for _ in $(seq 50); do [ -e "/proc/$pid" ] || break; sleep 0.1; done
    fi
done

printf '%-18s %s\n' "headless idle" "$(printf '%s\n' "${headless[@]}" | bestMedian low '%.2f%%')"
printf '%-18s %s\n' "steady clock" "$(printf '%s\n' "${clock[@]}" | bestMedian low '%.2f%%')"
if [ "${#prompt[@]}" -gt 0 ]; then
    printf '%-18s %s\n' "terminal prompt" "$(printf '%s\n' "${prompt[@]}" | bestMedian low '%.2f%%')"
fi
