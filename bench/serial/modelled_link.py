#!/usr/bin/python3
"""Runs lrzsz's sx into rx over a modelled serial line.

Bytes cross the line at the baud rate (10 bits a byte) in each direction;
the receiver's replies leave after a turnaround. Prints the seconds from the
sender's first byte to the receiver's last one.
"""
import argparse
import os
import select
import subprocess
import sys
import time


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--baud", type=int, default=19200)
    p.add_argument("--turnaround-ms", type=float, default=2.0)
    p.add_argument("--file", required=True)
    p.add_argument("--out", required=True)
    a = p.parse_args()
    bt = 10.0 / a.baud
    ta = a.turnaround_ms / 1000.0
    # rx takes a plain name only, in its working folder.
    rx = subprocess.Popen(["rx", "-X", "-c", "-b", "-q", os.path.basename(a.out)],
                          cwd=os.path.dirname(os.path.abspath(a.out)), stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
    sx = subprocess.Popen(["sx", "-X", "-k", "-b", "-q", a.file], stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
    # Each direction: [(deliver_at, bytes)], and when its line is next free.
    lanes = {sx.stdout.fileno(): [rx.stdin, [], 0.0, 0.0],
             rx.stdout.fileno(): [sx.stdin, [], 0.0, ta]}
    first = last = None
    open_fds = set(lanes)
    while open_fds or any(l[1] for l in lanes.values()):
        now = time.monotonic()
        due = [l[1][0][0] for l in lanes.values() if l[1]]
        wait = max(0.0, min(due) - now) if due else 0.2
        r, _, _ = select.select(list(open_fds), [], [], wait if open_fds else wait)
        now = time.monotonic()
        for fd in r:
            data = os.read(fd, 65536)
            if not data:
                open_fds.discard(fd)
                continue
            lane = lanes[fd]
            start = max(now + lane[3], lane[2])
            lane[2] = start + len(data) * bt
            lane[1].append((lane[2], data))
            if fd == sx.stdout.fileno() and first is None:
                first = now
        for fd, lane in lanes.items():
            while lane[1] and lane[1][0][0] <= time.monotonic():
                _, data = lane[1].pop(0)
                try:
                    lane[0].write(data)
                except (BrokenPipeError, ValueError):
                    pass
                if fd == rx.stdout.fileno():
                    last = time.monotonic()
        if sx.poll() is not None and rx.poll() is not None and not any(l[1] for l in lanes.values()):
            break
    sx.wait()
    rx.wait()
    if first is None or last is None:
        print("no transfer", file=sys.stderr)
        return 1
    print("%.6f" % (last - first))
    return 0 if sx.returncode == 0 and rx.returncode == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
