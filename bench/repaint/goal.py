#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the companion costs while it patrols with the bubble, in every build and mode it
ships in, beside the lightest cursor toy (oneko): one table, each figure a ratio to its goal.

X11 rows: a private Xvfb (depth 24), with xcompmgr or with no compositor at all (the overlay
then cut to its shape), the pointer resting in the middle; program + X server, % of one core.
The KWin row: the Wayland test bed's nested KWin, the overlay a layer surface; the program's
own %. The memory row: the Qt 5 build's peak resident size on X11 with a compositor.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "bench"))
sys.path.insert(0, os.path.join(ROOT, "tests"))

import by_path  # noqa: E402
import results_history  # noqa: E402
from bench import (cpu_s, frames, machine, private_desktop, program_window,  # noqa: E402
                   start_xcompmgr, vm_hwm_kb, watch_damage, write_head)
from harness.processes import kill_group, spawn  # noqa: E402

SIZES = ["1920x1080", "3840x2160"]
SETTLE_S = 4.0    # s after the window maps: fonts, book, first layout; patrol starts at 1.2 s
MEASURE_S = 12.0  # s of patrol with the bubble measured; CPU time comes in 10 ms ticks

# Goals, % of one core (program + X server on X11, the program under KWin), and MB.
GOAL_X11_PCT = 1.5
GOAL_KWIN_PCT = 2.0
GOAL_RSS_MB = 30.0
EXPECTED_FPS = 1000.0 / 16


def parse_args():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--qt5", default=os.path.join(ROOT, "build-bench-qt5-partial", "tevaro"))
    ap.add_argument("--qt6", default=os.path.join(ROOT, "build-bench-qt6-partial", "tevaro"))
    ap.add_argument("--oneko", default=shutil.which("oneko") or "/usr/games/oneko")
    ap.add_argument("--xwatch", default=os.path.join(ROOT, "build-bench-tools", "xwatch"))
    ap.add_argument("--sizes", default=",".join(SIZES))
    ap.add_argument("--repeat", type=int, default=3,
                    help="runs of each row and size; the median is reported (default: %(default)s)")
    ap.add_argument("--no-kwin", action="store_true", help="leave out the nested KWin row")
    ap.add_argument("--out", default=os.path.join(HERE, "RESULTS.md"))
    ap.add_argument("--artifacts", default=os.path.join(ROOT, "build-bench-out", "goal"))
    ap.add_argument("--command", default=None, help="the command line to record in the results")
    return ap.parse_args()


# ---------------------------------------------------------------------------------------
# X11 sessions


