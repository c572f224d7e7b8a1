#!/usr/bin/env python3
"""Checks that every #include between the folders of src/ follows an arrow
that the build declares.

Each folder of src/ declares its library in its CMakeLists.txt with
quovera_add_library(NAME ... DEPS ...). A file of a folder may include the
headers of its own folder and of the folders whose libraries its library
depends on, directly or through them. The plug-in's folders see the host
only through host/api. Prints every include that breaks the rule and exits
1, else prints a one-line summary and exits 0.

Usage: check_layers.py [SRC_DIR]"""
import os
import re
import sys

src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
src = os.path.normpath(src)

library = re.compile(r"quovera_add_library\(\s*(\w+)(.*?)\)", re.S)
interface = re.compile(r"add_library\(\s*(\w+)\s+INTERFACE", re.S)
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

# Which folder declares which target, and what each target depends on.
folder_of = {}
deps_of = {}
for folder in sorted(os.listdir(src)):
    cmake = os.path.join(src, folder, "CMakeLists.txt")
    if not os.path.isfile(cmake):
        continue
    text = open(cmake, encoding="utf-8").read()
    for name, body in library.findall(text):
        folder_of[name] = folder
        deps = re.search(r"\bDEPS\b(.*)", body, re.S)
        deps_of[name] = set(deps.group(1).split()) if deps else set()
    for name in interface.findall(text):
        folder_of[name] = folder + "/api"
        deps_of.setdefault(name, set())
        for m in re.finditer(r"target_link_libraries\(\s*%s\s+INTERFACE\s+([^)]*)\)" % name, text):
            deps_of[name] |= set(m.group(1).split())


def reach(target, seen=None):
    seen = set() if seen is None else seen
    for dep in deps_of.get(target, ()):
        if dep in folder_of and dep not in seen:
            seen.add(dep)
            reach(dep, seen)
    return seen


allowed = {}
for target, folder in folder_of.items():
    if "/" in folder:
        continue
    folders = {folder_of[t] for t in reach(target)} | {folder}
    allowed.setdefault(folder, set()).update(folders)
    # The host's own folder holds its api.
    if folder == "host":
        allowed[folder].add("host/api")

errors = []
checked = 0
for folder, ok in sorted(allowed.items()):
    for root, _, files in os.walk(os.path.join(src, folder)):
        for name in sorted(files):
            if not name.endswith((".h", ".cc")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src)
            for target in include.findall(open(path, encoding="utf-8").read()):
                if not os.path.isfile(os.path.join(src, target)):
                    continue
                checked += 1
                to = "host/api" if target.startswith("host/api/") else target.split("/")[0]
                if to not in ok:
                    errors.append(f"{rel}: includes {target}, but {folder} does not depend on {to}")

if errors:
    print("\n".join(errors))
    print(f"{len(errors)} include(s) against the declared layers")
    sys.exit(1)
print(f"{checked} includes between folders follow the declared layers")
