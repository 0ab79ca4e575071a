#!/usr/bin/env bash
# Every benchmark of orvix in one table (markdown, on standard output):
#   replay of a 10 MB mixed and a 10 MB notes-only stream (MB/s, lines/s,
#   peak memory), the same with --log -, the latency of a live byte to its
#   line in video memory, idle CPU and CPU under 48 clocks a second, and,
#   where JACK is installed, a JACK flood beside jack_midi_dump.
#   bench/run.sh            build a Release binary in build-release, then run
# Environment: RUNS (best of, default 3), SIZE (stream bytes, default 10 MB),
# IDLE_SECONDS (default 30), QUICK=1 (small streams and short waits).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-release"
if [ "${QUICK:-0}" = 1 ]; then
    : "${RUNS:=1}" "${SIZE:=1000000}" "${IDLE_SECONDS:=3}"
    export ORVIX_BENCH_QUICK=1
fi
runs=${RUNS:-3}
size=${SIZE:-10000000}
idle=${IDLE_SECONDS:-30}

echo "Building a Release binary in $build ..." >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVIX_TESTS=OFF -DORVIX_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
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
# The faster of two "wall cpu rss" lines ($2 when $1 is empty).
faster() {
    if [ -z "$1" ] || awk -v a="${2%% *}" -v b="${1%% *}" 'BEGIN { exit !(a < b) }'; then
        echo "$2"
    else
        echo "$1"
    fi
}
# The best of $runs runs: "wall cpu rss".
best() {
    local best="" line
    for _ in $(seq "$runs"); do
        best=$(faster "$best" "$(measure "$@")")
    done
    echo "$best"
}
row() { printf '| %s | %s | %s |\n' "$1" "$2" "${3:--}"; }

has_log=0
"$binary" --help 2>/dev/null | grep -q -- '--log' && has_log=1

echo "| what | orvix | jack_midi_dump |"
echo "|---|---|---|"
for kind in mixed notes; do
    stream="$work/$kind.raw"
    python3 "$root/bench/make_stream.py" "$kind" "$size" "$stream"
    bytes=$(stat -c %s "$stream")
    label="$(awk -v b="$bytes" 'BEGIN { printf "%.0f", b / 1e6 }') MB $kind stream"
    echo "Replaying $kind ($bytes bytes, best of $runs) ..." >&2
    replay=("$binary" --headless --in "raw:$stream" --rate max)
    if [ "$has_log" = 1 ]; then
        # With and without the log in turns, so that a change in the
        # machine's load meets both alike.
        plain="" logged=""
        for _ in $(seq "$runs"); do
            plain=$(faster "$plain" "$(measure "${replay[@]}")")
            logged=$(faster "$logged" "$(measure "${replay[@]}" --log -)")
        done
        read -r wall _ rss <<<"$plain"
        read -r lwall _ _ <<<"$logged"
    else
        read -r wall _ rss < <(best "${replay[@]}")
    fi
    mbs=$(awk -v b="$bytes" -v w="$wall" 'BEGIN { printf "%.2f", b / w / 1e6 }')
    text="$mbs MB/s, peak $((rss / 1024)) MB"
    if [ "$has_log" = 1 ]; then
        "${replay[@]}" --log "$work/$kind.log" >/dev/null 2>&1
        lines=$(wc -l <"$work/$kind.log")
        text="$text, $(awk -v l="$lines" -v w="$wall" 'BEGIN { printf "%.0f", l / w }') lines/s"
        lmbs=$(awk -v b="$bytes" -v w="$lwall" 'BEGIN { printf "%.2f", b / w / 1e6 }')
        cost=$(awk -v a="$lwall" -v b="$wall" 'BEGIN { printf "%.1f", 100 * (a - b) / b }')
        row "replay, $label" "$text"
        row "replay, $kind, with --log -" "$lmbs MB/s ($cost% slower)"
    else
        row "replay, $label" "$text"
    fi
done

echo "Latency of a live byte ..." >&2
row "latency, live byte to its line in video memory" "$("$build/orvix_latency" 2000 | sed 's/ over.*//')"

echo "Idle CPU over ${idle} s ..." >&2
while IFS= read -r line; do
    what=$(sed 's/ *$//' <<<"${line:0:18}")
    row "CPU, $what (${idle} s)" "${line:19}"
done < <(bash "$root/bench/idle_cpu.sh" "$idle" "$binary")

if [ -f "$root/bench/jack.sh" ]; then
    if command -v jackd >/dev/null && command -v jack_midi_dump >/dev/null; then
        echo "JACK flood and idle beside jack_midi_dump ..." >&2
        bash "$root/bench/jack.sh" "$binary"
    else
        row "JACK" "skipped: jackd or jack_midi_dump not installed"
    fi
fi
