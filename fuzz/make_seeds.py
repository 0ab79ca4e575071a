#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/.

machine/: a machine header (see MachineFuzz.cpp) and a MIDI stream.
parsers/: command lines, MIDI files, single values and streams for the
trace's names (see ParsersFuzz.cpp).
"""
import os
import struct

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

# --- machine ----------------------------------------------------------------
CARDS = {"mpu401": 0, "vrk": 1, "none": 2}
CPUS = {"386": 0, "286": 1, "186": 2, "8086": 3}
DISPLAYS = ["vga", "ega", "cga", "mda", "hercules", "mcga", "pcjr"]
FAULTS = ["none", "never-ready", "ignore-first-reset", "no-reset-ack", "wrong-ack",
          "late-ack", "bad-version", "no-version", "not-ready-for-uart"]
PACINGS = {"gated": 0, "live": 1, "recorded": 2}
PORTS = [0x330, 0x300, 0x310, 0x320, 0x332, 0x334, 0x3F0, 0xFFFE]
KEYS = ["enter", "esc", "space", "ctrl-c", "ctrl-break", "q", "x", "up", "f1",
        "backspace", "tab", "comma"]


def machine(card="mpu401", cpu="386", display="vga", fault="none", pacing="gated",
            keys=(), port=0x330, irq=2, params="", stream=b""):
    header = bytes([
        CARDS[card] + 3 * CPUS[cpu],
        DISPLAYS.index(display) + 7 * FAULTS.index(fault),
        PACINGS[pacing] + 3 * len(keys),
        PORTS.index(port),
        irq,
        len(params),
    ])
    return header + bytes(KEYS.index(k) for k in keys) + params.encode() + stream


NOTES = bytes.fromhex("903C64803C40903C643E643C00")
CONTROLS = bytes.fromhex("B00140B04001B07B00B07C00B07E00B07F05C505D04048E200407F7F")
SYSTEM = bytes.fromhex("F8FAF8F8FCFBF8F2102030F305F6FEFF")
SYSEX = bytes.fromhex("F0411042124000007F0041F7F0F7F04110903C64")
MIXED = bytes.fromhex("9030F8643140C1F805F0F8417E") + NOTES
machines = {
    "notes": machine(stream=NOTES),
    "controls": machine(display="cga", stream=CONTROLS),
    "system": machine(display="ega", stream=SYSTEM),
    "sysex": machine(display="mda", stream=SYSEX),
    "mixed": machine(display="hercules", stream=MIXED),
    "long-sysex": machine(stream=b"\xf0" + bytes(i % 128 for i in range(600)) + b"\xf7"),
    "flood": machine(display="cga", stream=(b"\x90" + bytes([0x30, 0x64, 0x30, 0x00]) * 400)),
    "vrk": machine(card="vrk", cpu="8086", display="cga", stream=NOTES + SYSTEM),
    "vrk-286": machine(card="vrk", cpu="286", display="mcga", stream=CONTROLS),
    "none-enter": machine(card="none", keys=("enter",), stream=NOTES),
    "none-esc": machine(card="none", display="pcjr", keys=("esc",)),
    "diagnostics": machine(params="/D", stream=NOTES),
    "port-irq": machine(port=0x300, irq=5, params="/D /P300 /I5", stream=NOTES),
    "top-port": machine(port=0xFFFE, params="/PFFFE", stream=NOTES),
    "wrong-irq": machine(irq=9, params="/D /I3", stream=NOTES),
    "live": machine(pacing="live", stream=MIXED),
    "recorded": machine(pacing="recorded", cpu="186", stream=CONTROLS),
    "keys": machine(keys=("space", "up", "f1", "ctrl-c"), stream=NOTES),
    "break": machine(keys=("ctrl-break",), stream=NOTES),
}
for fault in FAULTS[1:]:
    machines["fault-" + fault] = machine(fault=fault, params="/D", keys=("enter",), stream=NOTES)

# --- parsers ------------------------------------------------------------------


def command_line(*words):
    return b"\x00" + b"\x00".join(w.encode() for w in words)


def value(text):
    return b"\x02" + text.encode()


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def track(events):
    body = b"".join(vlq(delta) + data for delta, data in events)
    return b"MTrk" + struct.pack(">I", len(body)) + body


END = b"\xff\x2f\x00"


def smf(fmt, division, tracks):
    return b"\x01" + b"MThd" + struct.pack(">IHHH", 6, fmt, len(tracks), division) + b"".join(tracks)


def trace(hex_bytes):
    return b"\x03" + bytes.fromhex(hex_bytes)


parsers = {
    "cmd-hex": command_line("--headless", "--in", "hex:90 3C 64,80 3C 00", "--dump", "text"),
    "cmd-keys": command_line("--in", "demo", "--keys", "a,esc,enter,space,comma,ctrl-c,ctrl-break,f10,up",
                             "--rate", "wire"),
    "cmd-rate": command_line("--in", "raw:-", "--rate", "31250", "--stats", "--timeout", "2.5"),
    "cmd-machine": command_line("--card", "vrk", "--cpu", "286", "--display", "ega", "--mpu-port", "FFFE",
                                "--mpu-irq", "9", "--mpu-fault", "late-ack", "/D", "/P330"),
    "cmd-serial": command_line("--in", "serial:/dev/ttyUSB0@38400", "--capture", "out.mid", "--force"),
    "cmd-port": command_line("--in", "alsa:USB", "--dump-at", "idle", "--dump", "json"),
    "cmd-jack": command_line("--in", "jack:2", "--", "--not-an-option"),
    "cmd-bad": command_line("--in", "raw:/x\x1b]2;T\x07", "--cpu", "\xc2\x9b"),
    "cmd-help": command_line("--help"),
    "cmd-words": command_line("-l", "--in=demo", "--in", "hex:90", "--hedless", "--log=", "--stats=1", "-p330",
                              "--keys", "-h"),
    "val-hex": value("F0 41,10 f7"),
    "val-serial": value("/dev/ttyS0@115200"),
    "val-port": value("24:0"),
    "val-key": value("ctrl-break"),
    "smf-0": smf(0, 96, [track([(0, b"\xff\x51\x03\x07\xa1\x20"), (0, b"\x90\x3c\x64"), (96, b"\x3c\x00"),
                                (0, b"\xf0\x03\x41\x10\xf7"), (10, b"\xf7\x02\xf8\xfa"), (0, END)])]),
    "smf-1": smf(1, 480, [track([(0, b"\xff\x58\x04\x04\x02\x18\x08"), (0, b"\xff\x51\x03\x0f\x42\x40"), (0, END)]),
                          track([(0, b"\xc0\x05"), (240, b"\xb0\x07\x64"), (240, b"\xe0\x00\x40"), (0, END)]),
                          track([(120, b"\x99\x24\x7f"), (120, b"\x89\x24\x00"), (0, END)])]),
    "smf-2": smf(2, 24, [track([(0, b"\x90\x40\x40"), (24, b"\x80\x40\x40"), (0, END)]),
                         track([(12, b"\xa0\x40\x10"), (0, b"\xd0\x20"), (0, END)])]),
    "smf-smpte": smf(0, 0xE728, [track([(0, b"\x90\x3c\x64"), (40, b"\x80\x3c\x00"), (0, b"\xff\x01\x02hi"),
                                        (0, END)])]),
    "trace-rpn": trace("903C64 B0650064000602 2632 6000 B0637F627F 0605 C005 E00040"),
    "trace-sysex": trace("F07E7F0601F7 F07E1006024300411903000100 00F7 F07F7F0601F7 F07F7F064406012102030400F7"
                         "F00020290201F7 F0431001 F07F7F0101610203 04F7"),
    "trace-mtc": trace("F104F110F123F130F142F150F161F172 F1 F8 06 F2647F F3 05"),
}

for name, files in (("machine", machines), ("parsers", parsers)):
    directory = os.path.join(root, name)
    os.makedirs(directory, exist_ok=True)
    for seed, data in files.items():
        with open(os.path.join(directory, seed), "wb") as out:
            out.write(data)
