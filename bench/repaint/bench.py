#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Repaint-cost benchmark: partial against full repaint, scripted sessions on three desktops."""
import argparse
import datetime
import math
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import results_history  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests"))

from harness.processes import kill_group, spawn  # noqa: E402
from harness.waiting import wait_until, WaitTimeout  # noqa: E402
from harness.xserver import client_env, start_xvfb  # noqa: E402
CLK_TCK = os.sysconf("SC_CLK_TCK")

DESKTOPS = ["1920x1080", "3840x2160", "7680x2160"]
VARIANTS = ["partial", "full"]

# Phases of the scripted session, seconds.
SETTLE_S = 3.0       # after the window maps: fonts, book, first layout
MOVE_S = 8.0         # smooth circles, below the split speeds
FLING_BURSTS = 4     # bursts of big jumps, each followed by a short stop
REST_S = 12.0        # pointer still: patrol starts after 1.2 s
PATROL_SKIP_S = 2.0  # of the rest, before the patrol-with-bubble window starts
FRAME_GAP_US = 4000  # damage this far apart belongs to different frames (frames are 16 ms)

# Targets the run must meet.
TARGET_FULL_OVER_PARTIAL_4K = 8.0
TARGET_PARTIAL_4K_OVER_1080 = 1.3
# Patrol with the bubble, program + X server, % of one core: light enough to run all day on
# a laptop; the widest desktop only has to stay clear of the whole-window cost.
TARGET_PATROL_PCT = {"1920x1080": 3.0, "3840x2160": 3.0}
TARGET_PATROL_PCT_OTHER = 15.0
EXPECTED_FPS = 1000.0 / 16
FPS_TOLERANCE = 0.1  # fraction of EXPECTED_FPS the partial build may miss by


def parse_args():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--partial", default=os.path.join(ROOT, "build-bench-qt5-partial", "tevaro"))
    ap.add_argument("--full", default=os.path.join(ROOT, "build-bench-qt5-full", "tevaro"))
    ap.add_argument("--xwatch", default=os.path.join(ROOT, "build-bench-tools", "xwatch"))
    ap.add_argument("--desktops", default=",".join(DESKTOPS),
                    help="comma-separated WxH list (default: %(default)s)")
    ap.add_argument("--repeat", type=int, default=2,
                    help="runs per desktop and variant; the lower median run, by program + X "
                         "cost, is reported (default: %(default)s)")
    ap.add_argument("--out", default=os.path.join(HERE, "RESULTS.md"),
                    help="Markdown results file (default: %(default)s)")
    ap.add_argument("--artifacts", default=os.path.join(ROOT, "build-bench-out"),
                    help="logs and one screenshot per run (default: %(default)s)")
    ap.add_argument("--command", default=None, help="the command line to record in the results")
    ap.add_argument("--variants", default=",".join(VARIANTS),
                    help="comma-separated builds to run, of %(default)s")
    return ap.parse_args()


# ---------------------------------------------------------------------------------------
# Processes


def start_server(size, log_path):
    """Xvfb at size, depth 24, with the extensions the session needs; returns its Popen."""
    proc = start_xvfb(["-screen", "0", size + "x24", "+extension", "Composite",
                       "+extension", "DAMAGE", "-nolisten", "tcp", "-noreset", "-dpi", "96"],
                      log_path, timeout=20)
    if proc is None:
        raise RuntimeError("Xvfb did not start; see " + log_path)
    return proc


def private_desktop(size, log_path):
    """An Xvfb of size for one session: its Popen, a client environment for it and the
    session's private runtime folder, for the caller to remove."""
    tmp = tempfile.mkdtemp(prefix="tevaro-bench-")
    os.chmod(tmp, 0o700)
    xvfb = start_server(size, log_path)
    return xvfb, client_env(xvfb.display, tmp), tmp


