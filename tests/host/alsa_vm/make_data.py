#!/usr/bin/env python3
"""Writes the VM cases' streams into DIR: sysex files of 1 KB to 1 MB for
amidi, and Standard MIDI Files for aplaymidi: a song (with running
status), and a MIDI clock at 120 BPM with a note at 1 s."""
import struct
import sys

out = sys.argv[1]

for name, size in (("1k", 1024), ("16k", 16384), ("64k", 65536), ("1m", 1 << 20)):
    body = bytes((i * 7 + i // 127) % 128 for i in range(size - 3))
    with open(f"{out}/sysex_{name}.syx", "wb") as f:
        f.write(bytes([0xF0, 0x7D]) + body + bytes([0xF7]))


def vlq(n):
    b = [n & 0x7F]
    n >>= 7
    while n:
        b.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(b)


track = bytearray()
track += vlq(0) + bytes([0xFF, 0x51, 3]) + (200000).to_bytes(3, "big")  # a fast tempo
track += vlq(0) + bytes([0xC0, 5])
track += vlq(0) + bytes([0xB0, 7, 100])
for i, note in enumerate(range(60, 72)):
    # Note on, then running status for the next note's on and this one's off.
    track += vlq(10) + bytes([0x90, note, 64 + i])
    track += vlq(5) + bytes([note + 12, 70])
    track += vlq(5) + bytes([note, 0]) + vlq(0) + bytes([note + 12, 0])
track += vlq(10) + bytes([0xE1, 0x00, 0x50])
track += vlq(10) + bytes([0xF0, 5, 0x7E, 0x7F, 0x06, 0x01, 0xF7])
track += vlq(10) + bytes([0xB2, 64, 127]) + vlq(10) + bytes([64, 0])
track += vlq(10) + bytes([0xFF, 0x2F, 0])
with open(f"{out}/song.mid", "wb") as f:
    f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96))
    f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


# A MIDI clock at 120 BPM for 4 s (at 96 ticks a quarter, a clock every 4
# ticks; each F8h as an F7h escape, which aplaymidi sends as it stands), and
# a note on at 1 s, off at 2 s.
track = bytearray()
track += vlq(0) + bytes([0xFF, 0x51, 3]) + (500000).to_bytes(3, "big")
events = [(tick, bytes([0xF7, 1, 0xF8])) for tick in range(0, 4 * 192, 4)]
events += [(192, bytes([0x90, 0x45, 0x64])), (384, bytes([0x80, 0x45, 0x00]))]
now = 0
for tick, data in sorted(events, key=lambda e: e[0]):
    track += vlq(tick - now) + data
    now = tick
track += vlq(0) + bytes([0xFF, 0x2F, 0])
with open(f"{out}/clock.mid", "wb") as f:
    f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96))
    f.write(b"MTrk" + struct.pack(">I", len(track)) + track)
