#!/usr/bin/env python3
"""Checks the include edges of the engine's sources against its layers.

    platform <- frame <- dsp <- core <- radios, modes <- capi

A source may include its own layer and the layers below it; radios and modes
never include each other; only capi includes an interface table (*_interface.h)
or a file the build generates (velkocore.h, vc_class_*.h).

usage: check_layers.py SOURCE_ROOT          check the tree, exit 1 on a bad edge
       check_layers.py --self-test          check the checker on a small tree
"""
import os
import re
import sys
import tempfile

RANK = {"platform": 0, "frame": 1, "dsp": 2, "core": 3, "radios": 4, "modes": 4, "capi": 5}
GENERATED = re.compile(r"^(velkocore\.h|vc_class_[a-z_]+\.h)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SUFFIXES = (".h", ".hpp", ".cpp", ".c")


def layer_of(path):
    top = path.split("/", 1)[0]
    return top if top in RANK else None


def edge_fault(source_layer, target, target_layer):
    """Why an include of `target` (in `target_layer`) from `source_layer` is not allowed, or None."""
    if target_layer is None:
        if GENERATED.match(os.path.basename(target)) and source_layer != "capi":
            return "only capi/ includes what the build generates from the interface tables"
        return None
    if target.endswith("_interface.h") and source_layer != "capi":
        return "only capi/ includes an interface table"
    if source_layer == target_layer:
        return None
    if {source_layer, target_layer} == {"radios", "modes"}:
        return "radios/ and modes/ never include each other"
    if RANK[target_layer] > RANK[source_layer]:
        return f"{source_layer}/ stands below {target_layer}/ (platform <- frame <- dsp <- core <- radios, modes <- capi)"
    return None


def check(root):
    faults = []
    for layer in RANK:
        for folder, _, files in os.walk(os.path.join(root, layer)):
            for name in sorted(files):
                if not name.endswith(SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        # A name found beside the including file belongs to its own folder.
                        if os.path.exists(os.path.join(folder, target)):
                            target = os.path.relpath(os.path.join(folder, target), root).replace(os.sep, "/")
                        fault = edge_fault(layer, target, layer_of(target))
                        if fault:
                            faults.append(f"{rel}:{number}: includes \"{m.group(1)}\": {fault}")
    return faults


def self_test():
    cases = {
        "frame/a.h": '#include "platform/threading.h"\n#include "b.h"\n',
        "frame/b.h": "",
        "dsp/c.cpp": '#include "core/radio/radio.h"\n',
        "radios/d.cpp": '#include "modes/m.h"\n',
        "core/e.cpp": '#include "dsp/agc/agc_interface.h"\n#include "velkocore.h"\n',
        "capi/f.cpp": '#include "dsp/agc/agc_interface.h"\n#include "velkocore.h"\n#include "modes/m.h"\n',
    }
    with tempfile.TemporaryDirectory() as root:
        for rel, text in cases.items():
            os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        got = sorted(line.split(": includes")[0] for line in check(root))
    want = ["core/e.cpp:1", "core/e.cpp:2", "dsp/c.cpp:1", "radios/d.cpp:1"]
    if got != want:
        print(f"checker found {got}, expected {want}")
        return 1
    print("checker finds the four bad edges of its sample tree")
    return 0


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "--self-test":
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    faults = check(sys.argv[1])
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include edges break the layers")
        return 1
    print("every include edge keeps to the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
