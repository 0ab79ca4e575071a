#!/usr/bin/env bash
# What --log costs a replay at full speed: the same recorded flood (SIZE
# bytes, default 3 MB, of notes under running status: one pane row for
# every two bytes) replayed headless with --rate max, without a log and with
# --log to a file in text and in JSON, each RUNS times (default 5); the
# best wall time of each is compared. Prints the rates and the cost in per
# cent of the throughput without a log.
#   bench/log_cost.sh [SIZE_BYTES] [RUNS] [BINARY]
set -euo pipefail
size=${1:-3000000}
runs=${2:-5}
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
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

# The three kinds take turns, so that a change in the machine's load meets
# all of them alike.
plain="" text="" json=""
for _ in $(seq "$runs"); do
    plain=$(min "$(wall)" "$plain")
    text=$(min "$(wall --log "$work/log")" "$text")
    rows=$(wc -l <"$work/log")
    json=$(min "$(wall --log "$work/log" --log-format json)" "$json")
done
awk -v b="$bytes" -v r="$rows" -v p="$plain" -v t="$text" -v j="$json" 'BEGIN {
    printf "replay of %d bytes, %d rows logged, best of runs\n", b, r
    printf "no log:      %.3f s  %.0f bytes/s\n", p, b / p
    printf "--log text:  %.3f s  %.0f bytes/s  cost %.1f%%\n", t, b / t, (t - p) / p * 100
    printf "--log json:  %.3f s  %.0f bytes/s  cost %.1f%%\n", j, b / j, (j - p) / p * 100
}'
