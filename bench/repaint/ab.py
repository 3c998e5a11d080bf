#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Two builds, in alternating runs or side by side: CPU of the program and of the X server while
the orb patrols with the bubble, on Xvfb with xcompmgr, from the scheduler's own nanosecond
counts.

    python3 bench/repaint/ab.py OLD_BINARY NEW_BINARY [--size 3840x2160] [--runs 3]
    python3 bench/repaint/ab.py OLD_BINARY NEW_BINARY --side-by-side 2,3 4,5 [--runs 8]

The host's own load moves single runs by more than most changes do, so the two builds take
turns and the medians are compared. With --side-by-side both run at once, each with its own
Xvfb and xcompmgr pinned to its own CPUs, and are measured over the same spans: the host's
load, which moves both alike, falls out of their difference. Halfway through the two swap
CPUs.

Give binaries in their build folders: the program reads its book, Tevaro_text.json, from
beside itself, and one copied elsewhere without it shows a short line instead of passages."""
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
sys.path.insert(0, os.path.join(ROOT, "tests"))

from bench import start_server  # noqa: E402
from harness.processes import kill_group, spawn  # noqa: E402
from harness.waiting import wait_until  # noqa: E402
from harness.xserver import client_env  # noqa: E402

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


def start_session(binary, size, artifacts, tag, procs):
    """Xvfb, xcompmgr and the program, the pointer resting at the centre; every process is
    added to procs as it starts, for the caller to end. Returns (program, xvfb)."""
    xvfb = start_server(size, os.path.join(artifacts, "ab-%sxvfb.log" % tag))
    procs.append(xvfb)
    env = client_env(xvfb.display, procs.tmp)
    procs.append(spawn(["xcompmgr"], env, os.path.join(artifacts, "ab-%sxcompmgr.log" % tag)))
    w, h = (int(v) for v in size.split("x"))
    subprocess.run(["xdotool", "mousemove", str(w // 2), str(h // 2)], env=env, check=True)
    prog = spawn([binary], env, os.path.join(artifacts, "ab-%stevaro.log" % tag))
    procs.append(prog)
    wait_until(lambda: len(os.listdir("/proc/%d/task" % prog.pid)) > 1, 20, 0.1,
               "the program's threads")
    return prog, xvfb


class Processes(list):
    """The processes of a session and its private folder, ended and removed together."""

    def __init__(self):
        super().__init__()
        self.tmp = tempfile.mkdtemp(prefix="tevaro-ab-")
        os.chmod(self.tmp, 0o700)

    def end(self):
        for p in reversed(self):
            kill_group(p)
        subprocess.run(["rm", "-rf", self.tmp])


def one_run(binary, size, seconds, artifacts):
    """Program and X server, % of one core, over seconds of patrol with the bubble."""
    procs = Processes()
    try:
        prog, xvfb = start_session(binary, size, artifacts, "", procs)
        time.sleep(SETTLE_S)
        p0, x0, t0 = cpu_ns(prog.pid), cpu_ns(xvfb.pid), time.monotonic()
        time.sleep(seconds)
        p1, x1, t1 = cpu_ns(prog.pid), cpu_ns(xvfb.pid), time.monotonic()
        span_ns = (t1 - t0) * 1e9
        return 100 * (p1 - p0) / span_ns, 100 * (x1 - x0) / span_ns
    finally:
        procs.end()


def pin(pid, cpus):
    """Every thread of pid onto cpus (a taskset list)."""
    for tid in os.listdir("/proc/%d/task" % pid):
        subprocess.run(["taskset", "-p", "-c", cpus, tid], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def side_by_side(a):
    """Both builds at once over the same spans; the medians and the pairs' difference."""
    cpus = dict(zip(("old", "new"), a.side_by_side))
    sessions = {}  # name: (program, xvfb, its processes)
    started = []
    try:
        for name, binary in (("old", a.old), ("new", a.new)):
            procs = Processes()
            started.append(procs)
            prog, xvfb = start_session(binary, a.size, a.artifacts, name + "-", procs)
            sessions[name] = (prog, xvfb, procs)
        time.sleep(SETTLE_S)
        results = {"old": [], "new": []}
        for i in range(a.runs):
            if i == 0 or i == a.runs // 2:
                if i:
                    cpus = {"old": cpus["new"], "new": cpus["old"]}
                for name, (_, _, procs) in sessions.items():
                    for p in procs:
                        pin(p.pid, cpus[name])
                time.sleep(1.0)
            s0 = {n: (cpu_ns(p.pid), cpu_ns(x.pid)) for n, (p, x, _) in sessions.items()}
            t0 = time.monotonic()
            time.sleep(a.seconds)
            t1 = time.monotonic()
            s1 = {n: (cpu_ns(p.pid), cpu_ns(x.pid)) for n, (p, x, _) in sessions.items()}
            span_ns = (t1 - t0) * 1e9
            for n in ("old", "new"):
                results[n].append((100 * (s1[n][0] - s0[n][0]) / span_ns,
                                   100 * (s1[n][1] - s0[n][1]) / span_ns))
            o, w = (sum(results[n][-1]) for n in ("old", "new"))
            print("ab: span %d: old %.2f %%, new %.2f %% (new on CPUs %s), new - old %+.2f" % (
                i + 1, o, w, cpus["new"], w - o), flush=True)
    finally:
        for procs in started:
            procs.end()
    return results


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--size", default="1920x1080")
    ap.add_argument("--runs", type=int, default=3, help="runs of each build")
    ap.add_argument("--seconds", type=float, default=15.0, help="measured span of a run")
    ap.add_argument("--artifacts", default=os.path.join(ROOT, "build-bench-out"))
    ap.add_argument("--side-by-side", nargs=2, metavar=("CPUS_OLD", "CPUS_NEW"),
                    help="run both at once, on these CPUs (taskset lists), over --runs spans")
    a = ap.parse_args()
    os.makedirs(a.artifacts, exist_ok=True)
    if a.side_by_side:
        results = side_by_side(a)
    else:
        results = alternating(a)
    print("\n| build | program | X server | program + X (runs) |")
    print("|---|--:|--:|--:|")
    for name in ("old", "new"):
        r = results[name]
        print("| %s | %.2f | %.2f | %.2f (%s) |" % (
            name, statistics.median(p for p, _ in r), statistics.median(x for _, x in r),
            statistics.median(p + x for p, x in r), ", ".join("%.2f" % (p + x) for p, x in r)))
    d = [sum(n) - sum(o) for o, n in zip(results["old"], results["new"])]
    print("\nnew - old, program + X: median %+.2f, lower in %d of %d pairs" % (
        statistics.median(d), sum(v < 0 for v in d), len(d)))
    return 0


def alternating(a):
    """The builds in turns, each run on a fresh Xvfb."""
    results = {"old": [], "new": []}
    for i in range(a.runs):
        for name, binary in (("old", a.old), ("new", a.new)):
            prog, x = one_run(binary, a.size, a.seconds, a.artifacts)
            results[name].append((prog, x))
            print("ab: run %d %s: program %.2f %%, X server %.2f %%, sum %.2f %%" % (
                i + 1, name, prog, x, prog + x), flush=True)
    return results


if __name__ == "__main__":
    sys.exit(main())
