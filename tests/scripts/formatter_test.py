#!/usr/bin/env python3
# scripts/formatter and the scripts that format through it, on a PATH of fake clang-formats:
# only version 14, which scripts/setup installs, writes the tree's style, whatever else is
# installed beside it.
import os
import shutil
import subprocess
import sys
import tempfile

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
# What the scripts run before they reach a formatter.
TOOLS = ["bash", "sed", "dirname", "env", "printf", "git", "cat"]

CASES = [
    # (name, {fake program: its version}, the program taken, or None)
    ("the pinned name", {"clang-format-14": "14.0.6"}, "clang-format-14"),
    ("the plain name of the pinned version", {"clang-format": "14.0.6"}, "clang-format"),
    ("the pinned name before another version", {"clang-format-14": "14.0.6", "clang-format": "15.0.7"},
     "clang-format-14"),
    ("another version alone", {"clang-format": "15.0.7"}, None),
    ("an older version alone", {"clang-format": "13.0.1"}, None),
    ("none", {}, None),
]


def fake_path(folder, programs):
    for tool in TOOLS:
        os.symlink(shutil.which(tool), os.path.join(folder, tool))
    for name, version in programs.items():
        path = os.path.join(folder, name)
        with open(path, "w") as file:
            # Formats nothing: a source passes through unchanged.
            file.write(f'#!/bin/sh\n[ "$1" = --version ] && echo "Debian clang-format version {version}" && exit 0\n'
                       f'exec cat "$2"\n')
        os.chmod(path, 0o755)


def run(folder, script, *arguments):
    return subprocess.run([os.path.join(SCRIPTS, script), *arguments], capture_output=True, text=True,
                          env={"PATH": folder})


failed = 0
for name, programs, taken in CASES:
    with tempfile.TemporaryDirectory() as folder:
        fake_path(folder, programs)
        problems = []
        found = run(folder, "formatter")
        if taken is None:
            if found.returncode != 1 or "scripts/setup installs clang-format-14" not in found.stderr:
                problems.append(f"formatter: status {found.returncode}, {found.stdout!r} {found.stderr!r}")
            for version in programs.values():
                if f"is version {version.split('.')[0]}" not in found.stderr:
                    problems.append(f"formatter does not name version {version}: {found.stderr!r}")
            # The check fails as a broken tool does, before it reads a source.
            check = run(folder, "format-check")
            if check.returncode != 2 or "clang-format 14 is not installed" not in check.stderr:
                problems.append(f"format-check: status {check.returncode}, {check.stderr!r}")
            quiet = run(folder, "formatter", "--quiet")
            if quiet.returncode != 1 or quiet.stderr:
                problems.append(f"formatter --quiet: status {quiet.returncode}, {quiet.stderr!r}")
        elif found.returncode != 0 or found.stdout != os.path.join(folder, taken) + "\n":
            problems.append(f"formatter: status {found.returncode}, {found.stdout!r} {found.stderr!r}")
        if problems:
            print(f"FAIL {name}: " + "; ".join(problems))
            failed += 1
        else:
            print(f"ok   {name}")
sys.exit(1 if failed else 0)
