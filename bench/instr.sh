#!/usr/bin/env bash
# Instructions per input byte, counted by callgrind (steady on a shared
# machine, where times are not): a replay at --rate max headless of a
# notes-only and a mixed stream (bench/make_stream.py, INSTR_SIZE bytes,
# default 300,000), as (instructions for the stream - instructions for an
# empty input) / bytes; and an SMF file (bench/make_smf.py, format 1, 8
# tracks, INSTR_SMF_SIZE bytes, default 1,000,000) at --rate max beside
# midicsv on the same file, each as its instructions / the file's bytes.
# Each count is the least of three runs.
# Prints markdown rows | what | orvix | peer | ratio |.
#   bench/instr.sh [BINARY]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=${1:-"$here/../build-release/orvix"}
size=${INSTR_SIZE:-300000}
smfSize=${INSTR_SMF_SIZE:-1000000}
command -v valgrind >/dev/null || { echo "instr.sh: valgrind is not installed" >&2; exit 1; }
work=$(mktemp -d /tmp/orvix-instr.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Instructions of one command, all its threads: the least of three runs
# (how the source's thread and the CPU's meet moves the count a little).
count() {
    local best="" n
    for _ in 1 2 3; do
        valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" </dev/null >/dev/null 2>"$work/cg.err" || true
        n=$(awk '/^(summary|totals):/ { print $2; exit }' "$work/cg.out")
        if [ -z "$best" ] || [ "$n" -lt "$best" ]; then best=$n; fi
    done
    echo "$best"
}
replay() { count "$binary" --headless --timeout 600 --in "raw:$1" --rate max --dump text; }

: >"$work/empty.raw"
empty=$(replay "$work/empty.raw")
for kind in notes mixed; do
    python3 "$here/make_stream.py" "$kind" "$size" "$work/$kind.raw"
    bytes=$(stat -c %s "$work/$kind.raw")
    total=$(replay "$work/$kind.raw")
    echo "| replay at --rate max, $kind stream of $bytes bytes: instructions per byte (callgrind, less an empty input's) | $(( (total - empty) / bytes )) | - | - |"
done
python3 "$here/make_smf.py" 1 "$smfSize" "$work/f1.mid" 1
bytes=$(stat -c %s "$work/f1.mid")
orvix=$(count "$binary" --headless --timeout 600 --in "smf:$work/f1.mid" --rate max --dump text)
if command -v midicsv >/dev/null; then
    peer=$(count midicsv "$work/f1.mid" /dev/null)
    echo "| smf: format 1, 8 tracks, $bytes bytes, at --rate max: instructions per file byte (callgrind; peer: midicsv) | $((orvix / bytes)) | $((peer / bytes)) | $(awk -v a="$orvix" -v b="$peer" 'BEGIN { printf "%.2f", a / b }') |"
else
    echo "| smf: format 1, 8 tracks, $bytes bytes, at --rate max: instructions per file byte (callgrind) | $((orvix / bytes)) | - | - |"
fi
