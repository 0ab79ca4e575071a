#!/usr/bin/env python3
"""Writes a MIDI byte stream for the benchmarks.

  make_stream.py KIND SIZE PATH

KIND is "mixed" (notes with and without running status, controllers, timing
clock, short system-exclusive dumps), "notes" (note on/off under running
status only) or "flood" (the same in blocks of 1,000 notes each beginning
with its status byte, as bench/flood.sh and bench/log_cost.sh replay). SIZE is the number of bytes, about. The stream is the same
for the same arguments.
"""
import random
import sys


def mixed(rng):
    block = bytearray()
    while len(block) < 4096:
        kind = rng.randrange(10)
        ch = rng.randrange(16)
        if kind < 3:  # a chord under running status
            block += bytes([0x90 | ch])
            for _ in range(rng.randrange(1, 6)):
                block += bytes([rng.randrange(128), rng.randrange(1, 128)])
        elif kind < 5:  # notes, each with its status
            for _ in range(3):
                block += bytes([0x80 | ch, rng.randrange(128), rng.randrange(128)])
        elif kind < 7:  # controllers
            block += bytes([0xB0 | ch, rng.randrange(128), rng.randrange(128)])
        elif kind < 9:  # timing clock
            block += bytes([0xF8] * rng.randrange(1, 7))
        else:  # a short sysex
            block += bytes([0xF0] + [rng.randrange(128) for _ in range(rng.randrange(4, 40))] + [0xF7])
    return bytes(block)


def notes(rng):
    block = bytearray([0x90])
    for i in range(2048):
        block += bytes([0x30 + i % 32, 0 if i % 2 else 0x64])
    return bytes(block)


def flood(rng):
    block = bytearray([0x90])
    for i in range(1000):
        block += bytes([0x30 + i % 32, 0 if i % 2 else 0x64])
    return bytes(block)


def main():
    kind, size, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    make = {"mixed": mixed, "notes": notes, "flood": flood}[kind]
    rng = random.Random(401)
    with open(path, "wb") as out:
        written = 0
        while written < size:
            block = make(rng)
            out.write(block)
            written += len(block)
        out.write(bytes([0xCF, 99]))  # a last line to find on the screen


if __name__ == "__main__":
    main()
