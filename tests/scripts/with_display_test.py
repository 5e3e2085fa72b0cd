#!/usr/bin/env python3
# scripts/with-display leaves no X server behind, however it ends: the command ends or fails,
# a signal reaches its whole process group (an interrupt, a hang-up, a cancelled job) or the
# script alone, or the script is killed outright.
#   WITH_DISPLAY="xvfb-run -a" runs the same cases on another display wrapper.
import os
import shlex
import signal
import subprocess
import sys
import time

WRAPPER = shlex.split(os.environ.get("WITH_DISPLAY", "")) or [
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "with-display")]

# The command reports its parent (the wrapper) once the display answers, then runs on until
# it reads a line.
COMMAND = 'echo "$PPID"; xdpyinfo >/dev/null && echo up; read go; exit {status}'

CASES = [
    # (name, the command's status, signal, sent to the whole group, status expected)
    ("the command ends", 0, None, False, 0),
    ("the command fails", 3, None, False, 3),
    ("an interrupt to the group", 0, signal.SIGINT, True, None),
    ("a hang-up to the group", 0, signal.SIGHUP, True, None),
    ("a termination to the group", 0, signal.SIGTERM, True, None),
    ("a termination to the wrapper alone", 0, signal.SIGTERM, False, None),
    ("the wrapper killed", 0, signal.SIGKILL, False, None),
]


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def is_server(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip() == "Xvfb"
    except OSError:
        return False


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def run_case(status, sig, group):
    """Returns (the wrapper's status, the servers still running 5 s after it ended)."""
    wrapper = subprocess.Popen(WRAPPER + ["sh", "-c", COMMAND.format(status=status)], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                               start_new_session=True)
    parent = int(wrapper.stdout.readline())
    if wrapper.stdout.readline().strip() != "up":
        raise RuntimeError("the display did not answer")
    servers = [pid for pid in children(parent) if is_server(pid)]
    if not servers:
        raise RuntimeError("no Xvfb found beside the command")
    if sig is not None:
        if group:
            os.killpg(wrapper.pid, sig)
        else:
            os.kill(wrapper.pid, sig)
    # The command ends now, unless a signal ended it already or the wrapper is gone.
    if sig != signal.SIGKILL:
        try:
            wrapper.stdin.write("\n")
            wrapper.stdin.close()
        except BrokenPipeError:
            pass
    code = wrapper.wait(timeout=60)
    deadline = time.monotonic() + 5
    while any(running(pid) for pid in servers) and time.monotonic() < deadline:
        time.sleep(0.05)
    left = [pid for pid in servers if running(pid)]
    # What a failed case leaves is not left for the next run.
    for pid in left:
        os.kill(pid, signal.SIGKILL)
    try:
        os.killpg(wrapper.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    return code, left


failed = 0
for name, status, sig, group, expected in CASES:
    try:
        code, left = run_case(status, sig, group)
    except (RuntimeError, ValueError, subprocess.TimeoutExpired) as error:
        print(f"FAIL {name}: {error}")
        failed += 1
        continue
    if left:
        print(f"FAIL {name}: the X server {left} outlived the wrapper")
        failed += 1
    elif expected is not None and code != expected:
        print(f"FAIL {name}: the wrapper ended with {code}, not the command's {expected}")
        failed += 1
    else:
        print(f"ok   {name}")
sys.exit(1 if failed else 0)
