#!/usr/bin/env python3
"""How far a reader travels to follow the plugin's main journeys.

    journeys.py [--build build/windows/plugin-dll]

Compiles every source of the plugin DLL's targets again, as the build does
but without optimisation, with GCC's -fcallgraph-info: the compiler's own
record of each function's calls, inline functions and templates included.
From each journey's first function it follows every call into the
repository's code (not into the system or the standard library; a call
through a pointer or std::function ends a path) and counts:

  rooms            the .cpp/.h pairs visited (a header of its own counts as one)
  files            the files visited, declarations' headers included
  folder switches  the calls, each counted once, from one folder to another

The journeys' first functions are found by name, so the same command reads
any revision of the tree: check one out, build its plugin (cmake --preset
windows && cmake --build build/windows --target AimingPlugin) and run this.
"""
import argparse
import collections
import os
import re
import shlex
import subprocess
import sys
import tempfile

FOLDERS = ("codepatch", "host", "settings", "plugin")

# Journey: (name, patterns of the demangled names it starts from).
JOURNEYS = [
    ("start-up (the plugin's constructor)", [r"AimingPlugin::AimingPlugin\("]),
    ("the settings file from disk to the game's memory",
     [r"SettingsReload::(LoadAimSettings|Load|LoadAndApply)\(",
      r"\bLoadSettingsFile\w*\("]),
    ("the frame (frame event, callback, live reload)",
     [r"HandleFrameInput\(", r"FrameEvent::\w*(Run|Raise|Dispatch|Fire)\w*\("]),
    ("the unload (DllMain, the module's instance going)", [r"\bDllMain@?\w*\(", r"::~(PluginInstance|ModuleInstance)\("]),
]

NODE = re.compile(r'^node: \{ title: "([^"]*)" label: "([^"]*)"( shape : ellipse)?')
EDGE = re.compile(r'^edge: \{ sourcename: "([^"]*)" targetname: "([^"]*)"')


def targets(build):
    """(flags, includes, sources) of each C++ target of the plugin's build."""
    for folder in FOLDERS:
        base = os.path.join(build, folder, "CMakeFiles")
        if not os.path.isdir(base):
            continue
        for target in sorted(os.listdir(base)):
            directory = os.path.join(base, target)
            flags_file = os.path.join(directory, "flags.make")
            if not target.endswith(".dir") or not os.path.exists(flags_file):
                continue
            flags = {}
            with open(flags_file) as f:
                for line in f:
                    if " = " in line and not line.startswith("#"):
                        key, value = line.rstrip("\n").split(" = ", 1)
                        flags[key] = value
            if "CXX_FLAGS" not in flags:
                continue
            sources = []
            with open(os.path.join(directory, "build.make")) as f:
                for line in f:
                    found = re.match(r"^\S+\.cpp\.obj: (/\S+\.cpp)$", line.strip())
                    if found:
                        sources.append(found.group(1))
            includes = flags.get("CXX_INCLUDES", "")
            rsp = re.match(r"@(\S+)", includes)
            if rsp:
                with open(os.path.join(build, folder, rsp.group(1))) as f:
                    includes = f.read()
            yield flags, includes, sources


def compile_all(build, compiler, out):
    seen = set()
    for flags, includes, sources in targets(build):
        options = [o for o in flags["CXX_FLAGS"].split() if not o.startswith("-O") and o != "-Werror"]
        for source in sources:
            if source in seen:
                continue
            seen.add(source)
            name = os.path.join(out, f"{len(seen)}.o")
            command = ([compiler] + options + ["-O0", "-w"] + shlex.split(flags.get("CXX_DEFINES", "")) +
                       shlex.split(includes) +
                       ["-fcallgraph-info", "-c", source, "-o", name])
            subprocess.run(command, check=True)
    return [os.path.join(out, f) for f in os.listdir(out) if f.endswith(".ci")]


def read_graph(files, root):
    where, calls = {}, collections.defaultdict(set)
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                found = NODE.match(line)
                if found:
                    title, label, declared = found.groups()
                    name, _, location = label.partition("\\n")
                    file = os.path.normpath(os.path.join(root, location.rsplit(":", 2)[0])) if location else ""
                    if title not in where or not declared:
                        where[title] = (name, file, not declared)
                    continue
                found = EDGE.match(line)
                if found:
                    calls[found.group(1)].add(found.group(2))
    return where, calls


def in_tree(file, root):
    relative = os.path.relpath(file, root) if file else ".."
    return relative.split(os.sep)[0] in FOLDERS and not relative.startswith("..")


def room(file, root):
    relative = os.path.relpath(file, root)
    return os.path.splitext(relative)[0]


def follow(where, calls, starts, root):
    files, switches, visited = set(), set(), set()
    stack = list(starts)
    while stack:
        title = stack.pop()
        if title in visited:
            continue
        visited.add(title)
        files.add(where[title][1])
        for callee in calls.get(title, ()):
            if callee not in where or not in_tree(where[callee][1], root):
                continue
            files.add(where[callee][1])
            if room(where[title][1], root).split(os.sep)[0] != room(where[callee][1], root).split(os.sep)[0]:
                switches.add((title, callee))
            stack.append(callee)
    # A function declared in a header and defined in a .cpp: both files.
    rooms = {room(f, root) for f in files}
    return rooms, files, switches, visited


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build/windows/plugin-dll")
    parser.add_argument("--compiler", default="i686-w64-mingw32-g++-win32")
    parser.add_argument("--show", action="store_true", help="name each journey's first functions and its rooms")
    args = parser.parse_args()
    root = os.getcwd()
    with tempfile.TemporaryDirectory() as out:
        where, calls = read_graph(compile_all(args.build, args.compiler, out), root)
    # Every function with a definition, found by its demangled name.
    print(f"{'journey':<52} {'rooms':>5} {'files':>5} {'folder switches':>15} {'functions':>9}")
    for name, patterns in JOURNEYS:
        starts = [t for t, (n, f, defined) in where.items()
                  if defined and in_tree(f, root) and any(re.search(p, n) for p in patterns)]
        if not starts:
            print(f"{name:<52} (no first function found)")
            continue
        rooms, files, switches, functions = follow(where, calls, starts, root)
        print(f"{name:<52} {len(rooms):>5} {len(files):>5} {len(switches):>15} {len(functions):>9}")
        if args.show:
            for start in starts:
                print(f"    from {where[start][0]}")
            print("    rooms: " + " ".join(sorted(rooms)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
