#!/usr/bin/env bash
# What the filter and the message trace cost a replay at full speed: the
# recorded flood of bench/log_cost.sh (SIZE bytes, default 3 MB, of notes
# under running status) replayed headless with --rate max without either,
# with a filter that passes every byte (--ignore sysex: the whole stage,
# nothing left out), and with --trace to a file in text and in JSON, each
# RUNS times (default 15); the best wall time of each is compared.
#   bench/filter_cost.sh [SIZE_BYTES] [RUNS] [BINARY]
set -euo pipefail
size=${1:-3000000}
runs=${2:-15}
binary=${3:-"$(dirname "$0")/../build/orvix"}
work=$(mktemp -d /tmp/orvix-filtercost.XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 "$(dirname "$0")/make_stream.py" flood "$size" "$work/flood.raw"
bytes=$(stat -c %s "$work/flood.raw")

wall() {
    local start end
    rm -f "$work/trace"
    start=$(date +%s.%N)
    "$binary" --headless --rate max --in "raw:$work/flood.raw" "$@" >/dev/null
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}
# The kinds take turns, so that a change in the machine's load meets all of
# them alike; the best run of each is compared, the median shown.
plain=() filter=() text=() json=()
for _ in $(seq "$runs"); do
    plain+=("$(wall)")
    filter+=("$(wall --ignore sysex)")
    text+=("$(wall --trace "$work/trace")")
    lines=$(wc -l <"$work/trace")
    json+=("$(wall --trace "$work/trace" --trace-format json)")
done
summary() { printf '%s\n' "$@" | sort -n | awk '{ t[NR] = $1 } END { print t[1], t[int((NR + 1) / 2)] }'; }
read -r pb pm <<<"$(summary "${plain[@]}")"
read -r fb fm <<<"$(summary "${filter[@]}")"
read -r tb tm <<<"$(summary "${text[@]}")"
read -r jb jm <<<"$(summary "${json[@]}")"
awk -v b="$bytes" -v l="$lines" -v n="$runs" -v pb="$pb" -v pm="$pm" -v fb="$fb" -v fm="$fm" \
    -v tb="$tb" -v tm="$tm" -v jb="$jb" -v jm="$jm" 'BEGIN {
    printf "replay of %d bytes, %d messages traced, %d runs each: best (median)\n", b, l, n
    printf "plain:          %.3f s (%.3f)  %.0f bytes/s\n", pb, pm, b / pb
    printf "--ignore sysex: %.3f s (%.3f)  %.0f bytes/s  cost %.1f%% (%.1f%%)\n", fb, fm, b / fb, (fb - pb) / pb * 100, (fm - pm) / pm * 100
    printf "--trace text:   %.3f s (%.3f)  %.0f bytes/s  cost %.1f%% (%.1f%%)\n", tb, tm, b / tb, (tb - pb) / pb * 100, (tm - pm) / pm * 100
    printf "--trace json:   %.3f s (%.3f)  %.0f bytes/s  cost %.1f%% (%.1f%%)\n", jb, jm, b / jb, (jb - pb) / pb * 100, (jm - pm) / pm * 100
}'
