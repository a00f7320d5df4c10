#!/usr/bin/env python3
"""Finds engine code that logs through spdlog's registry.

spdlog's free functions (spdlog::error, spdlog::info, ...) and its default
logger are reached through the registry, which exit() destroys while pool
workers, sound callbacks and MIDI threads still log. Engine code logs through
engineLog() (frame/runtime/engine_log.h), which outlives exit; only that unit
may ask the registry for its default logger, and it does so when the library
loads.

usage: check_log_calls.py SOURCE_ROOT     exit 1 and name each call found
"""
import os
import re
import sys

LAYERS = ("platform", "frame", "dsp", "core", "radios", "modes", "capi")
ALLOWED = {"frame/runtime/engine_log.cpp"}
CALL = re.compile(r"\bspdlog::(trace|debug|info|warn|error|critical|log|default_logger|default_logger_raw)\s*\(")
SUFFIXES = (".h", ".hpp", ".cpp", ".c")


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = argv[1]
    found = []
    for layer in LAYERS:
        for folder, _, files in os.walk(os.path.join(root, layer)):
            for name in sorted(files):
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                if not name.endswith(SUFFIXES) or rel in ALLOWED:
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        if CALL.search(line):
                            found.append(f"{rel}:{number}: {line.strip()}")
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} calls log through spdlog's registry, which exit() destroys; use engineLog()")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
