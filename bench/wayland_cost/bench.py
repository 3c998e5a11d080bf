#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Cost of the overlay under nested KWin and nested mutter, and its memory on Xvfb.

Wayland part: the program runs in the Wayland test bed (tests/wayland/testbed.py) with the
bubble showing, first while it patrols (pointer still), then while the pointer circles. Each
run is done twice: once with the Wayland protocol log on, to count the frames that reach the
compositor, and once without it, for the CPU figures (the log itself costs CPU).

* KWin: the overlay is a layer surface of the program's own Wayland connection. The program
  runs with WAYLAND_DEBUG=client; the frames are its wl_surface.commit requests on the
  surface(s) it made layer surfaces of (get_layer_surface in the same log).
* mutter: the overlay is an XWayland window. XWayland inherits WAYLAND_DEBUG=client from
  mutter and logs its own requests; the frames are the commits of the XWayland surface that
  commits most (the overlay: the program's other X window, the desktop window under mutter,
  is painted once).

In the runs with the log the damage on the root window of the host Xvfb (into which the
nested compositor draws its output) is counted too: how often, and how much of the output,
the compositor puts on screen.

Memory part: the program on a private Xvfb with xcompmgr at each desktop size, patrolling
with the bubble: its /proc status read once a second, its smaps at the end.

Not a test, and not built or run by CMake: it prints tables, and writes RESULTS.md with
--write. Pin it to the CPUs it may use:

    taskset -c 6-8 python3 bench/wayland_cost/bench.py --tevaro build-bench/tevaro [--write]