def x11_session(argv, size, composited, xwatch, art, tag):
    """argv on a private Xvfb of size, the pointer still in its middle: {"program", "xserver",
    "compositor"} % of one core over MEASURE_S, frames/s of its window, peak RSS MB."""
    w, h = (int(v) for v in size.split("x"))
    procs = []
    tmp = None
    try:
        xvfb, env, tmp = private_desktop(size, os.path.join(art, tag + "-xvfb.log"))
        procs.append(xvfb)
        comp = None
        if composited:
            comp = start_xcompmgr(env, xwatch, os.path.join(art, tag + "-xcompmgr.log"))
            procs.append(comp)
        subprocess.run(["xdotool", "mousemove", str(w // 2), str(h // 2)], env=env, check=True)
        prog = spawn(argv, env, os.path.join(art, tag + "-program.log"))
        procs.append(prog)
        damage = None
        if os.path.basename(argv[0]) == "oneko":
            # Its window names no process; the toy is up once it has drawn the cat.
            time.sleep(1.0)
        else:
            win = program_window(prog, env, xwatch)
            watch, damage = watch_damage(win, env, xwatch, os.path.join(art, tag + "-xwatch.log"))
            procs.append(watch)
        time.sleep(SETTLE_S)
        pids = {"program": prog.pid, "xserver": xvfb.pid}
        if comp:
            pids["compositor"] = comp.pid
        t0, c0 = time.monotonic(), {r: cpu_s(p) for r, p in pids.items()}
        time.sleep(MEASURE_S)
        t1, c1 = time.monotonic(), {r: cpu_s(p) for r, p in pids.items()}
        if prog.poll() is not None:
            raise RuntimeError("%s ended during the session" % argv[0])
        out = {r: 100.0 * (c1[r] - c0[r]) / (t1 - t0) for r in pids}
        out["rss_mb"] = vm_hwm_kb(prog.pid) / 1024.0
        out["fps"] = frames(damage.events, "w", t0, t1)[0] / (t1 - t0) if damage else None
        subprocess.run(["import", "-window", "root", os.path.join(art, tag + ".png")], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return out
    finally:
        for p in reversed(procs):
            kill_group(p, grace=3.0)
        if tmp:
            subprocess.run(["rm", "-rf", tmp])


# ---------------------------------------------------------------------------------------
# Nested KWin


def kwin_session(binary, size, art, tag):
    """The program's % of one core while it patrols under the test bed's nested KWin."""
    wayland = by_path.load("wayland_cost",
                           os.path.join(ROOT, "bench", "wayland_cost", "bench.py"))
    # Only the patrol span is wanted here.
    wayland.IDLE_S = 1.0
    wayland.PATROL_S = MEASURE_S
    wayland.CIRCLE_S = 0.0
    w, h = (int(v) for v in size.split("x"))
    r = wayland.wayland_run("kwin", (w, h), False, binary, art, tag)
    cpu = r["cpu"]["patrol"]
    return {"program": 100.0 * cpu["program"], "compositor": 100.0 * cpu["compositor"]}


# ---------------------------------------------------------------------------------------
# The table


def median_run(runs, key):
    if not runs:
        return None
    m = statistics.median_low([key(r) for r in runs])
    return next(r for r in runs if key(r) == m)


def cell(value, goal, detail=""):
    if value is None:
        return "failed"
    return "**%.2f** (%.2f%s)" % (value / goal, value, detail)


def main():
    a = parse_args()
    sizes = [s for s in a.sizes.split(",") if s]
    os.makedirs(a.artifacts, exist_ok=True)
    missing = [p for p in (a.qt5, a.qt6, a.oneko, a.xwatch) if not os.access(p, os.X_OK)]
    if missing:
        sys.exit("goal: missing %s (run bench/repaint/run.sh)" % ", ".join(missing))
    rows = [("Qt 5, compositor", [a.qt5], True), ("Qt 5, no compositor", [a.qt5], False),
            ("Qt 6, compositor", [a.qt6], True),
            ("oneko, compositor (resting)", [a.oneko], True)]
    where = machine()
    started = time.monotonic()
    results, failed = {}, []
    for label, argv, composited in rows:
        for size in sizes:
            runs = []
            for i in range(a.repeat):
                tag = "%s-%s-%d" % (label.split(",")[0].replace(" ", "").lower() +
                                    ("-comp" if composited else "-nocomp"), size, i)
                print("goal: %s, %s, run %d of %d" % (label, size, i + 1, a.repeat), flush=True)
                try:
                    r = x11_session(argv, size, composited, a.xwatch, a.artifacts, tag)
                except Exception as e:  # noqa: BLE001 - one broken run must not hide the rest
                    print("goal:   failed: %s" % e, flush=True)
                    failed.append("%s %s run %d" % (label, size, i + 1))
                    continue
                print("goal:   program %.2f %%, X server %.2f %%, compositor %.2f %%, %s "
                      "frames/s, peak RSS %.1f MB" % (
                          r["program"], r["xserver"], r.get("compositor", 0.0),
                          "-" if r["fps"] is None else "%.1f" % r["fps"], r["rss_mb"]),
                      flush=True)
                runs.append(r)
            results[(label, size)] = runs
    kwin = {}
    if not a.no_kwin:
        for size in sizes:
            runs = []
            for i in range(a.repeat):
                print("goal: Qt 5, nested KWin, %s, run %d of %d" % (size, i + 1, a.repeat),
                      flush=True)
                try:
                    r = kwin_session(a.qt5, size, a.artifacts, "kwin-%s-%d" % (size, i))
                except Exception as e:  # noqa: BLE001
                    print("goal:   failed: %s" % e, flush=True)
                    failed.append("KWin %s run %d" % (size, i + 1))
                    continue
                print("goal:   program %.2f %%, KWin %.2f %%" % (r["program"], r["compositor"]),
                      flush=True)
                runs.append(r)
            kwin[size] = runs

    lines = ["| build and mode | goal | " + " | ".join(sizes) + " |",
             "|---|--:|" + "--:|" * len(sizes)]
    over = []
    for label, _, _ in rows:
        cells = []
        for size in sizes:
            m = median_run(results.get((label, size)), lambda r: r["program"] + r["xserver"])
            if m is None:
                cells.append("failed")
                continue
            total = m["program"] + m["xserver"]
            fps = "" if m["fps"] is None else ", %.1f frames/s" % m["fps"]
            cells.append(cell(total, GOAL_X11_PCT, " %%: %.2f + X %.2f%s" % (
                m["program"], m["xserver"], fps)))
            if total > GOAL_X11_PCT and not label.startswith("oneko"):
                over.append("%s %s" % (label, size))
        lines.append("| %s | %.1f %% | %s |" % (label, GOAL_X11_PCT, " | ".join(cells)))
    if kwin:
        cells = []
        for size in sizes:
            m = median_run(kwin.get(size), lambda r: r["program"])
            cells.append("failed" if m is None else cell(m["program"], GOAL_KWIN_PCT, " %%; KWin %.2f" % m["compositor"]))
            if m is not None and m["program"] > GOAL_KWIN_PCT:
                over.append("KWin %s" % size)
        lines.append("| Qt 5, nested KWin, layer surface (program) | %.1f %% | %s |" % (
            GOAL_KWIN_PCT, " | ".join(cells)))
    cells = []
    for size in sizes:
        m = median_run(results.get(("Qt 5, compositor", size)), lambda r: r["rss_mb"])
        cells.append("failed" if m is None else cell(m["rss_mb"], GOAL_RSS_MB, " MB"))
        if m is not None and m["rss_mb"] > GOAL_RSS_MB:
            over.append("memory %s" % size)
    lines.append("| Qt 5, X11, peak resident memory | %.0f MB | %s |" % (
        GOAL_RSS_MB, " | ".join(cells)))
    oneko = [median_run(results.get(("oneko, compositor (resting)", s)),
                        lambda r: r["program"] + r["xserver"]) for s in sizes]
    if all(oneko):
        lines.append("| oneko, peak resident memory | - | %s |" % " | ".join(
            "%.1f MB" % m["rss_mb"] for m in oneko))
    table = "\n".join(lines)
    took = time.monotonic() - started
    print()
    print(table)

    previous = results_history.read(a.out)
    with open(a.out, "w") as f:
        write_head(f, "Cost while patrolling with the bubble, against the goal", where, took,
                   a.command)
        f.write("Each figure in bold is the ratio to the goal (1.00 = at it), the median of %d "
                "runs; beside it the measurement.\n\n" % a.repeat)
        f.write(table + "\n\n")
        f.write(METHOD)
        if over or failed:
            f.write("\nOver the goal: %s.\n" % "; ".join(over + ["failed: " + x for x in failed]))
        else:
            f.write("\nEvery build and mode at or under its goal.\n")
    results_history.keep(a.out, previous)
    print("\ngoal: results written to %s" % a.out)
    if over or failed:
        print("goal: OVER THE GOAL: " + "; ".join(over + failed))
        return 1
    print("goal: every build and mode at or under its goal")
    return 0


METHOD = """## How it is measured

X11 rows: each run starts its own Xvfb (depth 24) with xcompmgr, or with nothing (the overlay
is then cut to its shape), puts the pointer in the middle and starts the program; %(settle)g s
after its window maps (the patrol starts 1.2 s after the pointer rests, the bubble shows from
the first frame) the CPU time of the program and of the X server is read over %(measure)g s:
utime + stime from /proc/PID/stat, 100 %% = one core. Frames/s: bursts of damage on the
program's window (XDamage). oneko runs the same way, resting beside the pointer. The KWin
row: the Wayland test bed's nested KWin at the same sizes, the program's own CPU over the
same span (KWin's own shown beside it). Peak resident memory: VmHWM at the end of the Qt 5
compositor runs.
""" % {"settle": SETTLE_S, "measure": MEASURE_S}


if __name__ == "__main__":
    sys.exit(main())
