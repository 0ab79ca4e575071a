#!/usr/bin/env python3
"""Time from start to the first frame with content on a terminal.

Runs orvix on a pseudo-terminal of 80x25 (TERM=xterm-256color) RUNS times
and reads what it writes: the first write at all (curses clearing the
screen) and the first with a visible character outside escape sequences.
Prints two markdown rows, times from the fork:
  | terminal 80x25: first output | best X ms, median Y ms | - | - |
  | terminal 80x25: first frame with content | best X ms, median Y ms | - | - |

  bench/first_frame.py BINARY [RUNS] [-- ORVIX-ARGS...]   (default: --in demo)
"""

import os
import pty
import re
import select
import signal
import statistics
import struct
import sys
import termios
import fcntl
import time

# CSI, OSC (ended by BEL or ST), two-byte escapes, and C0 controls.
ESCAPES = re.compile(rb"\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(\x07|\x1b\\)|\x1b[()][0-9A-Za-z]|\x1b.|[\x00-\x20\x7f]")


def run_once(argv):
    start = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm-256color"
        os.execv(argv[0], argv)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    first = content = None
    seen = b""
    deadline = start + 10
    try:
        while content is None and time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.5)
            if not ready:
                continue
            try:
                data = os.read(fd, 65536)
            except OSError:
                break
            if not data:
                break
            now = time.monotonic()
            if first is None:
                first = now
            # An escape sequence may be cut between two reads: look at all.
            seen += data
            if ESCAPES.sub(b"", seen):
                content = now
    finally:
        os.kill(pid, signal.SIGTERM)
        # Drain so that the child is never blocked on a full terminal.
        end = time.monotonic() + 5
        while time.monotonic() < end:
            done, _ = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            if select.select([fd], [], [], 0.05)[0]:
                try:
                    os.read(fd, 65536)
                except OSError:
                    pass
        else:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        os.close(fd)
    if content is None:
        raise SystemExit("first_frame.py: no frame with content within 10 s")
    return (first - start) * 1000, (content - start) * 1000


def main():
    args = sys.argv[1:]
    extra = ["--in", "demo"]
    if "--" in args:
        extra = args[args.index("--") + 1:]
        args = args[: args.index("--")]
    if not args:
        raise SystemExit(__doc__)
    binary = os.path.abspath(args[0])
    runs = int(args[1]) if len(args) > 1 else 20
    firsts, contents = [], []
    for _ in range(runs):
        first, content = run_once([binary] + extra)
        firsts.append(first)
        contents.append(content)
    for what, values in (("first output", firsts), ("first frame with content", contents)):
        print(f"| terminal 80x25: {what} | best {min(values):.1f} ms, median {statistics.median(values):.1f} ms | - | - |")


if __name__ == "__main__":
    main()