def start_xcompmgr(env, xwatch, log_path):
    """xcompmgr on env's display, once it owns the compositing selection; returns its Popen."""
    comp = spawn(["xcompmgr"], env, log_path)

    def owner():
        r = subprocess.run([xwatch, "owner", "_NET_WM_CM_S0"], env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL)
        return r.returncode == 0 and int(r.stdout or b"0") != 0
    try:
        wait_until(owner, 15, 0.05, "xcompmgr")
    except WaitTimeout:
        kill_group(comp)
        raise
    return comp


def program_window(prog, env, xwatch):
    """The X window of the program prog, once it has one; raises if the program ends first."""
    def window():
        if prog.poll() is not None:
            raise RuntimeError("%s ended with status %s" % (prog.args[0], prog.returncode))
        r = subprocess.run([xwatch, "window", str(prog.pid)], env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL)
        return int(r.stdout or b"0")
    return wait_until(window, 20, 0.05, "the program's window")


def watch_damage(win, env, xwatch, log_path, root=False):
    """xwatch reporting the damage of window win (and of the root with root): its Popen and
    the DamageLog collecting what it reports, once it is ready."""
    argv = [xwatch, "damage", str(win)] + (["root"] if root else [])
    watch = spawn(argv, env, log_path, pipe_stdout=True)
    damage = DamageLog(watch)
    damage.start()
    if not damage.ready.wait(10):
        kill_group(watch)
        raise RuntimeError("xwatch did not start")
    return watch, damage


