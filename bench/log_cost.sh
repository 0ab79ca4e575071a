#!/usr/bin/env bash
# What --log costs a replay at full speed: the same recorded flood (SIZE
# bytes, default 3 MB, of notes under running status: one pane row for
# every two bytes) replayed headless with --rate max, without a log and with
# --log to a file in text and in JSON, each RUNS times (default 15); the
# best wall time of each is compared. Prints the rates and the cost in per
# cent of the throughput without a log.
#   bench/log_cost.sh [SIZE_BYTES] [RUNS] [BINARY]
set -euo pipefail
size=${1:-3000000}
runs=${2:-15}
binary=${3:-"$(dirname "$0")/../build/orvix"}
work=$(mktemp -d /tmp/orvix-logcost.XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 "$(dirname "$0")/make_stream.py" flood "$size" "$work/flood.raw"
bytes=$(stat -c %s "$work/flood.raw")

# One replay; prints its wall time in seconds. The log of the run before is
# removed first: emptying it is no part of the cost of writing one.
wall() {
    local start end
    rm -f "$work/log"
    start=$(date +%s.%N)
    "$binary" --headless --rate max --in "raw:$work/flood.raw" "$@" >/dev/null
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}
# The three kinds take turns, so that a change in the machine's load meets
# all of them alike. A shared machine slows single runs by far more than the
# log costs: the best run of each kind is compared, and the median shown.
plain=() text=() json=()
for _ in $(seq "$runs"); do
    plain+=("$(wall)")
    text+=("$(wall --log "$work/log")")
    rows=$(wc -l <"$work/log")
    json+=("$(wall --log "$work/log" --log-format json)")
done
# "best median" of the times given.
summary() { printf '%s\n' "$@" | sort -n | awk '{ t[NR] = $1 } END { print t[1], t[int((NR + 1) / 2)] }'; }
read -r pb pm <<<"$(summary "${plain[@]}")"
read -r tb tm <<<"$(summary "${text[@]}")"
read -r jb jm <<<"$(summary "${json[@]}")"
awk -v b="$bytes" -v r="$rows" -v n="$runs" -v pb="$pb" -v pm="$pm" -v tb="$tb" -v tm="$tm" -v jb="$jb" -v jm="$jm" 'BEGIN {
    printf "replay of %d bytes, %d rows logged, %d runs each: best (median)\n", b, r, n
    printf "no log:      %.3f s (%.3f)  %.0f bytes/s\n", pb, pm, b / pb
    printf "--log text:  %.3f s (%.3f)  %.0f bytes/s  cost %.1f%% (%.1f%%)\n", tb, tm, b / tb, (tb - pb) / pb * 100, (tm - pm) / pm * 100
    printf "--log json:  %.3f s (%.3f)  %.0f bytes/s  cost %.1f%% (%.1f%%)\n", jb, jm, b / jb, (jb - pb) / pb * 100, (jm - pm) / pm * 100
}'
