#!/usr/bin/env bash
# A picture of the monitor for the README: a headless run on the demo
# stream (or the --in given), its screen dumped as JSON at idle and drawn
# as SVG in the PC's colours, one text run per colour so that the
# characters (box glyphs among them) keep their cells in any monospace font.
#   tools/screenshot.sh [OUTPUT.svg] [orvix options...]
# Default output: doc/screen.svg; default options: --in demo --display vga.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-"$root/doc/screen.svg"}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- --in demo --display vga
binary=${ORVIX:-"$root/build/orvix"}
if [ ! -x "$binary" ]; then
    echo "screenshot: no orvix at $binary (build it first, or set ORVIX)" >&2
    exit 2
fi

json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$binary" --headless "$@" --dump json --dump-at idle >"$json"
python3 - "$json" "$out" <<'PY'
import json, sys
from xml.sax.saxutils import escape

screen = json.load(open(sys.argv[1], encoding="utf-8"))
# The sixteen colours of a PC colour display.
palette = ["#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
           "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"]
cw, ch, size, pad = 9.6, 19, 16, 8
rows, cols = screen["rows"], screen["cols"]
width, height = cols * cw + 2 * pad, rows * ch + 2 * pad
out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width:g}" height="{height:g}" '
       f'viewBox="0 0 {width:g} {height:g}" font-family="DejaVu Sans Mono, Liberation Mono, Menlo, '
       f'Consolas, monospace" font-size="{size}">',
       f'<rect width="100%" height="100%" fill="{palette[0]}"/>']

def runs(values):
    """(start, length, value) of each stretch of equal values."""
    start = 0
    for i in range(1, len(values) + 1):
        if i == len(values) or values[i] != values[start]:
            yield start, i - start, values[start]
            start = i

for r in range(rows):
    text = screen["text"][r]
    attrs = [int(screen["attr"][r][2 * c:2 * c + 2], 16) for c in range(cols)]
    y = pad + r * ch
    for start, n, bg in runs([(a >> 4) & 7 for a in attrs]):
        if bg:
            out.append(f'<rect x="{pad + start * cw:g}" y="{y}" width="{n * cw:g}" height="{ch}" '
                       f'fill="{palette[bg]}"/>')
    for start, n, fg in runs([a & 15 for a in attrs]):
        chunk = text[start:start + n]
        if not chunk.strip():
            continue
        out.append(f'<text x="{pad + start * cw:g}" y="{y + ch - 5}" fill="{palette[fg]}" '
                   f'textLength="{n * cw:g}" lengthAdjust="spacingAndGlyphs" '
                   f'xml:space="preserve">{escape(chunk)}</text>')
out.append("</svg>")
with open(sys.argv[2], "w", encoding="utf-8") as f:
    f.write("\n".join(out) + "\n")
PY
echo "screenshot: wrote $out" >&2
