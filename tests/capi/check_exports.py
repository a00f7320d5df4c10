#!/usr/bin/env python3
"""Compares the dynamic symbols the shared library defines with a list of names.

usage: check_exports.py NM LIBRARY LIST equal|subset

equal:  the library exports exactly the names of LIST (the generated header's list).
subset: every exported name is on LIST (the interface's full list); prints how
        many of LIST the library exports. Exits 77 (skipped) when LIST is missing.
"""
import os
import subprocess
import sys

SKIPPED = 77


def exported(nm, library):
    out = subprocess.run([nm, "-D", "--defined-only", library], check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        # Sanitizer builds also export the runtimes' hooks (__lsan_default_suppressions
        # and the like); they are not part of the interface.
        if len(parts) == 3 and parts[1] == "T" and not parts[2].startswith("__"):
            names.add(parts[2])
    return names


def main():
    nm, library, listing, mode = sys.argv[1:5]
    if not os.path.exists(listing):
        print(f"export list {listing} is missing: nothing to compare against")
        return SKIPPED
    with open(listing) as f:
        wanted = {line.strip() for line in f if line.strip()}
    have = exported(nm, library)
    extra = sorted(have - wanted)
    missing = sorted(wanted - have)
    for name in extra:
        print(f"exported but not listed: {name}")
    if mode == "equal":
        for name in missing:
            print(f"listed but not exported: {name}")
        print(f"exported {len(have)}, listed {len(wanted)}")
        return 1 if extra or missing else 0
    print(f"exported {len(have & wanted)} of {len(wanted)}")
    if not extra and not missing:
        print("the library exports exactly the listed names")
    return 1 if extra else 0


if __name__ == "__main__":
    sys.exit(main())
