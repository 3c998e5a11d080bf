#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Context switches per frame while the orb patrols with the bubble: of each of the program's
threads, of the X server and of xcompmgr, from the kernel's own counts in /proc, over a fixed
span, on Xvfb with xcompmgr (or without: --no-compositor).

    python3 bench/repaint/wakeups.py BINARY [--seconds 10] [--size 1920x1080]

A voluntary switch is a sleep, and each sleep ends in a wake: on an idle machine they are the
wakeups. Frames are counted as the window's damage bursts, as frame_cost.py counts them.
Give the binary in its build folder (it reads its book from beside itself)."""
import argparse
import collections
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests"))

from ab import SETTLE_S, Processes  # noqa: E402
from bench import DamageLog, frames, start_server  # noqa: E402
from harness.processes import spawn  # noqa: E402
from harness.waiting import wait_until  # noqa: E402
from harness.xserver import client_env  # noqa: E402


def switches(pid):
    """{thread name: [voluntary, involuntary]} summed over the threads of pid of each name."""
    out = collections.defaultdict(lambda: [0, 0])
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
        except OSError:
            continue
        name = fields["Name"].strip()
        out[name][0] += int(fields["voluntary_ctxt_switches"])
        out[name][1] += int(fields["nonvoluntary_ctxt_switches"])
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("binary")
    ap.add_argument("--size", default="1920x1080")
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("--no-compositor", action="store_true")
    ap.add_argument("--xwatch", default=os.path.join(ROOT, "build-bench-tools", "xwatch"))
    ap.add_argument("--artifacts", default=os.path.join(ROOT, "build-bench-out"))
    a = ap.parse_args()
    os.makedirs(a.artifacts, exist_ok=True)
    procs = Processes()
    try:
        xvfb = start_server(a.size, os.path.join(a.artifacts, "wakeups-xvfb.log"))
        procs.append(xvfb)
        env = client_env(xvfb.display, procs.tmp)
        watched = {"X server": xvfb}
        if not a.no_compositor:
            comp = spawn(["xcompmgr"], env, os.path.join(a.artifacts, "wakeups-xcompmgr.log"))
            procs.append(comp)
            watched["xcompmgr"] = comp

            def owner():
                r = subprocess.run([a.xwatch, "owner", "_NET_WM_CM_S0"], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                return r.returncode == 0 and int(r.stdout or b"0") != 0
            wait_until(owner, 15, 0.05, "xcompmgr")
        w, h = (int(v) for v in a.size.split("x"))
        subprocess.run(["xdotool", "mousemove", str(w // 2), str(h // 2)], env=env, check=True)
        prog = spawn([a.binary], env, os.path.join(a.artifacts, "wakeups-tevaro.log"))
        procs.append(prog)

        def window():
            r = subprocess.run([a.xwatch, "window", str(prog.pid)], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            return int(r.stdout or b"0")
        win = wait_until(window, 20, 0.1, "the program's window")
        watch = spawn([a.xwatch, "damage", str(win)], env,
                      os.path.join(a.artifacts, "wakeups-xwatch.log"), pipe_stdout=True)
        procs.append(watch)
        damage = DamageLog(watch)
        damage.start()
        damage.ready.wait(10)
        time.sleep(SETTLE_S)
        before = {"program: " + k: v for k, v in switches(prog.pid).items()}
        for name, p in watched.items():
            before[name] = [sum(c) for c in zip(*switches(p.pid).values())]
        t0 = time.monotonic()
        time.sleep(a.seconds)
        t1 = time.monotonic()
        after = {"program: " + k: v for k, v in switches(prog.pid).items()}
        for name, p in watched.items():
            after[name] = [sum(c) for c in zip(*switches(p.pid).values())]
        time.sleep(0.3)
        n, _ = frames(damage.events, "w", t0, t1)
        print("frames %d in %.2f s (%.1f/s)" % (n, t1 - t0, n / (t1 - t0)))
        print("  %-32s %10s %12s" % ("", "voluntary", "involuntary"))
        total = 0.0
        for name in sorted(after):
            b = before.get(name, [0, 0])
            vol, inv = (after[name][i] - b[i] for i in (0, 1))
            if not vol and not inv:
                continue
            if not name.startswith("xcompmgr"):
                total += vol / max(n, 1)
            print("  %-32s %10.2f %12.2f  per frame" % (name, vol / max(n, 1), inv / max(n, 1)))
        print("program + X server, voluntary: %.2f per frame" % total)
    finally:
        procs.end()
    return 0


if __name__ == "__main__":
    sys.exit(main())
