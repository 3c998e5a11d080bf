# SPDX-License-Identifier: GPL-3.0-or-later
"""Frames a second of the overlay that reach GNOME Shell (nested, in the Wayland test bed),
with the program's shell extension and without it.

The program runs through XWayland; every frame it gets onto the screen is one commit of its
surface by XWayland. XWayland inherits the shell's WAYLAND_DEBUG=client and logs each request
it makes; the overlay's surface is the one that commits most. The orb is kept busy the whole
time: the pointer circles over a native Wayland window, so the orb eases after it and the
bubble shows. Not a test: it prints a table (and writes it to RESULTS.md with --write).

    PROBE_BIN=build/tests/e2e/probe_window TEVARO_BIN=build/tevaro \\
    TEVARO_GNOME_EXTENSION=build/desktop/gnome-shell/<uuid> python3 bench/gnome_fps/bench.py
"""

import collections
import math
import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests"))

from harness.beds import open_session  # noqa: E402

SECONDS = 6.0      # s measured per run
WARM_UP_S = 2.0    # s after start before counting (the first line and the fonts)
RUNS = 3           # runs per variant
RADIUS = 120       # px, of the pointer's circle over the window
STEP_S = 0.016     # s between pointer steps (about one a frame)

COMMIT = re.compile(r"^\[\s*(\d+\.\d+)\]\s+-> wl_surface@(\d+)\.commit\(\)")


def commits_per_surface(log_path, t0, t1):
    """{surface id: commits between t0 and t1} from XWayland's log, times in its own ms."""
    counts = collections.Counter()
    with open(log_path, errors="replace") as f:
        for line in f:
            m = COMMIT.match(line)
            if m and t0 <= float(m.group(1)) < t1:
                counts[m.group(2)] += 1
    return counts


def last_stamp(log_path):
    stamp = None
    with open(log_path, errors="replace") as f:
        for line in f:
            m = re.match(r"^\[\s*(\d+\.\d+)\]", line)
            if m:
                stamp = float(m.group(1))
    return stamp


def one_run(extension):
    s = open_session("gnome", extension=extension, tag="bench-gnome-fps",
                compositor_env={"WAYLAND_DEBUG": "client"})
    try:
        win = s.start_click_window((700, 450), "#20a040")
        x, y, w, h = win.geometry
        centre = (x + w // 2, y + h // 2)
        app = s.start_program()
        log = s.compositor_log_path()

        def circle(seconds):
            end = time.monotonic() + seconds
            a = 0.0
            while time.monotonic() < end:
                a += 0.08
                s.move(centre[0] + RADIUS * math.cos(a), centre[1] + RADIUS * math.sin(a))
                time.sleep(STEP_S)
        circle(WARM_UP_S)
        t0 = last_stamp(log)
        circle(SECONDS)
        t1 = last_stamp(log)
        assert app.running(), app.output()
        counts = commits_per_surface(log, t0, t1)
        overlay = max(counts.values()) if counts else 0
        return overlay / ((t1 - t0) / 1000.0)
    finally:
        s.close()


def main():
    rows = []
    for name, extension in (("with the extension", "enabled"), ("without it", None)):
        fps = [one_run(extension) for _ in range(RUNS)]
        rows.append((name, fps))
        print("%s: %s" % (name, ", ".join("%.1f" % f for f in fps)), flush=True)
    table = ["| GNOME Shell 43, nested, 1280 x 720 | frames/s reaching the shell (runs) | median |",
             "|---|---|---|"]
    for name, fps in rows:
        table.append("| %s | %s | %.1f |" % (name, ", ".join("%.1f" % f for f in fps),
                                             sorted(fps)[len(fps) // 2]))
    print("\n".join(table))
    if "--write" in sys.argv:
        with open(os.path.join(HERE, "RESULTS.md"), "w") as f:
            f.write("# Frames a second under GNOME Shell\n\n`bench/gnome_fps/bench.py`: commits of "
                    "the overlay's surface by XWayland over %g s while the pointer circles over a "
                    "native window, %d runs each.\n\n%s\n" % (SECONDS, RUNS, "\n".join(table)))


if __name__ == "__main__":
    main()
