#!/usr/bin/env python3
"""Writes a Standard MIDI File for the benchmarks.

  make_smf.py FORMAT SIZE PATH [SEED] [TRACKS] [DIVISION]

FORMAT is 0, 1 or 2; SIZE the file's size in bytes, about. The tracks
(TRACKS, default 8 for formats 1 and 2) hold notes under running status and
with their status, controllers, program changes, pitch bends, short system
exclusive dumps in both forms, text events and, in the first track, tempo
changes. Many events share a tick (chords, controller sweeps). DIVISION is
the header's time division (default 480 ticks a quarter note; 0xE728 is 25
frames a second of 40 ticks). The file is the same for the same arguments.
"""
import random
import struct
import sys


def var(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def track(rng, size, tempo):
    body = bytearray()
    running = None
    if tempo:
        body += b"\x00\xff\x03" + var(5) + b"bench"
    while len(body) < size:
        delta = 0 if rng.random() < 0.55 else rng.choice([1, 2, 5, 12, 24, 96, 200])
        kind = rng.randrange(100)
        ch = rng.randrange(16)
        if tempo and kind < 2:
            body += var(delta) + b"\xff\x51\x03" + struct.pack(">I", rng.randrange(250_000, 1_000_000))[1:]
            running = None if rng.random() < 0.5 else running  # meta events keep running status in practice
            continue
        if kind < 45:  # notes, often under running status
            status = (0x90 if rng.random() < 0.7 else 0x80) | ch
            if running == status and rng.random() < 0.8:
                body += var(delta) + bytes([rng.randrange(128), rng.randrange(128)])
            else:
                body += var(delta) + bytes([status, rng.randrange(128), rng.randrange(128)])
            running = status
        elif kind < 70:
            status = 0xB0 | ch
            if running == status:
                body += var(delta) + bytes([rng.randrange(120), rng.randrange(128)])
            else:
                body += var(delta) + bytes([status, rng.randrange(120), rng.randrange(128)])
            running = status
        elif kind < 78:
            body += var(delta) + bytes([0xC0 | ch, rng.randrange(128)])
            running = 0xC0 | ch
        elif kind < 86:
            body += var(delta) + bytes([0xE0 | ch, rng.randrange(128), rng.randrange(128)])
            running = 0xE0 | ch
        elif kind < 89:
            body += var(delta) + bytes([0xD0 | ch, rng.randrange(128)])
            running = 0xD0 | ch
        elif kind < 93:  # system exclusive, F0 form
            data = bytes(rng.randrange(128) for _ in range(rng.randrange(4, 40))) + b"\xf7"
            body += var(delta) + b"\xf0" + var(len(data)) + data
            running = None
        elif kind < 94:  # F7 form: bytes as they stand
            data = bytes([0xF8]) if rng.random() < 0.5 else b"\xf0\x7e\x7f\x09\x01\xf7"
            body += var(delta) + b"\xf7" + var(len(data)) + data
            running = None
        else:  # a text meta event
            text = b"x" * rng.randrange(1, 12)
            body += var(delta) + b"\xff\x01" + var(len(text)) + text
    body += b"\x00\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + bytes(body)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    fmt, size, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    tracks = int(sys.argv[5]) if len(sys.argv) > 5 else (1 if fmt == 0 else 8)
    division = int(sys.argv[6], 0) if len(sys.argv) > 6 else 480
    if fmt == 0:
        tracks = 1
    rng = random.Random(seed)
    with open(path, "wb") as out:
        out.write(b"MThd" + struct.pack(">IHHH", 6, fmt, tracks, division))
        for t in range(tracks):
            # The first track of format 1 is the conductor's: smaller, with tempo.
            share = size // tracks
            out.write(track(rng, share, tempo=(t == 0)))


if __name__ == "__main__":
    main()
