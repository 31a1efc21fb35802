#!/usr/bin/python3
"""Stand-in for the external map tool and logic IDE.

Reads the settings file named by its last argument, checks the input file
it names, writes the output file and ends with the exit code the caller
chose. Used by the tests only.
"""
import argparse
import os
import subprocess
import sys
import time


def read_settings(path):
    values = {}
    with open(path, "rb") as f:
        for raw in f.read().split(b"\r\n"):
            line = raw.decode("utf-8", "replace")
            if "=" in line:
                key, value = line.split("=", 1)
                values[key.strip()] = value.strip()
    return values


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--kind", choices=["map", "logic"], required=True)
    p.add_argument("--exit", type=int, default=0)
    p.add_argument("--no-output", action="store_true")
    p.add_argument("--sleep", type=float, default=0.0)
    p.add_argument("--hang", action="store_true")
    p.add_argument("--child", action="store_true",
                   help="start a helper of its own (sleep 300) and trace its PID")
    p.add_argument("--child-leaves", choices=["session", "group"], default=None,
                   help="the helper leaves the tool's process group: a session or a group of its own")
    p.add_argument("--trace", default="")
    p.add_argument("settings")
    a = p.parse_args()

    child = None
    if a.child:
        child = subprocess.Popen(["sleep", "300"], start_new_session=a.child_leaves == "session",
                                 process_group=0 if a.child_leaves == "group" else None)
    if a.trace:
        with open(a.trace, "a", encoding="utf-8") as t:
            t.write("ARGS %r\n" % (sys.argv[1:],))
            if child:
                t.write("CHILD %d\n" % child.pid)
            t.write("PID %d\n" % os.getpid())
    if a.hang:
        while True:
            time.sleep(1)
    if a.sleep:
        time.sleep(a.sleep)
    try:
        settings = read_settings(a.settings)
    except OSError:
        return -4 if a.kind == "logic" else 2
    source = settings.get("InputFile", "")
    if not os.path.isfile(source):
        return -6 if a.kind == "logic" else 3
    if a.exit == 0 and not a.no_output:
        with open(source, "rb") as f:
            body = f.read()
        header = "%s firmware %s\n" % (a.kind.upper(), settings.get("Firmware", ""))
        with open(settings["OutputFile"], "wb") as out:
            out.write(header.encode() + body)
    return a.exit


if __name__ == "__main__":
    sys.exit(main())
