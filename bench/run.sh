#!/usr/bin/env bash
# Every benchmark of orvix in one table (markdown, on standard output), four
# columns: | what | orvix | peer | ratio |. Each figure is the best and the
# median of RUNS runs; where a row has a peer, orvix and the peer run in
# turn in the same run and the ratio (orvix / peer) is taken pair by pair,
# then its best and median. Rows without a peer give "-" there.
#   replay of a 10 MB mixed and a 10 MB notes-only stream (MB/s, lines/s,
#   peak memory), the same with --log - and what it costs, the latency of a
#   live byte to its line in video memory, idle CPU and CPU under 48 clocks
#   a second, the time to the first frame on a terminal; beside midicsv the same kind of replay from SMF files, where
#   bench/smf.sh is there; where JACK is installed, JACK beside
#   jack_midi_dump (bench/jack.sh, and bench/tty_latency.py for a note-on's
#   line on a terminal); instructions per byte where valgrind is installed
#   (bench/instr.sh, beside midicsv on an SMF file). The rows of those two scripts are taken
#   as they come, with three columns or four.
#   bench/run.sh            build a Release binary in build-release (trained on
#                           the demo stream: tools/trained-build.sh), then run
# Environment: RUNS (default 5), SIZE (stream bytes, default 10 MB),
# IDLE_SECONDS (default 10), QUICK=1 (small streams, few runs, short waits).
# RUNS, SIZE and ORVIX_BENCH_QUICK are passed on to the scripts it calls.
# Exits 1 when a benchmark failed; its row says so.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/stats.sh
. "$root/bench/stats.sh"
build="$root/build-release"
if [ "${QUICK:-0}" = 1 ]; then
    : "${RUNS:=3}" "${SIZE:=1000000}" "${IDLE_SECONDS:=2}"
    export ORVIX_BENCH_QUICK=1
