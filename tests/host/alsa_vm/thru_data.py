#!/usr/bin/env python3
"""The --thru alsa cases' stream and its check against aseqdump.
  thru_data.py write FILE        the stream: notes (one pair in running
                                 status), a controller, a program change,
                                 a pitch bend, a 16 KB sysex, a last note
  thru_data.py check DUMP        aseqdump's output holds the stream's
                                 messages, in order, the sysex whole
Prints what differs and exits 1 when the check fails."""
import re
import sys

SYSEX = bytes([0xF0, 0x7D]) + bytes((i * 5 + i // 127) % 128 for i in range(16384 - 3)) + bytes([0xF7])

STREAM = (bytes([0x90, 60, 100, 62, 101])  # a note on, another in running status
          + bytes([0xB0, 7, 100])
          + bytes([0xC0, 5])
          + bytes([0xE0, 0x00, 0x50])
          + SYSEX
          + bytes([0x80, 60, 64, 0x80, 62, 65])
          + bytes([0x91, 72, 127]))

EXPECTED = [
    "Note on 0, note 60, velocity 100",
    "Note on 0, note 62, velocity 101",
    "Control change 0, controller 7, value 100",
    "Program change 0, program 5",
    "Pitch bend 0, value 2048",
    "System exclusive " + " ".join(f"{b:02X}" for b in SYSEX),
    "Note off 0, note 60, velocity 64",
    "Note off 0, note 62, velocity 65",
    "Note on 1, note 72, velocity 127",
]


def events(dump):
    """aseqdump's events without the source column, the pieces of a sysex
    joined into one; its header lines and the subscriptions left out."""
    out = []
    piece = False
    for line in dump.splitlines():
        m = re.match(r"^\s*\d+:\d+\s+(.*)$", line)
        if not m:
            piece = False
            continue
        text = " ".join(m.group(1).split())
        if text.startswith(("Port subscribed", "Port unsubscribed")):
            continue
        if text.startswith("System exclusive"):
            data = text[len("System exclusive"):].strip()
            # A piece that does not begin a sysex goes on the one before.
            if piece and not data.startswith("F0"):
                out[-1] += " " + data
            else:
                out.append("System exclusive " + data)
            piece = not data.endswith("F7")
        else:
            out.append(text)
    return out


def main():
    if sys.argv[1] == "write":
        with open(sys.argv[2], "wb") as f:
            f.write(STREAM)
        print(len(STREAM))
        return 0
    with open(sys.argv[2], errors="replace") as f:
        got = events(f.read())
    if got == EXPECTED:
        return 0
    short = [g if len(g) < 120 else g[:80] + f"... ({len(g.split()) - 2} bytes)" for g in got]
    for i, want in enumerate(EXPECTED):
        have = got[i] if i < len(got) else "(nothing)"
        if have != want:
            print(f"event {i}: {short[i] if i < len(got) else have!r} is not {want[:80]!r}")
            break
    print(f"{len(got)} events, {len(EXPECTED)} expected: " + " | ".join(short[:12]))
    return 1


sys.exit(main())
