#!/usr/bin/env bash
# What the panes' history (--history, kept for the frozen view) costs a
# replay at full speed in a terminal: the same recorded stream (KIND of
# bench/make_stream.py, default flood: a pane row for every two bytes, the
# most rows a stream can give) replayed with --rate max in a tmux pane, with
# --history 0 and with the default, RUNS times each in turn (default 9).
# Each run ends at idle with --keys q; its wall time is taken around orvix
# inside the pane. Prints the best and median times and the cost in per
# cent of the rate without a history.
#   bench/history_cost.sh [SIZE_BYTES] [RUNS] [BINARY] [KIND]
set -euo pipefail
size=${1:-3000000}
runs=${2:-9}
binary=${3:-"$(dirname "$0")/../build/orvix"}
kind=${4:-flood}
command -v tmux >/dev/null || { echo "history_cost.sh: tmux is needed" >&2; exit 2; }
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
work=$(mktemp -d /tmp/orvix-historycost.XXXXXX)
server="orvix-historycost-$$"
trap 'tmux -L "$server" kill-server >/dev/null 2>&1; rm -rf "$work"' EXIT

python3 "$(dirname "$0")/make_stream.py" "$kind" "$size" "$work/stream.raw"
bytes=$(stat -c %s "$work/stream.raw")
printf 'set -g default-terminal tmux-256color\nset -g status off\n' >"$work/tmux.conf"
cat >"$work/run.sh" <<EOF
#!/bin/sh
start=\$(date +%s.%N)
"$binary" --in "raw:$work/stream.raw" --rate max --keys q "\$@" 2>"$work/err"
code=\$?
end=\$(date +%s.%N)
echo "\$code \$start \$end" >"$work/time.tmp"
mv "$work/time.tmp" "$work/time"
EOF
chmod +x "$work/run.sh"

# One replay in a new tmux session of 80x51 (the 50-row screen and its
# line); prints its wall time in seconds.
wall() {
    rm -f "$work/time"
    tmux -L "$server" -f "$work/tmux.conf" new-session -d -x 80 -y 51 "$work/run.sh $*"
    while [ ! -s "$work/time" ]; do sleep 0.05; done
    read -r code start end <"$work/time"
    [ "$code" = 0 ] || { echo "history_cost.sh: orvix ended with $code: $(cat "$work/err")" >&2; exit 1; }
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}
none=() kept=()
for _ in $(seq "$runs"); do
    none+=("$(wall --history 0)")
    kept+=("$(wall)")
done
summary() { printf '%s\n' "$@" | sort -n | awk '{ t[NR] = $1 } END { print t[1], t[int((NR + 1) / 2)] }'; }
read -r nb nm <<<"$(summary "${none[@]}")"
read -r kb km <<<"$(summary "${kept[@]}")"
awk -v b="$bytes" -v n="$runs" -v k="$kind" -v nb="$nb" -v nm="$nm" -v kb="$kb" -v km="$km" 'BEGIN {
    printf "terminal replay of %d bytes (%s), %d runs each: best (median)\n", b, k, n
    printf "--history 0:      %.3f s (%.3f)  %.0f bytes/s\n", nb, nm, b / nb
    printf "--history 10000:  %.3f s (%.3f)  %.0f bytes/s  cost %.1f%% (%.1f%%)\n", kb, km, b / kb, (kb - nb) / nb * 100, (km - nm) / nm * 100
}'
