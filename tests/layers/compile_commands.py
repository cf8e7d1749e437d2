#!/usr/bin/env python3
"""Checks the build's compile commands (compile_commands.json, which editors and clang-tidy read).

  compile_commands.py BUILD_DIR SOURCE_DIR once   every source of src/ is compiled by one command
  compile_commands.py BUILD_DIR SOURCE_DIR paths  no command defines a macro as a path of the
                                                  checkout or the build tree

A source of src/ compiled twice is a second copy of its code in whatever links both (a class
defined in two archives the window links); a path compiled in makes the object differ in every
clone, so a fresh clone misses the compiler cache.
"""
import json
import os
import re
import shlex
import sys


def main():
    build, source, check = sys.argv[1], os.path.realpath(sys.argv[2]), sys.argv[3]
    path = os.path.join(build, "compile_commands.json")
    if not os.path.exists(path):
        print(f"no {path}: CMAKE_EXPORT_COMPILE_COMMANDS is off")
        return 1
    with open(path) as f:
        entries = json.load(f)
    if not entries:
        print(f"{path} lists no commands")
        return 1
    faults = []
    if check == "once":
        seen = {}
        src = os.path.join(source, "src") + os.sep
        for e in entries:
            name = os.path.realpath(os.path.join(e["directory"], e["file"]))
            if not name.startswith(src):
                continue
            args = e["arguments"] if "arguments" in e else shlex.split(e["command"])
            output = args[args.index("-o") + 1] if "-o" in args else "?"
            seen.setdefault(name, []).append(output)
        for name, outputs in sorted(seen.items()):
            if len(outputs) > 1:
                faults.append(f"{os.path.relpath(name, source)} compiled {len(outputs)} times: "
                              + ", ".join(outputs))
        if not seen:
            faults.append("no source of src/ in the commands")
    elif check == "paths":
        roots = {source, os.path.realpath(build)}
        for e in entries:
            args = e["arguments"] if "arguments" in e else shlex.split(e["command"])
            for a in args:
                m = re.match(r"-D(\w+)=(.*)", a)
                if not m:
                    continue
                value = m.group(2).strip('"\\')
                if any(value.startswith(r) for r in roots):
                    faults.append(f"{e['file']}: -D{m.group(1)} names {value}")
    else:
        print(f"unknown check {check}")
        return 2
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
