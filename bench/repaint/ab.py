#!/usr/bin/env python3
"""Two builds in alternating runs: CPU of the program and of the X server while the orb
patrols with the bubble, on Xvfb with xcompmgr, from the scheduler's own nanosecond counts.

    python3 bench/repaint/ab.py OLD_BINARY NEW_BINARY [--size 3840x2160] [--runs 3]

The host's own load moves single runs by more than most changes do, so the two builds take
turns and the medians are compared."""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from bench import start_server  # noqa: E402
from harness import client_env, kill_group, spawn, wait_until  # noqa: E402

SETTLE_S = 6.0  # after the start: window mapped, the patrol under way (it starts 1.2 s after rest)


def cpu_ns(pid):
    """Time on a CPU of every thread of pid, ns (threads that ended are not counted)."""
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total


def one_run(binary, size, seconds, artifacts):
    """Program and X server, % of one core, over seconds of patrol with the bubble."""
    tmp = tempfile.mkdtemp(prefix="tevaro-ab-")
    os.chmod(tmp, 0o700)
    procs = []
    try:
        xvfb = start_server(size, os.path.join(artifacts, "ab-xvfb.log"))
        procs.append(xvfb)
        env = client_env(xvfb.display, tmp)
        procs.append(spawn(["xcompmgr"], env, os.path.join(artifacts, "ab-xcompmgr.log")))
        w, h = (int(v) for v in size.split("x"))
        subprocess.run(["xdotool", "mousemove", str(w // 2), str(h // 2)], env=env, check=True)
        prog = spawn([binary], env, os.path.join(artifacts, "ab-tevaro.log"))
        procs.append(prog)
        wait_until(lambda: len(os.listdir("/proc/%d/task" % prog.pid)) > 1, 20, 0.1,
                   "the program's threads")
        time.sleep(SETTLE_S)
        p0, x0, t0 = cpu_ns(prog.pid), cpu_ns(xvfb.pid), time.monotonic()
        time.sleep(seconds)
        p1, x1, t1 = cpu_ns(prog.pid), cpu_ns(xvfb.pid), time.monotonic()
        span_ns = (t1 - t0) * 1e9
        return 100 * (p1 - p0) / span_ns, 100 * (x1 - x0) / span_ns
    finally:
        for p in reversed(procs):
            kill_group(p)
        subprocess.run(["rm", "-rf", tmp])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--size", default="1920x1080")
    ap.add_argument("--runs", type=int, default=3, help="runs of each build")
    ap.add_argument("--seconds", type=float, default=15.0, help="measured span of a run")
    ap.add_argument("--artifacts", default=os.path.join(ROOT, "build-bench-out"))
    a = ap.parse_args()
    os.makedirs(a.artifacts, exist_ok=True)
    results = {"old": [], "new": []}
    for i in range(a.runs):
        for name, binary in (("old", a.old), ("new", a.new)):
            prog, x = one_run(binary, a.size, a.seconds, a.artifacts)
            results[name].append((prog, x))
            print("ab: run %d %s: program %.2f %%, X server %.2f %%, sum %.2f %%" % (
                i + 1, name, prog, x, prog + x), flush=True)
    print("\n| build | program | X server | program + X (runs) |")
    print("|---|--:|--:|--:|")
    for name in ("old", "new"):
        r = results[name]
        print("| %s | %.2f | %.2f | %.2f (%s) |" % (
            name, statistics.median(p for p, _ in r), statistics.median(x for _, x in r),
            statistics.median(p + x for p, x in r), ", ".join("%.2f" % (p + x) for p, x in r)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