def cpu_s(pid):
    """utime + stime of the whole process, seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def vm_hwm_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


class DamageLog(threading.Thread):
    """Collects the damage rectangles xwatch reports: ('w'|'r', monotonic us, area)."""

    def __init__(self, proc):
        super().__init__(daemon=True)
        self.proc = proc
        self.events = []
        self.ready = threading.Event()

    def run(self):
        for raw in self.proc.stdout:
            parts = raw.split()
            if parts == [b"ready"]:
                self.ready.set()
                continue
            if len(parts) != 7:
                continue
            area = int(parts[5]) * int(parts[6])
            self.events.append((parts[0].decode(), int(parts[1]), area))


def frames(events, kind, t0, t1):
    """Frames of damage of kind in [t0, t1) seconds of the monotonic clock: bursts of
    rectangles with gaps below FRAME_GAP_US; returns (count, mean damaged px per frame)."""
    count, px, last = 0, 0, None
    for k, t_us, area in events:
        if k != kind:
            continue
        if last is None or t_us - last > FRAME_GAP_US:
            if t0 * 1e6 <= t_us < t1 * 1e6:
                count += 1
                counting = True
            else:
                counting = False
        last = t_us
        if counting:
            px += area
    return count, (px / count if count else 0.0)


# ---------------------------------------------------------------------------------------
# The scripted session


def xdotool_chain(env, points, step_s):
    cmd = ["xdotool"]
    for x, y in points:
        cmd += ["mousemove", str(int(round(x))), str(int(round(y))), "sleep", "%.3f" % step_s]
    subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=120, check=True)


def move_points(cx, cy):
    # Two circles of 250 px in 4 s each: about 6 px per 16 ms sample, no split.
    n = int(MOVE_S / 0.016)
    return [(cx + 250 * math.cos(4 * math.pi * i / n), cy + 250 * math.sin(4 * math.pi * i / n))
            for i in range(n + 1)]


def fling_bursts(cx, cy):
    # Jumps of hundreds of px per sample: well past the three-orb speed.
    a, b = (cx - 400, cy - 250), (cx + 400, cy + 250)
    return [[a if i % 2 == 0 else b for i in range(25)] for _ in range(FLING_BURSTS)]


def run_session(binary, size, xwatch, art_dir, tag):
    w, h = (int(v) for v in size.split("x"))
    cx, cy = w // 2, h // 2
    procs = []
    tmp = None
    try:
        xvfb, env, tmp = private_desktop(size, os.path.join(art_dir, tag + "-xvfb.log"))
        procs.append(xvfb)
        comp = start_xcompmgr(env, xwatch, os.path.join(art_dir, tag + "-xcompmgr.log"))
        procs.append(comp)
        subprocess.run(["xdotool", "mousemove", str(cx), str(cy)], env=env, check=True)

        prog = spawn([binary], env, os.path.join(art_dir, tag + "-tevaro.log"))
        procs.append(prog)
        win = program_window(prog, env, xwatch)
        watch, damage = watch_damage(win, env, xwatch, os.path.join(art_dir, tag + "-xwatch.log"),
                                     root=True)
        procs.append(watch)
        time.sleep(SETTLE_S)

        pids = {"program": prog.pid, "xserver": xvfb.pid, "compositor": comp.pid}
        marks = []  # (name, monotonic s, {role: cpu s})

        def mark(name):
            marks.append((name, time.monotonic(), {r: cpu_s(p) for r, p in pids.items()}))

        mark("start")
        xdotool_chain(env, move_points(cx, cy), 0.016)
        mark("moved")
        for burst in fling_bursts(cx, cy):
            xdotool_chain(env, burst, 0.016)
            time.sleep(0.3)  # short of the 1.2 s that starts the patrol
        mark("flung")
        time.sleep(PATROL_SKIP_S)
        mark("patrolling")
        time.sleep(REST_S - PATROL_SKIP_S)
        mark("end")
        if prog.poll() is not None:
            raise RuntimeError("%s ended during the session" % binary)
        hwm = vm_hwm_kb(prog.pid)
        # Pictures for a look afterwards, outside the measured span: patrol, then following.
        shot = ["import", "-window", "root"]
        subprocess.run(shot + [os.path.join(art_dir, tag + "-patrol.png")], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["xdotool", "mousemove", str(cx + 100), str(cy + 100)], env=env)
        time.sleep(0.8)
        subprocess.run(shot + [os.path.join(art_dir, tag + "-follow.png")], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        for p in reversed(procs):
            kill_group(p, grace=3.0)
        if tmp:
            subprocess.run(["rm", "-rf", tmp])
    damage.join(5)
    return summarise(marks, damage.events, hwm)


def summarise(marks, events, hwm_kb):
    by = {name: (t, cpu) for name, t, cpu in marks}

    def span(a, b):
        (ta, ca), (tb, cb) = by[a], by[b]
        d = tb - ta
        cpu = {r: (cb[r] - ca[r]) / d for r in ca}
        fw, px = frames(events, "w", ta, tb)
        fr, _ = frames(events, "r", ta, tb)
        return {"seconds": d, "cpu": cpu, "fps": fw / d, "screen_fps": fr / d, "px": px,
                "total": cpu["program"] + cpu["xserver"]}

    phases = {"all": span("start", "end"), "move": span("start", "moved"),
              "fling": span("moved", "flung"), "patrol": span("patrolling", "end")}
    return {"phases": phases, "hwm_mb": hwm_kb / 1024.0}


# ---------------------------------------------------------------------------------------
# Report


def pct(v):
    return "%.1f" % (100 * v)


def report(results, desktops, args):
    lines = []
    out = lines.append
    out("| desktop | variant | program %CPU | X server %CPU | program + X %CPU | "
        "compositor %CPU | frames/s (window) | updates/s (screen) | px per frame | "
        "peak RSS MB |")
    out("|---|---|--:|--:|--:|--:|--:|--:|--:|--:|")
    for d in desktops:
        for v in VARIANTS:
            r = results.get((d, v))
            if not r:
                continue
            a = r["phases"]["all"]
            out("| %s | %s | %s | %s | %s | %s | %.1f | %.1f | %.0f | %.1f |" % (
                d, v, pct(a["cpu"]["program"]), pct(a["cpu"]["xserver"]), pct(a["total"]),
                pct(a["cpu"]["compositor"]), a["fps"], a["screen_fps"], a["px"], r["hwm_mb"]))
    out("")
    out("Program + X server, % of one core, and frames/s reaching the window, by phase:")
    out("")
    out("| desktop | variant | moving | fps | fling | fps | patrol + bubble | fps |")
    out("|---|---|--:|--:|--:|--:|--:|--:|")
    for d in desktops:
        for v in VARIANTS:
            r = results.get((d, v))
            if not r:
                continue
            p = r["phases"]
            out("| %s | %s | %s | %.1f | %s | %.1f | %s | %.1f |" % (
                d, v, pct(p["move"]["total"]), p["move"]["fps"], pct(p["fling"]["total"]),
                p["fling"]["fps"], pct(p["patrol"]["total"]), p["patrol"]["fps"]))
    out("")

    checks = []

    def total(d, v):
        r = results.get((d, v))
        return r["phases"]["all"]["total"] if r else None

    fp, pp = total("3840x2160", "full"), total("3840x2160", "partial")
    if fp is not None and pp:
        ratio = fp / pp
        checks.append(("full / partial, program + X, 3840x2160", "%.1f" % ratio,
                       ">= %g" % TARGET_FULL_OVER_PARTIAL_4K,
                       ratio >= TARGET_FULL_OVER_PARTIAL_4K))
    p4, p1 = total("3840x2160", "partial"), total("1920x1080", "partial")
    if p4 is not None and p1:
        ratio = p4 / p1
        checks.append(("partial 3840x2160 / partial 1920x1080", "%.2f" % ratio,
                       "<= %g" % TARGET_PARTIAL_4K_OVER_1080,
                       ratio <= TARGET_PARTIAL_4K_OVER_1080))
    for d in desktops:
        r = results.get((d, "partial"))
        if r:
            v = 100 * r["phases"]["patrol"]["total"]
            target = TARGET_PATROL_PCT.get(d, TARGET_PATROL_PCT_OTHER)
            checks.append(("patrol + bubble, partial, %s, %% of one core" % d, "%.1f" % v,
                           "<= %g" % target, v <= target))
    for d in desktops:
        r = results.get((d, "partial"))
        if r:
            f = r["phases"]["all"]["fps"]
            checks.append(("frames/s reaching the window, partial, %s" % d, "%.1f" % f,
                           "%.1f +- %d %%" % (EXPECTED_FPS, 100 * FPS_TOLERANCE),
                           abs(f - EXPECTED_FPS) <= FPS_TOLERANCE * EXPECTED_FPS))
    for d in desktops:
        r = results.get((d, "full"))
        if r:
            f = r["phases"]["all"]["fps"]
            checks.append(("frames/s reaching the window, full, %s (shown, not checked)" % d,
                           "%.1f" % f, "~%.1f" % EXPECTED_FPS, None))
    for d in desktops:
        r = results.get((d, "full"))
        if r:
            v = 100 * r["phases"]["patrol"]["total"]
            checks.append(("patrol + bubble, full, %s (shown, not checked)" % d, "%.1f" % v,
                           "", None))
    out("| check | measured | target | result |")
    out("|---|--:|--:|---|")
    for name, value, target, ok in checks:
        out("| %s | %s | %s | %s |" % (name, value, target,
                                       "-" if ok is None else ("pass" if ok else "MISSED")))
    missed = [c for c in checks if c[3] is False]
    return "\n".join(lines), missed


def machine():
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    try:
        load = os.getloadavg()[0]
    except OSError:
        load = float("nan")
    commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()
    # The programs build from the working tree, which may hold changes not yet committed.
    dirty = subprocess.run(["git", "-C", ROOT, "diff", "--quiet", "HEAD", "--", "tevaro",
                            "CMakeLists.txt"]).returncode != 0
    return "%s, %d CPUs, load %.1f at the start; commit %s%s" % (
        model, os.cpu_count(), load, commit.strip() or "?",
        " with uncommitted changes to the program" if dirty else "")


def write_head(f, title, where, took, command):
    """A results file's title, when and where it was measured, and the command."""
    f.write("# %s\n\n" % title)
    f.write("Measured %s on %s, %.0f s of sessions.\n\n" % (
        datetime.date.today().isoformat(), where, took))
    f.write("Command: `%s`\n\n" % (command or " ".join(sys.argv)))


