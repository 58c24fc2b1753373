#!/usr/bin/python3
"""A stand-in for QIV_PC_RUNNER that plays a script of output and exits.

The script is JSON in the environment variable FAKE_RUNNER_SCRIPT: a list of steps,
each an object with one key:
  {"line": "text"}        one stamped line ended by LF
  {"raw": "text"}         the text as it is (its own line ends: "\\r\\n", "\\r" ...)
  {"hex": "e4b8ad0aff"}   bytes as they are (ill-formed UTF-8 too)
  {"end_block": ["USER_STOP", 130]}  the runner's end block
  {"flood": 10485760}     that many bytes of output, in lines of 100
  {"sleep": 0.5}          a pause in seconds
  {"pid_file": "path"}    writes its process id there
  {"exit": 0}             ends with that status (no step: it lives until killed)
The process id file of FAKE_RUNNER_PID_FILE, when set, is written first.
"""
import json
import os
import sys
import time


def out(data):
    view = memoryview(data)
    while view:
        n = os.write(1, view)
        view = view[n:]


def stamp():
    return time.strftime("[%Y-%m-%d %H:%M:%S] ", time.localtime())


def main():
    pid_file = os.environ.get("FAKE_RUNNER_PID_FILE")
    if pid_file:
        with open(pid_file, "w") as f:
            f.write(str(os.getpid()))
    for step in json.loads(os.environ.get("FAKE_RUNNER_SCRIPT", "[]")):
        (kind, value), = step.items()
        if kind == "line":
            out((stamp() + value + "\n").encode())
        elif kind == "raw":
            out(value.encode())
        elif kind == "hex":
            out(bytes.fromhex(value))
        elif kind == "end_block":
            reason, code = value
            out((stamp() + "[Runner结束]\n" + stamp() + "reason=" + reason + "\n" + stamp() + "exit_code=" + str(code) + "\n").encode())
        elif kind == "flood":
            row = b"x" * 99 + b"\n"
            left = int(value)
            while left > 0:
                out(row[: min(left, len(row))])
                left -= len(row)
        elif kind == "sleep":
            time.sleep(float(value))
        elif kind == "pid_file":
            with open(value, "w") as f:
                f.write(str(os.getpid()))
        elif kind == "exit":
            sys.exit(int(value))
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
