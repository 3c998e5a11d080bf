#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Soak benchmark: the real program for a long run under Xvfb, its memory and fds sampled."""
import argparse
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests"))

from harness.processes import kill_group, spawn  # noqa: E402
from harness.xserver import client_env, start_xvfb  # noqa: E402


def parse_args():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("binary", nargs="?", default=os.environ.get("TEVARO_BIN"),
                    help="the built tevaro (default: env TEVARO_BIN, else build/tevaro)")
    ap.add_argument("--minutes", type=float,
                    default=float(os.environ.get("SOAK_MINUTES", "30")),
                    help="length of the run (default 30, env SOAK_MINUTES)")
    ap.add_argument("--interval", type=float, default=60.0,
                    help="seconds between samples (default 60)")
    ap.add_argument("--rss-threshold", type=float, default=5.0,
                    help="allowed RSS growth after the baseline sample, percent (default 5)")
    ap.add_argument("--baseline", type=float, default=1.0,
                    help="minute of the sample growth is measured from (default 1; the "
                         "supplied book takes about 35 min to show every passage once)")
    ap.add_argument("--size", default="1920x1080", help="screen size (default 1920x1080)")
    ap.add_argument("--out", help="also write the table (Markdown) to this file")
    ap.add_argument("--seed", type=int, default=1, help="seed of the pointer script")
    ap.add_argument("--no-compositor", action="store_true",
                    help="run without xcompmgr, so the window is shaped to what it paints")
    args = ap.parse_args()
    if not args.binary:
        args.binary = os.path.join(ROOT, "build", "tevaro")
    return args


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS for %d" % pid)


def fd_count(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def threads(pid):
    return len(os.listdir("/proc/%d/task" % pid))


class Pointer(threading.Thread):
    """Moves the pointer in loops, flings it across the screen and rests it, over and over.

    Each move sequence is one xdotool process with its steps chained, so the script costs
    little; rests of 2 to 25 s let the orb patrol and the narration pass its 22 s gap."""

    def __init__(self, env, w, h, seed):
        super().__init__(daemon=True)
        self.env, self.w, self.h = env, w, h
        self.rng = random.Random(seed)
        self.stopped = threading.Event()
        self.counts = {"loop": 0, "fling": 0, "rest": 0}

    def run_chain(self, points, step_s):
        cmd = ["xdotool"]
        for x, y in points:
            cmd += ["mousemove", str(int(x)), str(int(y)), "sleep", "%.3f" % step_s]
        subprocess.run(cmd, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=120)

    def loop(self):
        cx = self.rng.uniform(200, self.w - 200)
        cy = self.rng.uniform(200, self.h - 200)
        r = self.rng.uniform(40, 180)
        n = 120
        pts = [(cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n))
               for i in range(n + 1)]
        self.run_chain(pts, 0.016)
        self.counts["loop"] += 1

    def fling(self):
        pts = [(self.rng.uniform(0, self.w - 1), self.rng.uniform(0, self.h - 1))
               for _ in range(self.rng.randint(3, 8))]
        self.run_chain(pts, 0.03)
        self.counts["fling"] += 1

    def rest(self):
        self.counts["rest"] += 1
        self.stopped.wait(self.rng.choice([2.0, 4.0, 8.0, 25.0]))

    def run(self):
        while not self.stopped.is_set():
            kind = self.rng.choice([self.loop, self.loop, self.fling, self.rest])
            try:
                kind()
            except subprocess.TimeoutExpired:
                pass


