#!/usr/bin/python3
"""Latency of a JACK note-on to its line on a terminal, beside jack_midi_dump.

Starts a JACK server of its own (dummy backend, 48 kHz, 256-frame periods),
orvix on one pseudo-terminal (80x25, TERM=xterm-256color) and
jack_midi_dump on another, and a sender (bench/JackFlood.cpp, mode
"spaced") that plays one note on at a time, 40 to 160 ms apart, so that
each finds a quiet screen. orvix's output is rendered as a terminal would
(pyte); a note's time is from its JACK frame time to the read that puts its
line ("Cn Note On $kk V $64") on the rendered screen, or, for
jack_midi_dump, its line ("... 9n kk 64") on its terminal. Both read in the
same run. Prints markdown rows:
  | JACK note-on to its line on a terminal (80x25 pty, N notes) | orvix | jack_midi_dump | ratio |

  bench/tty_latency.py BINARY [SECONDS] [ROUNDS]     (default 60 s, 1 round)

Needs jackd2 (jackd, jack_midi_dump), g++, pkg-config, libjack-jackd2-dev
and python3-pyte (Debian), run with Debian's python3.
"""

import fcntl
import os
import pty
import re
import select
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

import pyte

HERE = os.path.dirname(os.path.abspath(__file__))
ROWS, COLS = 25, 80


def note_of(n):
    return n % 16, 24 + n // 16 % 96


def spawn_on_pty(argv, env, stderr):
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
    proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=stderr, env=env, start_new_session=True)
    os.close(slave)
    os.set_blocking(master, False)
    return proc, master


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def one_round(binary, sender, seconds, work, env):
    client = f"bench-lat-{os.getpid()}"
    procs = []
    try:
        send = subprocess.Popen([sender, client, "spaced", str(seconds), "--to", "mdump:input", "--receivers", "2",
                                 "--on-signal"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True)
        procs.append(send)
        deadline = time.monotonic() + 20
        while subprocess.run(["jack_lsp"], capture_output=True, text=True, env=env).stdout.find(client + ":out") < 0:
            if time.monotonic() > deadline:
                raise SystemExit("tty_latency.py: the sender did not start")
            time.sleep(0.1)
        term_env = dict(env, TERM="xterm-256color")
        with open(os.path.join(work, "orvix.err"), "wb") as err:
            orvix, orvix_fd = spawn_on_pty([binary, "--in", f"jack:{client}"], term_env, err)
        procs.append(orvix)
        dump, dump_fd = spawn_on_pty(["jack_midi_dump", "mdump"], term_env, subprocess.DEVNULL)
        procs.append(dump)
        screen = pyte.Screen(COLS, ROWS)
        stream = pyte.ByteStream(screen)
        dump_text = ""
        seen_orvix, seen_dump = {}, {}
        next_orvix = next_dump = 0
        sender_out = ""
        os.set_blocking(send.stdout.fileno(), False)
        signalled = False
        settle_until = None
        while True:
            ready, _, _ = select.select([orvix_fd, dump_fd, send.stdout], [], [], 0.5)
            now = time.monotonic()
            for fd in ready:
                if fd is send.stdout:
                    chunk = send.stdout.read()
                    if chunk:
                        sender_out += chunk
                    continue
                try:
                    data = os.read(fd, 65536)
                except (BlockingIOError, OSError):
                    continue
                if fd == orvix_fd:
                    stream.feed(data)
                    shown = "\n".join(screen.display)
                    # Lines come in order: look for the next few unseen.
                    for n in range(next_orvix, next_orvix + 8):
                        ch, key = note_of(n)
                        if n not in seen_orvix and f"C{ch + 1} Note On ${key:02X} V $64" in shown:
                            seen_orvix[n] = now
                    while next_orvix in seen_orvix:
                        next_orvix += 1
                else:
                    dump_text = (dump_text + data.decode("latin-1"))[-4096:]
                    for n in range(next_dump, next_dump + 8):
                        ch, key = note_of(n)
                        if n not in seen_dump and re.search(rf"\b9{ch:x} {key:02x} 64\b", dump_text, re.I):
                            seen_dump[n] = now
                    while next_dump in seen_dump:
                        next_dump += 1
            if not signalled and "connected" in sender_out:
                if settle_until is None:
                    settle_until = now + 2  # orvix's first frames, the clients settled
                elif now >= settle_until:
                    send.send_signal(signal.SIGUSR1)
                    signalled = True
            if send.poll() is not None:
                rest = send.stdout.read()
                if rest:
                    sender_out += rest
                break
            if orvix.poll() is not None:
                raise SystemExit("tty_latency.py: orvix ended: " + open(os.path.join(work, "orvix.err")).read())
        # What is still on its way.
        end = time.monotonic() + 0.5
        while time.monotonic() < end:
            if select.select([orvix_fd], [], [], 0.05)[0]:
                try:
                    stream.feed(os.read(orvix_fd, 65536))
                except OSError:
                    break
        if send.returncode != 0:
            raise SystemExit("tty_latency.py: the sender failed:\n" + sender_out)
        times = {}
        for line in sender_out.splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[0] == "event":
                times[int(parts[1])] = int(parts[2]) / 1e6
        orvix_ms = [(seen_orvix[n] - t) * 1000 for n, t in times.items() if n in seen_orvix]
        dump_ms = [(seen_dump[n] - t) * 1000 for n, t in times.items() if n in seen_dump]
        return len(times), orvix_ms, dump_ms
    finally:
        for p in reversed(procs):
            stop(p)


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    with tempfile.TemporaryDirectory(prefix="orvix-ttylat.") as work:
        sender = os.path.join(work, "flood")
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "jack"], capture_output=True, text=True,
                               check=True).stdout.split()
        subprocess.run(["c++", "-std=c++20", "-O2", "-o", sender, os.path.join(HERE, "JackFlood.cpp"), *flags,
                        "-pthread"], check=True)
        env = dict(os.environ, JACK_DEFAULT_SERVER=f"orvix-ttylat-{os.getpid()}")
        jackd = subprocess.Popen(["jackd", "-n", env["JACK_DEFAULT_SERVER"], "-d", "dummy", "-r", "48000", "-p",
                                  "256"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        try:
            subprocess.run(["jack_wait", "-w", "-t", "20"], capture_output=True, env=env, check=True)
            sent = 0
            orvix_all, dump_all, rows = [], [], []
            for _ in range(rounds):
                n, o, d = one_round(binary, sender, seconds, work, env)
                sent += n
                orvix_all += o
                dump_all += d
            if os.environ.get("TTY_LATENCY_RAW"):
                with open(os.environ["TTY_LATENCY_RAW"], "w") as raw:
                    raw.write(" ".join(f"{v:.2f}" for v in orvix_all) + "\n")
                    raw.write(" ".join(f"{v:.2f}" for v in dump_all) + "\n")
            if not orvix_all or not dump_all:
                raise SystemExit("tty_latency.py: no line was seen")

            def fig(v):
                return f"median {statistics.median(v):.2f} ms, p99 {percentile(v, 99):.2f} ms"
            what = f"JACK note-on to its line on a terminal (80x25 pty, {sent} notes"
            missing = (sent - len(orvix_all), sent - len(dump_all))
            what += f", {missing[0]} / {missing[1]} not seen)" if any(missing) else ")"
            ratio = statistics.median(orvix_all) / statistics.median(dump_all)
            print(f"| {what} | {fig(orvix_all)} | {fig(dump_all)} | {ratio:.1f}x (medians) |")
        finally:
            stop(jackd)


if __name__ == "__main__":
    main()
