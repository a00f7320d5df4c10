#!/usr/bin/env python3
"""Runs a program many times, each in a child process of its own, and fails if
any run ends on a signal, with a status other than 0, or is still running after
the time allowed (it is then killed).

usage: repeat_exits.py RUNS SECONDS WORK_FOLDER PROGRAM [ARGS...]

In ARGS, {work} becomes a folder of the run's own below WORK_FOLDER, made
empty before the run; the run's output goes to output.txt there and its last
lines are shown when the run fails.
"""
import os
import shutil
import signal
import subprocess
import sys
import time


def describe(status):
    if status < 0:
        try:
            return f"signal {signal.Signals(-status).name}"
        except ValueError:
            return f"signal {-status}"
    return f"status {status}"


def run_once(number, seconds, work, command):
    folder = os.path.join(work, f"run{number}")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    args = [a.replace("{work}", folder) for a in command]
    output = os.path.join(folder, "output.txt")
    started = time.monotonic()
    with open(output, "wb") as out:
        # A session of its own, so that a run that hangs is killed with every
        # process it started and nothing else.
        child = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                 start_new_session=True)
        try:
            status = child.wait(timeout=seconds)
            fault = None if status == 0 else describe(status)
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, signal.SIGKILL)
            child.wait()
            fault = f"still running after {seconds} s"
    return fault, time.monotonic() - started, output


def main(argv):
    if len(argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    runs, seconds, work, command = int(argv[1]), float(argv[2]), argv[3], argv[4:]
    os.makedirs(work, exist_ok=True)
    faults = []
    longest = 0.0
    for number in range(1, runs + 1):
        fault, took, output = run_once(number, seconds, work, command)
        longest = max(longest, took)
        if fault:
            faults.append(number)
            print(f"run {number}: {fault} ({took:.1f} s); its output, last lines:")
            with open(output, "rb") as f:
                for line in f.read().decode(errors="replace").splitlines()[-40:]:
                    print(f"    {line}")
    print(f"{runs - len(faults)} of {runs} runs ended cleanly; longest {longest:.1f} s")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