def main():
    args = parse_args()
    variants = [v for v in args.variants.split(",") if v in VARIANTS]
    needed = [args.xwatch] + [args.partial if v == "partial" else args.full for v in variants]
    for b in needed:
        if not os.access(b, os.X_OK):
            sys.exit("bench: missing %s (run bench/repaint/run.sh --partial-full)" % b)
    desktops = [d.strip() for d in args.desktops.split(",") if d.strip()]
    os.makedirs(args.artifacts, exist_ok=True)
    where = machine()
    started = time.monotonic()
    results = {}
    failures = []
    for d in desktops:
        for v in variants:
            runs = []
            for i in range(args.repeat):
                tag = "%s-%s-%d" % (d, v, i)
                print("bench: %s %s run %d of %d" % (d, v, i + 1, args.repeat), flush=True)
                try:
                    r = run_session(args.partial if v == "partial" else args.full, d,
                                    args.xwatch, args.artifacts, tag)
                except (RuntimeError, OSError, subprocess.SubprocessError, WaitTimeout) as e:
                    # One broken run must not hide the others' figures.
                    print("bench:   run failed: %s" % e, flush=True)
                    failures.append(("run %s" % tag, "failed", "completes", False))
                    continue
                a = r["phases"]["all"]
                print("bench:   program %s %%, X server %s %%, %.1f frames/s over %.1f s "
                      "(moving %.1f s, fling %.1f s, patrol %.1f s)" % (
                          pct(a["cpu"]["program"]), pct(a["cpu"]["xserver"]), a["fps"],
                          a["seconds"], r["phases"]["move"]["seconds"],
                          r["phases"]["fling"]["seconds"], r["phases"]["patrol"]["seconds"]),
                      flush=True)
                runs.append(r)
            if not runs:
                continue
            med = statistics.median_low([r["phases"]["all"]["total"] for r in runs])
            results[(d, v)] = next(r for r in runs if r["phases"]["all"]["total"] == med)
    table, missed = report(results, desktops, args)
    missed = failures + missed
    print()
    print(table)
    took = time.monotonic() - started

    previous = results_history.read(args.out)
    with open(args.out, "w") as f:
        write_head(f, "Repaint cost: partial against full repaint", where, took, args.command)
        f.write(table + "\n\n")
        f.write(METHOD)
        f.write("* Each desktop and variant ran %d time(s); the table holds the lower median "
                "run by program + X cost.\n" % args.repeat)
        if missed:
            f.write("\nMissed: " + "; ".join("%s = %s (target %s)" % c[:3] for c in missed)
                    + "\n")
    print()
    results_history.keep(args.out, previous)
    print("bench: results written to %s; logs and screenshots in %s" % (args.out, args.artifacts))
    if missed:
        print("bench: MISSED: " + "; ".join("%s = %s (target %s)" % c[:3] for c in missed))
        return 1
    print("bench: every target met")
    return 0


