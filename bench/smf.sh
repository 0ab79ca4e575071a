#!/usr/bin/env bash
# Replays MIDI files at --rate max headless against midicsv on the same
# files, interleaved (orvix, midicsv, orvix, ...; RUNS each, default 5), and
# prints markdown rows: time, and peak memory against the file's size,
# each "best, median" with the ratio taken pair by pair in the same run.
#   bench/smf.sh [BINARY]          (SIZE=30000000, BIG=60000000 bytes; BIG=0 leaves it out)
# The files are made by bench/make_smf.py (format 0 and format 1 of 8
# tracks, seeded) and kept in SMF_FILES (default /tmp/orvix-smf-bench).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=${1:-"$here/../build-release/orvix"}
runs=${RUNS:-5}
size=${SIZE:-30000000}
big=${BIG:-60000000}
files=${SMF_FILES:-/tmp/orvix-smf-bench}
mkdir -p "$files"
command -v midicsv >/dev/null || { echo "midicsv is not installed" >&2; exit 1; }
gen() { # NAME FORMAT SIZE SEED
    [ -s "$files/$1.mid" ] && return
    python3 "$here/make_smf.py" "$2" "$3" "$files/$1.part" "$4"
    mv "$files/$1.part" "$files/$1.mid"
}
list=()
gen "f0-$size" 0 "$size" 2; list+=("$files/f0-$size.mid")
gen "f1-$size" 1 "$size" 1; list+=("$files/f1-$size.mid")
if [ "$big" != 0 ]; then
    gen "f1-$big" 1 "$big" 3; list+=("$files/f1-$big.mid")
fi
reader=$(dirname "$binary")/orvix_smf_read
python3 - "$binary" "$runs" "$reader" "${list[@]}" <<'PY'
import os, statistics, subprocess, sys, time

binary, runs, reader, files = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]

# Wall time and the high-water mark of the binary itself, read while it
# runs (as bench/run.sh's measure() does).
def measure(cmd):
    start = time.monotonic()
    child = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = 0
    while True:
        try:
            with open(f"/proc/{child.pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        peak = max(peak, int(line.split()[1]))
        except OSError:
            pass
        pid, status, _ = os.wait4(child.pid, os.WNOHANG)
        if pid:
            break
        time.sleep(0.005)
    wall = time.monotonic() - start
    if status != 0:
        sys.exit(f"{' '.join(cmd)}: exit status {status}")
    return wall, peak / 1024

def pair(a, b, unit, digits):
    fmt = lambda xs: f"best {min(xs):.{digits}f}{unit}, median {statistics.median(xs):.{digits}f}{unit}"
    ratios = [x / y for x, y in zip(a, b)]
    return f"{fmt(a)} | {fmt(b)} | best {min(ratios):.2f}, median {statistics.median(ratios):.2f}"

print("| what | orvix | midicsv | ratio |")
print("|---|---|---|---|")
for path in files:
    with open(path, "rb") as f:
        head = f.read(14)
    fmt, tracks = int.from_bytes(head[8:10], "big"), int.from_bytes(head[10:12], "big")
    mb = os.path.getsize(path) / 1e6
    orvix, peer = [], []
    for _ in range(runs):
        orvix.append(measure([binary, "--headless", "--in", "smf:" + path, "--rate", "max"]))
        peer.append(measure(["midicsv", path, "/dev/null"]))
    name = f"smf: format {fmt}, {tracks} tracks, {mb:.0f} MB"
    print(f"| {name}: time | {pair([w for w, _ in orvix], [w for w, _ in peer], ' s', 2)} |")
    print(f"| {name}: peak RSS (at most {2 * mb + 20:.0f} MB) | "
          f"{pair([m for _, m in orvix], [m for _, m in peer], ' MB', 1)} |")
if os.access(reader, os.X_OK):
    for path in files:
        out = subprocess.run([reader, path, str(runs)], capture_output=True, text=True).stdout.strip()
        print(f"| reader alone (no machine), {os.path.basename(path)} | {out} | - | - |")
PY
