#!/usr/bin/env bash
# Runs the binary headless over a fixed set of streams, display adapters,
# cards, faults and parameters and writes each run's JSON dump, --stats
# lines and exit code into DIR, one file a run. A change for speed must
# leave every file as it was:
#   bench/screens.sh DIR_BEFORE OLD_BINARY; bench/screens.sh DIR_AFTER; diff -r DIR_BEFORE DIR_AFTER
set -euo pipefail
out=${1:?usage: bench/screens.sh DIR [BINARY]}
binary=${2:-"$(dirname "$0")/../build/orvix"}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
work=$(mktemp -d /tmp/orvix-screens.XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 "$here/make_stream.py" mixed 300000 "$work/mixed.raw"
python3 "$here/make_stream.py" notes 300000 "$work/notes.raw"
# Short streams: every kind of line, running status, sysex cut short, data
# before any status, overrun of the panes.
hexes=(
    "903C643E64803C00B00764C00AD040E20040F8F8FAFCFBFE"
    "F0010203040506070809F7F243F3059F6F8F0FF"
    "3C64903C64F8403C00F04100F990B07F"
    "F0$(printf '55%.0s' $(seq 300))F7C5059F"
    "B00602F1219F7F01903CF1F81F3E40F1F6"
)
run() {
    local name=$1; shift
    local code=0
    "$binary" --headless --timeout 60 --dump json --stats "$@" >"$work/out" 2>"$work/err" </dev/null || code=$?
    { cat "$work/out"; echo; cat "$work/err"; echo "exit: $code"; } >"$out/$name"
}
for display in vga ega cga mda hercules mcga pcjr; do
    run "mixed-$display" --display "$display" --in "raw:$work/mixed.raw" --rate max
    run "notes-$display" --display "$display" --in "raw:$work/notes.raw" --rate max
done
run demo --display vga --in demo --rate max
i=0
for h in "${hexes[@]}"; do
    for card in mpu401 vrk; do
        run "hex$i-$card" --display cga --card "$card" --in "hex:$h" --dump-at idle
        run "hex$i-$card-d" --display vga --card "$card" --in "hex:$h" /D
    done
    i=$((i + 1))
done
for fault in never-ready ignore-first-reset no-reset-ack wrong-ack late-ack bad-version no-version not-ready-for-uart; do
    run "fault-$fault" --display cga --mpu-fault "$fault" --in hex:903C64F8 /D --keys enter
done
for cpu in 8086 186 286 386; do
    run "cpu-$cpu" --display ega --cpu "$cpu" --in "hex:${hexes[0]}" /D --keys enter
done
run none --card none --in hex:90 --keys enter
run irq5 --mpu-irq 5 --in hex:F8 --keys enter
run port --in hex:90 /P300 /I5 /D --keys enter
run break --in "raw:$work/notes.raw" --rate max --keys ctrl-break --dump-at idle
echo "$(ls "$out" | wc -l) runs in $out"