METHOD = """## How it is measured

Each run starts its own Xvfb (depth 24) with xcompmgr, then the program, and waits %(settle)g s
after its window maps. The same xdotool session follows on every desktop, around its centre:
%(move)g s of smooth circles (about 6 px per 16 ms, no split), %(bursts)d bursts of jumps of
940 px every 16 ms with 0.3 s stops (two and three orbs), then %(rest)g s with the pointer
still; the patrol-with-bubble figures cover the last %(patrol)g s of that rest. The bubble
shows from the first frame and stays for 45 s, so it is up throughout.

* %%CPU: utime + stime from /proc/PID/stat over the measured span, divided by CLK_TCK and by
  the span: 100 %% is one core. "program + X" is the cost the targets use; the compositor's
  own cost is shown beside it.
* Frames/s (window): damage on the program's window, seen by `xwatch` (XDamage, raw
  rectangles): each drawing request reports its rectangles at once, so a frame's repaint
  arrives as one burst; bursts more than %(gap)g ms apart are separate frames. Updates/s
  (screen): the same count on the root window, which the compositor draws onto.
* px per frame: the mean damaged area of one frame of the window.
* Peak RSS: VmHWM of the program at the end of the session.
""" % {"settle": SETTLE_S, "move": MOVE_S, "bursts": FLING_BURSTS, "rest": REST_S,
       "patrol": REST_S - PATROL_SKIP_S, "gap": FRAME_GAP_US / 1000}


if __name__ == "__main__":
    sys.exit(main())