"""

import argparse
import collections
import ctypes
import datetime
import math
import os
import re
import select
import shutil
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests"))
sys.path.insert(0, os.path.join(ROOT, "bench"))

from harness.display import Display  # noqa: E402
import by_path  # noqa: E402
import results_history  # noqa: E402
from harness.beds import open_session  # noqa: E402


# Under a name of its own: "bench" would be this file again.
repaint = by_path.load("repaint_bench", os.path.join(ROOT, "bench", "repaint", "bench.py"))
cpu_s = repaint.cpu_s  # utime + stime of the whole process, s

IDLE_S = 8.0      # s of the test bed alone, before the program starts
SKIP_S = 4.0      # s from the program's start to the first measured span: window mapped, fonts
PATROL_S = 20.0   # s of the patrol span: pointer still, the bubble up
CIRCLE_S = 10.0   # s of the circling span
RADIUS = 250      # px, the pointer's circle around the output's centre
STEP_S = 0.016    # s between pointer steps
MEM_SAMPLE_S = 1.0
# The bubble shows 0.9 s after the start and for 45 s; the next passage replaces it 22 s after
# the first (MANUAL_GAP_MS), so it is up throughout both spans.

LAYER = re.compile(r"get_layer_surface\(new id zwlr_layer_surface_v1@\d+, wl_surface@(\d+),")
STAMP = re.compile(r"^\[\s*(\d+)\.(\d+)\]\s+(.*)$")
REQ = re.compile(r"^-> wl_surface@(\d+)\.(commit|attach|damage_buffer|damage)\((.*)\)")
CREATE_BUFFER = re.compile(r"^-> wl_shm_pool@\d+\.create_buffer\(new id wl_buffer@(\d+), "
                           r"(-?\d+), (\d+), (\d+), (\d+), (\d+)\)")


def parse_args():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--tevaro", default=os.path.join(ROOT, "build-bench", "tevaro"))
    ap.add_argument("--runs", type=int, default=3, help="runs of each measurement")
    ap.add_argument("--kinds", default="kwin,mutter", help="compositors of the test bed")
    ap.add_argument("--size", default="1920x1080", help="the nested output, WxH")
    ap.add_argument("--memory-sizes", default="1920x1080,3840x2160",
                    help="Xvfb desktops of the memory part, comma-separated; empty for none")
    ap.add_argument("--artifacts", default=os.path.join(ROOT, "build-bench-out", "wayland_cost"))
    ap.add_argument("--patrol-s", type=float, default=PATROL_S, help="s of the patrol span")
    ap.add_argument("--circle-s", type=float, default=CIRCLE_S, help="s of the circling span")
    ap.add_argument("--profile", default="", metavar="KIND",
                    help="only a perf profile of the program under KIND (kwin or mutter)")
    ap.add_argument("--write", action="store_true", help="write the tables to --out")
    ap.add_argument("--out", default=os.path.join(HERE, "RESULTS.md"),
                    help="where --write puts them (default: %(default)s)")
    return ap.parse_args()


# ---------------------------------------------------------------------------------------
# /proc


def status(pid):
    """Fields of /proc/PID/status in kB: VmHWM, VmRSS, RssAnon, RssFile, RssShmem."""
    out = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmHWM", "VmRSS", "RssAnon", "RssFile", "RssShmem"):
                out[key] = int(rest.split()[0])
    return out


def smaps(pid):
    """Resident kB of the process by kind of mapping, and the shared-memory mappings (name,
    size kB, resident kB): SysV segments, memfd and /dev/shm files, deleted files mapped
    shared (the X server's shared-memory segments)."""
    kinds = collections.Counter()
    by_file = collections.Counter()
    shared = []
    name, size, rss, anon = None, 0, 0, 0

    def close():
        if name is None:
            return
        if name.startswith("/SYSV") or name.startswith("/memfd:") or \
                name.startswith("/dev/shm/") or name.endswith("(deleted)"):
            kinds["shared memory"] += rss
            shared.append((name, size, rss))
        elif name in ("", "[heap]", "[stack]") or name.startswith("[anon"):
            kinds["anonymous"] += rss
        elif name.startswith("["):
            kinds["other"] += rss
        else:
            kinds["file"] += rss
            # Pages of a file mapping written to (relocations, data): private copies, counted
            # as anonymous by /proc/PID/status.
            kinds["file: private copies"] += anon
            base = os.path.basename(name)
            by_file[base] += rss
            if base.startswith("libQt5") or base.startswith("libQt6"):
                kinds["file: Qt"] += rss
            elif base.startswith("tevaro"):
                kinds["file: program"] += rss
            elif ".ttf" in base or ".otf" in base or ".ttc" in base:
                kinds["file: fonts"] += rss
            elif "icu" in base:
                kinds["file: ICU"] += rss
            else:
                kinds["file: other"] += rss

    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            first = line.split(None, 1)[0]
            if "-" in first and not first.endswith(":"):
                close()
                parts = line.split(None, 5)
                name = parts[5].strip() if len(parts) > 5 else ""
                size, rss, anon = 0, 0, 0
            elif first == "Anonymous:":
                anon = int(line.split()[1])
            elif first == "Size:":
                size = int(line.split()[1])
            elif first == "Rss:":
                rss = int(line.split()[1])
    close()
    kinds["top files"] = by_file.most_common(12)
    return dict(kinds), shared


def children(pid, comm):
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                raw = f.read()
        except OSError:
            continue
        name = raw[raw.index("(") + 1:raw.rindex(")")]
        ppid = int(raw.rsplit(")", 1)[1].split()[1])
        if ppid == pid and name == comm:
            out.append(int(entry))
    return out


# ---------------------------------------------------------------------------------------
# The Wayland protocol log


def log_stamp(t):
    """The stamp libwayland (1.21) prints for wall-clock time t: microseconds of the
    realtime clock kept in 32 bits, printed in ms; it starts over every 4295 s."""
    return (int(t * 1e6) % (1 << 32)) / 1000.0


def in_span(stamp, a, b):
    return a <= stamp < b if a <= b else (stamp >= a or stamp < b)


def read_log(path, spans):
    """Per span name: {surface: {"commits", "damage_px", "buffers"}}, the layer surfaces named
    in the log, and the wl_buffers created (id -> (w, h, stride)). spans: name -> (t0, t1)
    wall-clock seconds."""
    marks = {n: (log_stamp(a), log_stamp(b)) for n, (a, b) in spans.items()}
    per = {n: collections.defaultdict(lambda: {"commits": 0, "damage_px": 0, "buffers": set()})
           for n in spans}
    layers, buffers = set(), {}
    attached = {}
    with open(path, errors="replace") as f:
        for line in f:
            m = STAMP.match(line)
            if not m:
                continue
            stamp = float(m.group(1) + "." + m.group(2))
            text = m.group(3)
            lm = LAYER.search(text)
            if lm:
                layers.add(lm.group(1))
                continue
            bm = CREATE_BUFFER.match(text)
            if bm:
                buffers[bm.group(1)] = (int(bm.group(3)), int(bm.group(4)), int(bm.group(5)))
                continue
            rm = REQ.match(text)
            if not rm:
                continue
            surface, req, args = rm.groups()
            if req == "attach":
                b = re.match(r"wl_buffer@(\d+)", args)
                attached[surface] = b.group(1) if b else None
            for n, (a, b) in marks.items():
                if not in_span(stamp, a, b):
                    continue
                s = per[n][surface]
                if req == "commit":
                    s["commits"] += 1
                    if attached.get(surface):
                        s["buffers"].add(attached[surface])
                elif req in ("damage_buffer", "damage"):
                    v = [int(x) for x in args.split(", ")]
                    s["damage_px"] += v[2] * v[3]
    return per, layers, buffers


# ---------------------------------------------------------------------------------------
# One Wayland run


class _Rect(ctypes.Structure):  # XRectangle
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]