def main():
    args = parse_args()
    if not os.access(args.binary, os.X_OK):
        sys.exit("soak: no program at %s (pass its path or set TEVARO_BIN)" % args.binary)
    w, h = (int(v) for v in args.size.split("x"))
    tmp = tempfile.mkdtemp(prefix="tevaro-soak-")
    xvfb = comp = prog = pointer = None
    samples = []  # (minute, rss kB, fds, threads)
    died = None
    try:
        xvfb = start_xvfb(["-screen", "0", args.size + "x24", "+extension", "Composite",
                           "-nolisten", "tcp", "-noreset"], os.path.join(tmp, "xvfb.log"),
                          timeout=20)
        if xvfb is None:
            sys.exit("soak: Xvfb did not start; see %s" % os.path.join(tmp, "xvfb.log"))
        display = xvfb.display
        env = client_env(display, tmp)
        time.sleep(0.5)
        if not args.no_compositor:
            comp = spawn(["xcompmgr"], env, os.path.join(tmp, "xcompmgr.log"))
            time.sleep(1.0)
        prog = spawn([args.binary], env, os.path.join(tmp, "tevaro.log"))
        pointer = Pointer(env, w, h, args.seed)
        pointer.start()
        print("soak: %s on %s (%s) for %g min, a sample every %g s" % (
            args.binary, display, "no compositor" if args.no_compositor else "xcompmgr",
            args.minutes, args.interval), flush=True)
        print("| minute | RSS (kB) | fds | threads |", flush=True)
        print("|-------:|---------:|----:|--------:|", flush=True)
        start = time.monotonic()
        total = args.minutes * 60.0
        k = 0
        while True:
            k += 1
            due = start + k * args.interval
            if due > start + total + 1e-6:
                break
            while time.monotonic() < due:
                if prog.poll() is not None:
                    break
                time.sleep(min(1.0, max(0.0, due - time.monotonic())))
            if prog.poll() is not None:
                died = prog.returncode
                break
            minute = (time.monotonic() - start) / 60.0
            s = (minute, rss_kb(prog.pid), fd_count(prog.pid), threads(prog.pid))
            samples.append(s)
            print("| %6.1f | %8d | %3d | %7d |" % s, flush=True)
    finally:
        if pointer:
            pointer.stopped.set()
        for p in (prog, comp, xvfb):
            kill_group(p, grace=3.0)

    failed = []
    if died is not None:
        failed.append("the program ended with status %s during the run" % died)
    summary = []
    later = [s for s in samples if s[0] >= args.baseline - 0.05]
    if len(later) >= 2:
        base, last = later[0], later[-1]
        peak = max(s[1] for s in later)
        growth = 100.0 * (last[1] - base[1]) / base[1]
        peak_growth = 100.0 * (peak - base[1]) / base[1]
        summary.append("RSS growth after minute %.1f: %+.2f %% (last %d kB vs %d kB; peak %d kB, "
                       "%+.2f %%)" % (base[0], growth, last[1], base[1], peak, peak_growth))
        fd_max = max(s[2] for s in later[1:])
        summary.append("fds: %d at minute %.1f, at most %d later" % (base[2], base[0], fd_max))
        if growth > args.rss_threshold:
            failed.append("RSS grew %.2f %% > %.2f %%" % (growth, args.rss_threshold))
        if fd_max > base[2]:
            failed.append("open fds grew from %d to %d" % (base[2], fd_max))
    else:
        failed.append("fewer than two samples from the baseline on")
    if pointer:
        summary.append("pointer script: %(loop)d loops, %(fling)d flings, %(rest)d rests"
                       % pointer.counts)
    for line in summary:
        print(line)
    if args.out:
        with open(args.out, "w") as f:
            f.write("| minute | RSS (kB) | fds | threads |\n"
                    "|-------:|---------:|----:|--------:|\n")
            for s in samples:
                f.write("| %6.1f | %8d | %3d | %7d |\n" % s)
            f.write("\n" + "\n".join(summary) + "\n")
            f.write("\nResult: %s\n" % ("FAIL: " + "; ".join(failed) if failed else "pass"))
    if failed:
        print("soak: FAIL: " + "; ".join(failed) + " (logs kept in %s)" % tmp)
        return 1
    shutil.rmtree(tmp, ignore_errors=True)
    print("soak: pass")
    return 0


if __name__ == "__main__":
    sys.exit(main())
