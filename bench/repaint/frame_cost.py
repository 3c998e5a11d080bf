#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Cost of one frame while the orb patrols with a bubble: instructions (callgrind) and X
requests (xcount.so), on an Xvfb desktop with or without xcompmgr."""
import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests"))

from bench import DamageLog, frames, start_server  # noqa: E402
from harness.processes import kill_group, spawn  # noqa: E402
from harness.waiting import wait_until  # noqa: E402
from harness.xserver import client_env  # noqa: E402

SETTLE_S = 4.0  # after the window maps; the patrol starts 1.2 s after the pointer rests


def parse_args():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("binary")
    ap.add_argument("--size", default="1920x1080")
    ap.add_argument("--seconds", type=float, default=10.0, help="measured span")
    ap.add_argument("--no-compositor", action="store_true")
    ap.add_argument("--callgrind", action="store_true",
                    help="instructions per frame under callgrind (about 50 times slower)")
    ap.add_argument("--xwatch", default=os.path.join(ROOT, "build-bench-tools", "xwatch"))
    ap.add_argument("--xcount", default=os.path.join(ROOT, "build-bench-tools", "xcount.so"))
    ap.add_argument("--artifacts", default=os.path.join(ROOT, "build-bench-out"))
    return ap.parse_args()


def read_marks(path):
    marks, cur = [], None
    with open(path) as f:
        for line in f:
            name, value = line.split()
            if name == "mark":
                cur = {"t": float(value)}
                marks.append(cur)
            else:
                cur[name] = int(value)
    return marks


def callgrind_totals(out):
    """Total instructions and the calls of the frame step, from callgrind_annotate."""
    text = subprocess.run(["callgrind_annotate", "--inclusive=yes", out],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          universal_newlines=True).stdout
    total = int(re.search(r"^([\d,]+) \(100.0%\)\s+PROGRAM TOTALS", text, re.M)
                .group(1).replace(",", ""))
    return total, text


def main():
    a = parse_args()
    os.makedirs(a.artifacts, exist_ok=True)
    tag = "frame-cost-%s%s" % (a.size, "-nocomp" if a.no_compositor else "")
    tmp = tempfile.mkdtemp(prefix="tevaro-frame-")
    os.chmod(tmp, 0o700)
    w, h = (int(v) for v in a.size.split("x"))
    procs = []
    try:
        xvfb = start_server(a.size, os.path.join(a.artifacts, tag + "-xvfb.log"))
        procs.append(xvfb)
        env = client_env(xvfb.display, tmp)
        if not a.no_compositor:
            comp = spawn(["xcompmgr"], env, os.path.join(a.artifacts, tag + "-xcompmgr.log"))
            procs.append(comp)

            def owner():
                r = subprocess.run([a.xwatch, "owner", "_NET_WM_CM_S0"], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                return r.returncode == 0 and int(r.stdout or b"0") != 0
            wait_until(owner, 15, 0.05, "xcompmgr")
        subprocess.run(["xdotool", "mousemove", str(w // 2), str(h // 2)], env=env, check=True)
        counts = os.path.join(tmp, "counts")
        cg_out = os.path.join(a.artifacts, tag + ".callgrind")
        penv = dict(env)
        argv = [a.binary]
        if a.callgrind:
            argv = ["valgrind", "--tool=callgrind", "--instr-atstart=no",
                    "--callgrind-out-file=" + cg_out] + argv
        else:
            penv["LD_PRELOAD"] = a.xcount
            penv["XCOUNT_OUT"] = counts
        prog = spawn(argv, penv, os.path.join(a.artifacts, tag + "-tevaro.log"))
        procs.append(prog)

        def window():
            r = subprocess.run([a.xwatch, "window", str(prog.pid)], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            return int(r.stdout or b"0")
        win = wait_until(window, 120 if a.callgrind else 20, 0.1, "the program's window")
        watch = spawn([a.xwatch, "damage", str(win)], env,
                      os.path.join(a.artifacts, tag + "-xwatch.log"), pipe_stdout=True)
        procs.append(watch)
        damage = DamageLog(watch)
        damage.start()
        damage.ready.wait(10)
        time.sleep(SETTLE_S * (4 if a.callgrind else 1))
        t0 = time.monotonic()
        if a.callgrind:
            subprocess.run(["callgrind_control", "-i", "on", str(prog.pid)],
                           stdout=subprocess.DEVNULL, check=True)
        else:
            os.kill(prog.pid, signal.SIGUSR2)
        time.sleep(a.seconds)
        if a.callgrind:
            subprocess.run(["callgrind_control", "-i", "off", str(prog.pid)],
                           stdout=subprocess.DEVNULL, check=True)
        else:
            os.kill(prog.pid, signal.SIGUSR2)
        t1 = time.monotonic()
        time.sleep(0.3)
        n, px = frames(damage.events, "w", t0, t1)
        print("frames %d in %.2f s (%.1f/s), %.0f px damaged per frame" % (
            n, t1 - t0, n / (t1 - t0), px))
        if not a.callgrind:
            m0, m1 = read_marks(counts)[-2:]
            for k in sorted(set(m1) - {"t"}):
                d = m1[k] - m0.get(k, 0)
                if d:
                    print("  %-28s %8d  %7.2f per frame" % (k, d, d / max(n, 1)))
    finally:
        for p in reversed(procs):
            kill_group(p, grace=10.0 if a.callgrind else 3.0)
        subprocess.run(["rm", "-rf", tmp])
    if a.callgrind:
        total, text = callgrind_totals(cg_out)
        print("instructions %d, %.0f per frame" % (total, total / max(n, 1)))
        with open(cg_out + ".txt", "w") as f:
            f.write(text)
        print("annotated profile: %s.txt" % cg_out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
