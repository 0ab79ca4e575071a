#!/usr/bin/env bash
# tools/screenshot.sh draws a headless run's screen as SVG: the file parses
# as XML, has the screen's size, and holds the screen's text and colours.
# Usage: screenshot_test.sh PATH-TO-ORVIX. Exit code 77 (skipped) without python3.
set -u
orvix=${1:?usage: screenshot_test.sh PATH-TO-ORVIX}
command -v python3 >/dev/null 2>&1 || { echo "SKIP: python3 is not installed"; exit 77; }
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ORVIX=$orvix bash "$root/tools/screenshot.sh" "$work/s.svg" --in hex:903C64 --display cga || { echo "FAIL: the tool failed"; exit 1; }
python3 - "$work/s.svg" <<'PY' || exit 1
import sys, xml.etree.ElementTree as ET
svg = ET.parse(sys.argv[1]).getroot()
ns = "{http://www.w3.org/2000/svg}"
texts = "".join(t.text or "" for t in svg.iter(ns + "text"))
fills = {e.get("fill") for e in svg.iter() if e.get("fill")}
problems = []
if float(svg.get("height")) != 25 * 19 + 16:
    problems.append(f"height {svg.get('height')} for 25 rows")
if "Note On $3C V $64" not in texts:
    problems.append("no note row in the text")
if not {"#000000", "#aa5500"} <= fills:
    problems.append(f"colours {sorted(fills)}")
if problems:
    print("FAIL:", "; ".join(problems))
    sys.exit(1)
print("ok: SVG of a 25-row screen with its text and colours")
PY
