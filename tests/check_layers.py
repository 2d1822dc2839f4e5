#!/usr/bin/env python3
"""Checks that every folder of the player includes only folders below it.

Layers, bottom to top: formats and vm, platform, library, render2d, pathfind,
media, mode8, runtime. A file may include its own folder and any folder of a
lower layer. Two further rules: platform/ knows nothing of the program's memory
(from vm/ it may include only the stop path), and only platform/ and media/
include SDL. Tools include only the format code and the VM's tables; tests,
fuzz targets and benchmarks may include anything.
Usage: check_layers.py SOURCE_ROOT   (exit status 1 and one line per fault)
"""
import os
import re
import sys

RANK = {"formats": 0, "vm": 0, "platform": 1, "library": 2, "render2d": 3, "pathfind": 4,
        "media": 5, "mode8": 6, "runtime": 7}
SDL_FOLDERS = {"platform", "media"}
TOOL_ALLOWED = {"formats", "tools", "vm"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def faults(root):
    out = []
    for folder in sorted(set(RANK) | {"tools"}):
        path = os.path.join(root, folder)
        if not os.path.isdir(path):
            continue
        for name in sorted(os.listdir(path)):
            if not name.endswith((".cpp", ".h", ".def")):
                continue
            rel = f"{folder}/{name}"
            with open(os.path.join(path, name), encoding="utf-8", errors="replace") as f:
                for n, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    kind, target = m.groups()
                    where = f"{rel}:{n}: includes {target}"
                    if kind == "<":
                        if target.split("/")[0].startswith("SDL") and folder not in SDL_FOLDERS:
                            out.append(f"{where}: only platform/ and media/ include SDL")
                        continue
                    top = target.split("/")[0]
                    if folder == "tools":
                        if top not in TOOL_ALLOWED:
                            out.append(f"{where}: tools use only formats/, vm/ tables and tools/")
                        continue
                    if top not in RANK:
                        continue
                    if top != folder and RANK[top] >= RANK[folder]:
                        out.append(f"{where}: {folder}/ may not include {top}/ (same or higher layer)")
                    if folder == "platform" and top == "vm" and target != "vm/stop.h":
                        out.append(f"{where}: platform/ knows nothing of the program's memory")
                    if folder == "formats" and top != "formats":
                        out.append(f"{where}: formats/ is bytes in, bytes out")
    return out


def main():
    found = faults(sys.argv[1] if len(sys.argv) > 1 else ".")
    for line in found:
        print(line)
    print(f"layers: {len(found)} wrong-way includes")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
