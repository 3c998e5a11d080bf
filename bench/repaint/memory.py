#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Resident memory of the program on an Xvfb desktop with xcompmgr after it has run a while
with the bubble showing: /proc/PID/smaps_rollup and the mappings holding the most."""
import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests"))

from bench import start_server  # noqa: E402
from harness.processes import kill_group, spawn  # noqa: E402
from harness.xserver import client_env  # noqa: E402


def parse_args():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("binary")
    ap.add_argument("--size", default="1920x1080")
    ap.add_argument("--seconds", type=float, default=20.0, help="run time before the reading")
    ap.add_argument("--no-compositor", action="store_true")
    ap.add_argument("--top", type=int, default=12, help="mappings listed, by resident size")
    ap.add_argument("--artifacts", default=os.path.join(ROOT, "build-bench-out"))
    return ap.parse_args()


def mappings(pid):
    """(resident kB, anonymous kB, name) per mapping name, summed over its mappings."""
    by_name = {}
    name = None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            parts = line.split()
            if "-" in parts[0] and len(parts) >= 5 and not parts[0].endswith(":"):
                name = parts[5] if len(parts) > 5 else "[anonymous]"
                by_name.setdefault(name, [0, 0])
            elif parts[0] == "Rss:":
                by_name[name][0] += int(parts[1])
            elif parts[0] == "Anonymous:":
                by_name[name][1] += int(parts[1])
    return sorted(((r, a, n) for n, (r, a) in by_name.items()), reverse=True)


def main():
    a = parse_args()
    os.makedirs(a.artifacts, exist_ok=True)
    tag = "memory-%s%s" % (a.size, "-nocomp" if a.no_compositor else "")
    tmp = tempfile.mkdtemp(prefix="tevaro-memory-")
    os.chmod(tmp, 0o700)
    procs = []
    try:
        xvfb = start_server(a.size, os.path.join(a.artifacts, tag + "-xvfb.log"))
        procs.append(xvfb)
        env = client_env(xvfb.display, tmp)
        if not a.no_compositor:
            procs.append(spawn(["xcompmgr"], env, os.path.join(a.artifacts, tag + "-xcompmgr.log")))
        w, h = (int(v) for v in a.size.split("x"))
        subprocess.run(["xdotool", "mousemove", str(w // 2), str(h // 2)], env=env, check=True)
        prog = spawn([a.binary], env, os.path.join(a.artifacts, tag + "-tevaro.log"))
        procs.append(prog)
        time.sleep(a.seconds)
        with open("/proc/%d/smaps_rollup" % prog.pid) as f:
            rollup = {l.split()[0].rstrip(":"): l.split()[1] for l in f if l.split()[0].endswith(":")}
        with open("/proc/%d/status" % prog.pid) as f:
            status = {l.split(":")[0]: l.split(":")[1].strip() for l in f if ":" in l}
        print("after %.0f s: Rss %s kB (anonymous %s, file %s, shmem %s), VmHWM %s" % (
            a.seconds, rollup["Rss"], status.get("RssAnon", "?").split()[0],
            status.get("RssFile", "?").split()[0], status.get("RssShmem", "?").split()[0],
            status.get("VmHWM", "?")))
        print("%9s %9s  mapping" % ("Rss kB", "anon kB"))
        for r, an, n in mappings(prog.pid)[:a.top]:
            print("%9d %9d  %s" % (r, an, n))
    finally:
        for p in reversed(procs):
            kill_group(p, grace=3.0)
        subprocess.run(["rm", "-rf", tmp])
    return 0


if __name__ == "__main__":
    sys.exit(main())