class _DamageNotify(ctypes.Structure):  # XDamageNotifyEvent
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("drawable", ctypes.c_ulong),
                ("damage", ctypes.c_ulong), ("level", ctypes.c_int), ("more", ctypes.c_int),
                ("timestamp", ctypes.c_ulong), ("area", _Rect), ("geometry", _Rect)]


class HostDamage(threading.Thread):
    """Every damage rectangle on the root window of the host Xvfb, which is what the nested
    compositor draws into its output window, through libXdamage (raw rectangles, as
    bench/repaint/xwatch.c asks for them, without a build step). .events as the repaint
    bench's DamageLog keeps them: ("w", monotonic us, area)."""

    def __init__(self, display_name):
        super().__init__(daemon=True)
        self.events = []
        self.stop = False
        x11 = self.x11 = ctypes.CDLL("libX11.so.6")
        damage = ctypes.CDLL("libXdamage.so.1")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        for name in ("XPending", "XConnectionNumber", "XCloseDisplay"):
            getattr(x11, name).argtypes = [ctypes.c_void_p]
        x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                 ctypes.POINTER(ctypes.c_int)]
        damage.XDamageCreate.restype = ctypes.c_ulong
        damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        self.display = x11.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError("no X connection to " + display_name)
        base, error = ctypes.c_int(), ctypes.c_int()
        if not damage.XDamageQueryExtension(self.display, ctypes.byref(base),
                                            ctypes.byref(error)):
            raise RuntimeError("no DAMAGE extension on " + display_name)
        self.notify = base.value  # XDamageNotify: the extension's first event
        raw_rectangles = 0
        damage.XDamageCreate(self.display, x11.XDefaultRootWindow(self.display), raw_rectangles)
        x11.XSync(self.display, 0)

    def run(self):
        x11 = self.x11
        fd = x11.XConnectionNumber(self.display)
        event = (ctypes.c_long * 24)()  # XEvent
        while not self.stop:
            if not x11.XPending(self.display):
                select.select([fd], [], [], 0.1)
                continue
            x11.XNextEvent(self.display, event)
            n = ctypes.cast(event, ctypes.POINTER(_DamageNotify)).contents
            if n.type == self.notify:
                self.events.append(("w", int(time.monotonic() * 1e6),
                                    n.area.width * n.area.height))

    def close(self):
        self.stop = True
        self.join(2)
        self.x11.XCloseDisplay(self.display)


