#!/usr/bin/env bash
# Times the real binary on a recorded flood: SIZE bytes (default 10 MB) of
# notes under running status, replayed headless at full speed. Prints the
# wall and CPU time, the rate, and the --stats lines.
#   bench/flood.sh [SIZE_BYTES] [BINARY]
set -euo pipefail
size=${1:-10000000}
binary=${2:-"$(dirname "$0")/../build/orvix"}
file=$(mktemp /tmp/orvix-flood.XXXXXX)
trap 'rm -f "$file"' EXIT

python3 "$(dirname "$0")/make_stream.py" flood "$size" "$file"

start=$(date +%s.%N)
stats=$( { /usr/bin/time -f 'cpu: %U user %S system, max rss %M KB' \
          "$binary" --headless --rate max --in "raw:$file" --stats >/dev/null; } 2>&1 )
end=$(date +%s.%N)
bytes=$(stat -c %s "$file")
awk -v s="$start" -v e="$end" -v b="$bytes" \
    'BEGIN { t = e - s; printf "wall: %.2f s for %d bytes (%.0f bytes/s)\n", t, b, b / t }'
echo "$stats"
