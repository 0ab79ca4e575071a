#!/usr/bin/env bash
# Plays a fixed set of MIDI files through the binary headless (formats 0, 1
# and 2, many tracks, SMPTE time, tempo changes, a file cut short inside its
# last track, damaged files, a FIFO, one file in real time) and writes each
# run's JSON dump, --stats lines, exit code and, where asked, its --log,
# --trace and --capture (.mid and raw) into DIR, one file a run. A change to
# the smf: source must leave every file as it was:
#   bench/smf_screens.sh DIR_BEFORE OLD_BINARY; bench/smf_screens.sh DIR_AFTER; diff -r DIR_BEFORE DIR_AFTER
# BIG=0 leaves out the two files of 30 MB.
set -euo pipefail
out=${1:?usage: bench/smf_screens.sh DIR [BINARY]}
binary=${2:-"$(dirname "$0")/../build/orvix"}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
work=$(mktemp -d /tmp/orvix-smf-screens.XXXXXX)
trap 'rm -rf "$work"' EXIT
files=${SMF_FILES:-/tmp/orvix-smf-files}
mkdir -p "$files"
gen() { # NAME FORMAT SIZE SEED [TRACKS] [DIVISION]
    local name=$1 fmt=$2 size=$3; shift 3
    [ -s "$files/$name.mid" ] && return
    python3 "$here/make_smf.py" "$fmt" "$size" "$files/$name.part" "$@"
    mv "$files/$name.part" "$files/$name.mid"
}
gen f0 0 1000000 11
gen f1 1 1000000 12
gen f2 2 300000 13 3
gen many 1 600000 14 60
gen smpte 1 300000 15 4 0xE728
gen tiny 1 3000 16 3
if [ "${BIG:-1}" = 1 ]; then
    gen big0 0 30000000 2
    gen big1 1 30000000 1
fi
# Cut short: inside an event of the last track, inside its chunk header,
# and a last track whose end-of-track is missing.
head -c $(($(stat -c %s "$files/f1.mid") - 5555)) "$files/f1.mid" >"$work/cut.mid"
python3 - "$files/tiny.mid" "$work" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
out = sys.argv[2]
# Where the chunks stand.
pos, chunks = 14, []
while pos < len(data):
    length = struct.unpack(">I", data[pos + 4:pos + 8])[0]
    chunks.append((pos, length))
    pos += 8 + length
last = chunks[-1][0]
open(out + "/cuthead.mid", "wb").write(data[:last + 5])
open(out + "/noend.mid", "wb").write(data[:-4])                  # no end-of-track, chunk says more
open(out + "/badstatus.mid", "wb").write(data[:chunks[0][0] + 8] + b"\x00\xf4" + data[chunks[0][0] + 10:])
open(out + "/shorttrack.mid", "wb").write(data[:chunks[0][0]] + data[chunks[0][0]:chunks[0][0] + 4]
     + struct.pack(">I", chunks[0][1] - 3) + data[chunks[0][0] + 8:])   # first track's chunk ends mid-event
open(out + "/runpast.mid", "wb").write(data[:chunks[1][0] + 4] + struct.pack(">I", 10**8) + data[chunks[1][0] + 8:])
open(out + "/notmidi.mid", "wb").write(b"RIFF" + data[4:])
open(out + "/fewer.mid", "wb").write(data[:10] + struct.pack(">H", 9) + data[12:])
PY
run() { # NAME ARGS...
    local name=$1; shift
    local code=0
    "$binary" --headless --timeout 120 --dump json --stats "$@" >"$work/out" 2>"$work/err" </dev/null || code=$?
    { cat "$work/out"; echo; cat "$work/err"; echo "exit: $code"; } >"$out/$name"
}
# With every output: the log, the trace and both captures, moved beside the dump.
full() { # NAME ARGS...
    local name=$1; shift
    rm -f "$work/cap.mid" "$work/cap.raw" "$work/log" "$work/trace"
    run "$name" "$@" --log "$work/log" --trace "$work/trace" --capture "$work/cap.mid"
    local f
    for f in log trace cap.mid; do [ ! -e "$work/$f" ] || mv "$work/$f" "$out/$name.$f"; done
    run "$name-raw" "$@" --capture "$work/cap.raw"
    [ ! -e "$work/cap.raw" ] || mv "$work/cap.raw" "$out/$name.cap.raw"
}
for f in f0 f1 f2 many smpte tiny; do
    full "$f" --in "smf:$files/$f.mid" --rate max
done
for f in cut cuthead noend; do
    full "$f" --in "smf:$work/$f.mid" --rate max
done
for f in badstatus shorttrack runpast notmidi fewer; do
    run "$f" --in "smf:$work/$f.mid" --rate max
    sed -i "s|$work|DIR|g" "$out/$f"
done
for f in cut cuthead noend; do sed -i "s|$work|DIR|g" "$out/$f" "$out/$f-raw"; done
run missing --in "smf:$work/none.mid"
sed -i "s|$work|DIR|g" "$out/missing"
full tiny-realtime --in "smf:$files/tiny.mid"
full f1-vrk --card vrk --display cga --in "smf:$files/f1.mid" --rate max
# A FIFO cannot be read by position: it is read in whole first.
mkfifo "$work/fifo"
cat "$files/f1.mid" >"$work/fifo" &
run fifo --in "smf:$work/fifo" --rate max
wait
if [ "${BIG:-1}" = 1 ]; then
    run big0 --in "smf:$files/big0.mid" --rate max
    run big1 --in "smf:$files/big1.mid" --rate max
fi
echo "$(ls "$out" | wc -l) files in $out"