def wayland_run(kind, size, counting, binary, art, tag):
    """One session: {"cpu": {span: {role: fraction of a core}}, "frames": {span: ...},
    "memory": status at the end}."""
    os.environ["TEVARO_E2E_ARTIFACTS"] = art
    if counting and kind == "mutter":
        # Seen by mutter and so by the XWayland it starts; the program's own is cleared below.
        os.environ["WAYLAND_DEBUG"] = "client"
    try:
        s = open_session(kind, size=size, tag=tag)
    finally:
        os.environ.pop("WAYLAND_DEBUG", None)
    host = None
    try:
        w, h = size
        cx, cy = w // 2, h // 2
        s.move(cx, cy)
        # The test bed's own cost, before the program starts: the same processes, idle.
        xwayland = children(s.compositor.pid, "Xwayland")
        base = {"compositor": s.compositor.pid, "Xwayland": xwayland[0] if xwayland else None,
                "host Xvfb": s.xvfb.procs[0].pid}
        t0, c0 = time.monotonic(), {r: cpu_s(p) for r, p in base.items() if p}
        time.sleep(IDLE_S)
        t1, c1 = time.monotonic(), {r: cpu_s(p) for r, p in base.items() if p}
        idle = {r: (c1[r] - c0[r]) / (t1 - t0) for r in c0}
        if counting:
            host = HostDamage(s.xvfb.name)
            host.start()
        debug = "client" if counting and kind == "kwin" else ""
        app = s.start_program(env={"WAYLAND_DEBUG": debug}, binary=binary)
        started = time.time()
        time.sleep(SKIP_S)
        if not app.running():
            raise RuntimeError("the program ended:\n" + app.output())
        xwayland = children(s.compositor.pid, "Xwayland")
        pids = {"program": app.pid, "compositor": s.compositor.pid,
                "Xwayland": xwayland[0] if xwayland else None,
                "host Xvfb": s.xvfb.procs[0].pid}
        marks = {}

        def mark(name):
            marks[name] = (time.time(), time.monotonic(),
                           {r: cpu_s(p) for r, p in pids.items() if p})

        mark("start")
        time.sleep(PATROL_S)
        mark("patrolled")
        end = time.monotonic() + CIRCLE_S
        a = 0.0
        while time.monotonic() < end:
            a += 2 * math.pi * STEP_S / 4.0  # one round in 4 s: about 6 px a step
            s.move(cx + RADIUS * math.cos(a), cy + RADIUS * math.sin(a))
            time.sleep(STEP_S)
        mark("circled")
        if not app.running():
            raise RuntimeError("the program ended:\n" + app.output())
        memory = status(app.pid)
        kinds, shared = smaps(app.pid)
        s.screenshot(os.path.join(art, tag + "-end"))
        spans = {"patrol": ("start", "patrolled"), "circle": ("patrolled", "circled")}
        cpu = {}
        for n, (x, y) in spans.items():
            (_, ma, ca), (_, mb, cb) = marks[x], marks[y]
            cpu[n] = {r: (cb[r] - ca[r]) / (mb - ma) for r in ca}
        frames = {}
        if counting:
            time.sleep(0.5)  # the log's last lines
            log = app.log_path if kind == "kwin" else s.compositor_log_path()
            kept = os.path.join(art, tag + "-protocol.log")
            shutil.copyfile(log, kept)
            walls = {n: (marks[x][0], marks[y][0]) for n, (x, y) in spans.items()}
            per, layers, buffers = read_log(kept, walls)
            for n, surfaces in per.items():
                seconds = walls[n][1] - walls[n][0]
                if kind == "kwin":
                    chosen = [k for k in surfaces if k in layers]
                else:
                    chosen = sorted(surfaces, key=lambda k: surfaces[k]["commits"])[-1:]
                commits = sum(surfaces[k]["commits"] for k in chosen)
                px = sum(surfaces[k]["damage_px"] for k in chosen)
                used = set().union(*(surfaces[k]["buffers"] for k in chosen)) if chosen else set()
                frames[n] = {"fps": commits / seconds, "px": px / commits if commits else 0.0,
                             "surfaces": len(chosen), "buffers": len(used),
                             "buffer_sizes": sorted({buffers[b] for b in used if b in buffers}),
                             "others": {k: v["commits"] for k, v in surfaces.items()
                                        if k not in chosen}}
                if host:
                    x, y = spans[n]
                    count, px = repaint.frames(host.events, "w", marks[x][1], marks[y][1])
                    frames[n]["host_fps"] = count / seconds
                    frames[n]["host_px"] = px
        cpu["idle"] = idle
        return {"cpu": cpu, "frames": frames, "memory": memory, "smaps": kinds,
                "shared": shared, "started": started}
    finally:
        if host:
            host.close()
        s.close()