fi
export RUNS=${RUNS:-5} SIZE=${SIZE:-10000000}
runs=$RUNS
size=$SIZE
idle=${IDLE_SECONDS:-10}
for setting in "RUNS=$runs" "SIZE=$size" "IDLE_SECONDS=$idle"; do
    [[ ${setting#*=} =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: $setting: a whole number above 0, please" >&2; exit 2; }
done
failed=0

echo "Building a Release binary trained on the demo stream in $build ..." >&2
bash "$root/tools/trained-build.sh" "$build" -DORVIX_TESTS=OFF -DORVIX_BENCH=ON >/dev/null
binary="$build/orvix"
work=$(mktemp -d /tmp/orvix-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Runs a command; prints its wall seconds, CPU seconds and peak memory (KB).
measure() {
    python3 - "$@" <<'PY'
import os, subprocess, sys, time
# Peak memory is the binary's high-water mark, read while it runs (the
# rusage of a child also counts the interpreter it was forked from).
def high_water(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0
start = time.monotonic()
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
peak = 0
while True:
    peak = max(peak, high_water(child.pid))
    pid, status, usage = os.wait4(child.pid, os.WNOHANG)
    if pid:
        break
    time.sleep(0.01)
wall = time.monotonic() - start
if os.waitstatus_to_exitcode(status) != 0:
    sys.exit(f"bench: {' '.join(sys.argv[1:])} failed")
print(f"{wall:.4f} {usage.ru_utime + usage.ru_stime:.4f} {peak}")
PY
}
row() { printf '| %s | %s | %s | %s |\n' "$1" "$2" "${3:--}" "${4:--}"; }
# Numbers, one a line, of the arguments.
lines() { printf '%s\n' "$@"; }
# MB/s of BYTES ($1) in each of the wall times that follow, one a line.
megabytesPerSecond() { local n=$1; shift; lines "$@" | awk -v n="$n" '{ printf "%.6f\n", n / $1 / 1e6 }'; }
# "X MB/s" of BYTES ($1) in WALL ($2) seconds, with "(Y lines/s)" of LINES
# ($3) when given.
speed() {
    local text
    text="$(formatNumber '%.2f' "$(awk -v b="$1" -v w="$2" 'BEGIN { print b / w / 1e6 }')") MB/s"
    [ -n "${3:-}" ] && text="$text ($(formatNumber ,d "$(awk -v l="$3" -v w="$2" 'BEGIN { print l / w }')") lines/s)"
    echo "$text"
}

# Passes a benchmark script's table rows on in four columns: a row with
# three (what, orvix, peer) gets "-" for its ratio; its own header and
# separator rows are left out, and anything else goes to standard error. A
# row with a peer names it (PEER) unless it does already.
passRows() {
    awk -F'|' -v peer="$1" '
        function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
        !/^[ \t]*\|/ { print > "/dev/stderr"; next }
        {
            n = 0
            for (i = 2; i <= NF; i++) {
                if (i == NF && trim($i) == "") break
                cell[++n] = trim($i)
            }
            if (cell[1] == "what" || cell[1] ~ /^:?-+:?$/) next
            if (n < 2 || n > 4) { print "bench: a row of " n " columns: " $0 > "/dev/stderr"; print; next }
            for (i = n + 1; i <= 4; i++) cell[i] = "-"
            for (i = 2; i <= 4; i++) if (cell[i] == "") cell[i] = "-"
            if (cell[3] != "-" && index(cell[1], peer) == 0) cell[1] = cell[1] " (peer: " peer ")"
            printf "| %s | %s | %s | %s |\n", cell[1], cell[2], cell[3], cell[4]
        }'
}
# Runs benchmark script $2 with the binary and passes its rows on (peer $1);
# a script that fails gives a row that says so, and the run ends in failure.
subBench() {
    local peer=$1 script=$2 what=$3 status
    set +e
    bash "$script" "$binary" | passRows "$peer"
    status=${PIPESTATUS[0]}
    set -e
    if [ "$status" != 0 ]; then
        row "$what" "failed: bench/$(basename "$script") ended with status $status (its messages above)"
        failed=1
    fi
}

has_log=0
"$binary" --help 2>/dev/null | grep -q -- '--log' && has_log=1

echo "| what | orvix | peer | ratio |"
echo "|---|---|---|---|"
for kind in mixed notes; do
    stream="$work/$kind.raw"
    python3 "$root/bench/make_stream.py" "$kind" "$size" "$stream"
    bytes=$(stat -c %s "$stream")
    label="$(awk -v b="$bytes" 'BEGIN { printf "%.0f", b / 1e6 }') MB $kind stream"
    echo "Replaying $kind ($bytes bytes, $runs runs) ..." >&2
    replay=("$binary" --headless --in "raw:$stream" --rate max)
    # With and without the log in turns, so that a change in the machine's
    # load meets both alike; the cost of the log is taken pair by pair.
    walls=() peaks=() lwalls=() costs=()
    for _ in $(seq "$runs"); do
        plain=$(measure "${replay[@]}")
        read -r wall _ rss <<<"$plain"
        walls+=("$wall") peaks+=("$(awk -v k="$rss" 'BEGIN { print k / 1024 }')")
        if [ "$has_log" = 1 ]; then
            logged=$(measure "${replay[@]}" --log -)
            read -r lwall _ _ <<<"$logged"
            lwalls+=("$lwall")
            costs+=("$(awk -v a="$lwall" -v b="$wall" 'BEGIN { print 100 * (a - b) / b }')")
        fi
    done
    read -r bestWall medianWall < <(lines "${walls[@]}" | bestAndMedian low)
    count=""
    if [ "$has_log" = 1 ]; then
        "${replay[@]}" --log "$work/$kind.log" >/dev/null 2>&1
        count=$(wc -l <"$work/$kind.log")
    fi
    row "replay, $label" "best $(speed "$bytes" "$bestWall" "$count"), median $(speed "$bytes" "$medianWall" "$count")"
    row "replay, $label: peak memory" "$(lines "${peaks[@]}" | bestMedian low '%.1f MB')"
    if [ "$has_log" = 1 ]; then
        row "replay, $kind, with --log -" "$(megabytesPerSecond "$bytes" "${lwalls[@]}" | bestMedian high '%.2f MB/s')"
        row "replay, $kind: slower with --log - than without, pair by pair" "$(lines "${costs[@]}" | bestMedian low '%.1f%%')"
    fi
done

if [ -f "$root/bench/smf.sh" ]; then
    echo "Replay from SMF files beside midicsv ..." >&2
    subBench midicsv "$root/bench/smf.sh" "replay, the same bytes as an SMF file"
fi

if command -v valgrind >/dev/null; then
    echo "Instructions per byte (callgrind) ..." >&2
    subBench midicsv "$root/bench/instr.sh" "instructions per byte"
else
    row "instructions per byte" "skipped: valgrind not installed"
fi

echo "Latency of a live byte ($runs runs) ..." >&2
medians=() p99s=()
for _ in $(seq "$runs"); do
    if ! latency=$("$build/orvix_latency" 2000); then
        failed=1
        break
    fi
    # "median X us, p99 Y us over N messages"
    read -r m p < <(awk '{ print $2, $5 }' <<<"$latency")
    medians+=("$m") p99s+=("$p")
done
what="latency, live byte to its line in video memory"
if [ "${#medians[@]}" = "$runs" ]; then
    row "$what: median of 2,000" "$(lines "${medians[@]}" | bestMedian low '%.1f us')"
    row "$what: 99th percentile of 2,000" "$(lines "${p99s[@]}" | bestMedian low '%.1f us')"
else
    row "$what" "failed: orvix_latency ended in failure (its messages above)"
fi

echo "Idle CPU over ${idle} s ($runs runs) ..." >&2
if idleRows=$(bash "$root/bench/idle_cpu.sh" "$idle" "$binary" "$runs"); then
    while IFS= read -r line; do
        what=${line:0:18}
        what=${what%"${what##*[! ]}"} # the padding
        row "CPU, $what (${idle} s)" "${line:19}"
    done <<<"$idleRows"
else
    row "CPU, idle" "failed: bench/idle_cpu.sh ended in failure (its messages above)"
    failed=1
fi

echo "First frame on a terminal ($runs runs) ..." >&2
if frameRows=$(python3 "$root/bench/first_frame.py" "$binary" "$runs"); then
    printf '%s\n' "$frameRows"
else
    row "terminal, first frame" "failed: bench/first_frame.py ended in failure (its messages above)"
    failed=1
fi

if [ -f "$root/bench/jack.sh" ]; then
    if command -v jackd >/dev/null && command -v jack_midi_dump >/dev/null; then
        echo "JACK beside jack_midi_dump ..." >&2
        subBench jack_midi_dump "$root/bench/jack.sh" "JACK"
        if /usr/bin/python3 -c "import pyte" 2>/dev/null; then
            echo "JACK note-on to its line on a terminal beside jack_midi_dump ..." >&2
            set +e
            /usr/bin/python3 "$root/bench/tty_latency.py" "$binary" "${TTY_LATENCY_SECONDS:-60}" | passRows jack_midi_dump
            [ "${PIPESTATUS[0]}" = 0 ] || { row "JACK note-on to its line on a terminal" "failed: bench/tty_latency.py (its messages above)"; failed=1; }
            set -e
        else
            row "JACK note-on to its line on a terminal" "skipped: python3-pyte not installed"
        fi
    else
        row "JACK" "skipped: jackd or jack_midi_dump not installed"
    fi
fi
exit "$failed"