def profile_run(kind, size, binary, art, seconds):
    """perf record (DWARF call graphs) of the program for seconds of patrol with the bubble,
    outside the measured runs; prints where its time goes."""
    os.environ["TEVARO_E2E_ARTIFACTS"] = art
    data = os.path.join(art, "perf-%s.data" % kind)
    s = open_session(kind, size=size, tag="perf-" + kind)
    try:
        s.move(size[0] // 2, size[1] // 2)
        app = s.start_program(binary=binary)
        time.sleep(SKIP_S)
        subprocess.run(["perf", "record", "-q", "-F", "499", "--call-graph", "dwarf", "-o", data,
                        "-p", str(app.pid), "--", "sleep", str(seconds)], check=True)
        # The compositor by library alone: its drawing is JIT-compiled code without symbols.
        subprocess.run(["perf", "record", "-q", "-F", "499", "-o", data + ".compositor",
                        "-p", str(s.compositor.pid), "--", "sleep", str(seconds)], check=True)
    finally:
        s.close()
    for what, path, sort in (("program", data, ["dso,symbol", "-G"]),
                             ("compositor", data + ".compositor", ["dso"])):
        report = subprocess.run(["perf", "report", "-i", path, "--no-children", "--stdio",
                                 "--percent-limit", "2", "--sort"] + sort,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()
        out = os.path.join(art, "perf-%s-%s.txt" % (kind, what))
        with open(out, "w") as f:
            f.write(report)
        print("bench: profile of the %s under %s in %s" % (what, kind, out))


# ---------------------------------------------------------------------------------------
# One memory run on Xvfb


def memory_run(size, binary, art, tag):
    os.environ["TEVARO_E2E_ARTIFACTS"] = art
    w, h = size
    d = Display(size=size, compositor=True, tag=tag)
    try:
        d.move(w // 2, h // 2)
        app = d.start_program(binary=binary)
        time.sleep(SKIP_S)
        samples = []
        end = time.monotonic() + PATROL_S
        while time.monotonic() < end:
            if not app.running():
                raise RuntimeError("the program ended:\n" + app.output())
            samples.append(status(app.pid))
            time.sleep(MEM_SAMPLE_S)
        last = status(app.pid)
        kinds, shared = smaps(app.pid)
        d.screenshot(os.path.join(art, tag + "-end"))
        return {"hwm": last["VmHWM"], "rss": statistics.median(x["VmRSS"] for x in samples),
                "rss_min": min(x["VmRSS"] for x in samples),
                "rss_max": max(x["VmRSS"] for x in samples),
                "anon": last["RssAnon"], "filek": last["RssFile"], "shmem": last["RssShmem"],
                "smaps": kinds, "shared": shared}
    finally:
        d.close()


# ---------------------------------------------------------------------------------------
# Report


def med(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else float("nan")


def rng(values, fmt):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    return (fmt + " (" + fmt + "-" + fmt + ")") % (statistics.median(values), min(values),
                                                 max(values))


def mb(kb):
    return kb / 1024.0


def wayland_tables(results, size):
    out = []
    roles = ["program", "compositor", "Xwayland", "host Xvfb"]
    out.append("CPU, %% of one core, median (lowest-highest) of %d runs without the protocol log:"
               % max(len(v["cpu"]) for v in results.values()))
    out.append("")
    out.append("| compositor | span | " + " | ".join(roles) + " |")
    out.append("|---|---|" + "--:|" * len(roles))
    for kind in results:
        for span in ("idle", "patrol", "circle"):
            runs = [r for r in results[kind]["cpu"]]
            out.append("| %s %s | %s | %s |" % (kind, "x".join(map(str, size)), span, " | ".join(
                rng([100 * r["cpu"][span].get(role, float("nan")) for r in runs
                     if role in r["cpu"][span]], "%.1f") for role in roles)))
    out.append("")
    out.append("Frames a second of the overlay's surface that reach the compositor, median "
               "(lowest-highest), from the runs with the protocol log; damaged px per frame; "
               "the buffers it committed; CPU of those runs (the log's cost included):")
    out.append("")
    out.append("| compositor | span | frames/s | damaged px per frame | buffers committed | "
               "host Xvfb updates/s | px per host update | program %CPU, logging | "
               "Xwayland %CPU, logging |")
    out.append("|---|---|--:|--:|---|--:|--:|--:|--:|")
    for kind in results:
        for span in ("patrol", "circle"):
            runs = results[kind]["count"]
            f = [r["frames"][span] for r in runs]
            bufs = sorted({"%d of %s" % (x["buffers"], "/".join(
                "%dx%d" % b[:2] for b in x["buffer_sizes"]) or "XWayland's") for x in f})
            out.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
                kind, span, rng([x["fps"] for x in f], "%.1f"), rng([x["px"] for x in f], "%.0f"),
                ", ".join(bufs), rng([x.get("host_fps") for x in f], "%.1f"),
                rng([x.get("host_px") for x in f], "%.0f"),
                rng([100 * r["cpu"][span]["program"] for r in runs], "%.1f"),
                rng([100 * r["cpu"][span]["Xwayland"] for r in runs
                     if "Xwayland" in r["cpu"][span]], "%.1f")))
    out.append("")
    out.append("Program's memory at the end of the runs without the log, MB, median "
               "(lowest-highest):")
    out.append("")
    out.append("| compositor | VmHWM | VmRSS | RssAnon | RssFile | RssShmem |")
    out.append("|---|--:|--:|--:|--:|--:|")
    for kind in results:
        runs = results[kind]["cpu"]
        out.append("| %s | %s |" % (kind, " | ".join(
            rng([mb(r["memory"][k]) for r in runs], "%.1f")
            for k in ("VmHWM", "VmRSS", "RssAnon", "RssFile", "RssShmem"))))
    out.append("")
    out.append("Shared-memory mappings of the program in the last run (name, size MB, resident "
               "MB):")
    out.append("")
    for kind in results:
        for name, size_kb, rss in results[kind]["cpu"][-1]["shared"]:
            out.append("* %s: `%s` %.1f, %.1f" % (kind, name, mb(size_kb), mb(rss)))
    return "\n".join(out)


def memory_tables(results):
    out = []
    out.append("| desktop | backing store w x h x 4, MB | VmHWM | VmRSS (steady) | RssAnon | "
               "RssFile | RssShmem |")
    out.append("|---|--:|--:|--:|--:|--:|--:|")
    for size, runs in results.items():
        w, h = size
        out.append("| %dx%d | %.1f | %s | %s | %s | %s | %s |" % (
            w, h, w * h * 4 / 1048576.0, rng([mb(r["hwm"]) for r in runs], "%.1f"),
            rng([mb(r["rss"]) for r in runs], "%.1f"), rng([mb(r["anon"]) for r in runs], "%.1f"),
            rng([mb(r["filek"]) for r in runs], "%.1f"),
            rng([mb(r["shmem"]) for r in runs], "%.1f")))
    out.append("")
    out.append("Resident MB by mapping (smaps at the end, median of the runs):")
    out.append("")
    keys = ["anonymous", "shared memory", "file", "file: private copies", "file: Qt",
            "file: fonts", "file: ICU", "file: program", "file: other", "other"]
    out.append("| desktop | " + " | ".join(keys) + " |")
    out.append("|---|" + "--:|" * len(keys))
    for size, runs in results.items():
        out.append("| %dx%d | %s |" % (size[0], size[1], " | ".join(
            "%.1f" % mb(med([r["smaps"].get(k, 0) for r in runs])) for k in keys)))
    out.append("")
    out.append("Shared-memory mappings of the last run (name, size MB, resident MB):")
    out.append("")
    for size, runs in results.items():
        for name, size_kb, rss in runs[-1]["shared"]:
            out.append("* %dx%d: `%s` %.1f, %.1f" % (size[0], size[1], name, mb(size_kb), mb(rss)))
    out.append("")
    out.append("Largest file mappings of the last run, resident MB:")
    out.append("")
    for size, runs in results.items():
        out.append("* %dx%d: %s" % (size[0], size[1], ", ".join(
            "%s %.1f" % (n, mb(k)) for n, k in runs[-1]["smaps"]["top files"])))
    return "\n".join(out)


def main():
    global PATROL_S, CIRCLE_S
    args = parse_args()
    PATROL_S, CIRCLE_S = args.patrol_s, args.circle_s
    if not os.access(args.tevaro, os.X_OK):
        sys.exit("bench: no program at %s" % args.tevaro)
    binary = os.path.abspath(args.tevaro)
    os.makedirs(args.artifacts, exist_ok=True)
    where = repaint.machine()
    try:
        cpus = sorted(os.sched_getaffinity(0))
    except AttributeError:
        cpus = []
    size = tuple(int(v) for v in args.size.split("x"))
    if args.profile:
        profile_run(args.profile, size, binary, args.artifacts, 5)
        return 0
    started = time.monotonic()
    wl = collections.OrderedDict()
    for kind in [k for k in args.kinds.split(",") if k]:
        wl[kind] = {"count": [], "cpu": []}
        for i in range(args.runs):
            for counting in (True, False):
                tag = "%s-%s-%d" % (kind, "log" if counting else "cpu", i)
                print("bench: %s" % tag, flush=True)
                r = wayland_run(kind, size, counting, binary, args.artifacts, tag)
                wl[kind]["count" if counting else "cpu"].append(r)
                print("bench:   cpu %s" % {n: {k: round(100 * v, 1) for k, v in c.items()}
                                           for n, c in r["cpu"].items()}, flush=True)
                print("bench:   %d shared-memory mapping(s), RssShmem %.1f MB" % (
                    len(r["shared"]), mb(r["memory"]["RssShmem"])), flush=True)
                for n, f in r["frames"].items():
                    print("bench:   %s %.1f frames/s, %.0f px/frame, %d surface(s), %d buffers "
                          "%s, others %s" % (n, f["fps"], f["px"], f["surfaces"], f["buffers"],
                                             f["buffer_sizes"], f["others"]), flush=True)
    mem = collections.OrderedDict()
    for text in [t for t in args.memory_sizes.split(",") if t]:
        msize = tuple(int(v) for v in text.split("x"))
        mem[msize] = []
        for i in range(args.runs):
            tag = "xvfb-%s-%d" % (text, i)
            print("bench: %s" % tag, flush=True)
            r = memory_run(msize, binary, args.artifacts, tag)
            mem[msize].append(r)
            print("bench:   HWM %.1f MB, RSS %.1f MB, anon %.1f, file %.1f, shmem %.1f" % (
                mb(r["hwm"]), mb(r["rss"]), mb(r["anon"]), mb(r["filek"]), mb(r["shmem"])),
                flush=True)
    took = time.monotonic() - started
    text = []
    if wl:
        text.append(wayland_tables(wl, size))
    if mem:
        text.append(memory_tables(mem))
    body = "\n\n".join(text)
    print()
    print(body)
    if args.write:
        previous = results_history.read(args.out)
        with open(args.out, "w") as f:
            f.write("# Overlay cost under KWin and mutter, memory on Xvfb\n\n")
            f.write("Measured %s on %s; this process and all it started on CPUs %s; %.0f s.\n\n"
                    "Command: `%s`\n\n" % (
                        datetime.date.today().isoformat(), where,
                        ",".join(map(str, cpus)) or "?", took, " ".join(sys.argv)))
            f.write(body + "\n\n")
            f.write(METHOD % {"idle": IDLE_S, "skip": SKIP_S, "patrol": PATROL_S,
                              "circle": CIRCLE_S, "radius": RADIUS})
        results_history.keep(args.out, previous)
    return 0


METHOD = """## How each figure is counted

* Wayland runs: the test bed's Session (tests/wayland/testbed.py) of the compositor on its
  own Xvfb ("host Xvfb"), the pointer at the output's centre. The test bed alone is measured
  first for %(idle)g s ("idle"). Then the program starts; %(skip)g s later (the bubble shows
  0.9 s after the start) the patrol span begins: %(patrol)g s with the pointer still, the orb
  patrolling with the bubble. The circling span follows: %(circle)g s of the pointer going
  round the output's centre at %(radius)d px, one round in 4 s, one XTest step every 16 ms.
* %%CPU: utime + stime of the whole process (all threads) from /proc/PID/stat, over the
  span, divided by the span's length: 100 %% is one core. "compositor" is kwin_wayland or
  mutter itself, "Xwayland" the XWayland it started, "host Xvfb" the X server the nested
  compositor draws its output into. The CPU table comes from the runs without any protocol
  log.
* Frames/s: from a second run of the same session with WAYLAND_DEBUG=client. Under KWin the
  program logs its own requests; the frames are its wl_surface.commit requests on the
  surfaces it made layer surfaces (get_layer_surface). Under mutter XWayland logs its
  requests; the frames are the commits of the XWayland surface that commits most, which is
  the overlay's. A request is counted in a span by its stamp: libwayland prints the realtime
  clock's microseconds in 32 bits, in ms, which the span's wall-clock ends are turned into.
  Damaged px per frame: the areas of wl_surface.damage_buffer on those surfaces, summed over
  the span, divided by its commits. Buffers: the distinct wl_buffers attached before those
  commits, with the sizes they were created at.
* Host Xvfb updates/s and px per update: in the runs with the log, XDamage raw rectangles on
  the host Xvfb's root window (libXdamage through ctypes), timed when the bench's reading
  thread gets them; rectangles less than 4 ms apart are one update, as in bench/repaint; px
  per update is their summed area.
* MB are 2^20 bytes throughout.
* Memory: VmHWM, VmRSS, RssAnon, RssFile and RssShmem from /proc/PID/status at the end;
  under Xvfb VmRSS is sampled once a second over the span and its median is the steady
  figure. The split by mapping is from /proc/PID/smaps: unnamed mappings, [heap] and
  [stack] are anonymous; SysV segments, memfd and /dev/shm files and deleted files are
  shared memory; everything else is a file mapping, of which the pages written to (relocated
  and data pages of libraries) are private copies that /proc/PID/status counts as
  anonymous.
"""


if __name__ == "__main__":
    sys.exit(main())
