# SPDX-License-Identifier: GPL-3.0-or-later
"""Out of the way of full-screen work: while the active window is full screen the overlay is
unmapped and the program all but idle; it comes back, at the pointer, when full screen ends or
another window is activated over the full-screen one."""

import math
import os
import sys
import time
import unittest

from harness.cases import E2ETestCase
from harness.constants import OFFSET
from harness.images import find_dots, foreign_pixels
from harness.waiting import wait_until

SIZE = (1280, 720)         # px, the display
PROBE_COLOR = "#20a040"
PROBE_RGB = (0x20, 0xA0, 0x40)
OTHER_COLOR = "#a04020"
# Share of one core the held program may use, over CPU_WINDOW_S: it still samples the pointer
# and polls Escape, which running costs a few percent; frames cost many times that.
CPU_BOUND = 0.02
CPU_WINDOW_S = 4.0         # s of process time read


def cpu_seconds(pid):
    """User and system time of pid so far, in s, from /proc/<pid>/stat."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the line; the first two (pid, comm) are cut.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class FullScreenTest(E2ETestCase):
    def running(self, d):
        app = d.start_program()
        app.window()
        return app

    def probe_window(self, d, probe):
        return wait_until(lambda: (d.windows_of(probe.pid) or [None])[0], 10, 0.05,
                          "the probe's window")

    def active(self, d):
        return d.x.cardinal(d.x.root, "_NET_ACTIVE_WINDOW")


    def assert_orb_at(self, d, p, name):
        d.rest_orb(p, OFFSET)
        img = self.shot(d, name)
        want = (p[0] + OFFSET[0], p[1] + OFFSET[1])
        dots = find_dots(img, region=(want[0] - 60, want[1] - 60, 120, 120))
        self.assertEqual(len(dots), 1, "orb not beside the pointer at %s: %s" % (p, dots))
        self.assertLess(math.dist(dots[0], want), 1.0)

    def assert_held(self, d, app, name):
        """Unmapped, nothing of it on the screen, and its CPU time near none."""
        wait_until(lambda: not d.windows_of(app.pid), 10, 0.05, "the overlay unmapped")
        img = self.shot(d, name)
        self.assertEqual(foreign_pixels(img, (0, 0) + SIZE, PROBE_RGB)[:5], [],
                         "something drawn over the full-screen window")
        before = cpu_seconds(app.pid)
        t0 = time.monotonic()
        time.sleep(CPU_WINDOW_S)
        used = (cpu_seconds(app.pid) - before) / (time.monotonic() - t0)
        sys.stderr.write("held: %.2f %% of one core\n" % (100 * used))
        self.assertLess(used, CPU_BOUND, "held, it still used %.1f %% of a core" % (100 * used))
        self.assertTrue(app.running(), app.output())

    def test_full_screen_hides_until_it_ends(self):
        d = self.display(size=SIZE, wm=True)
        app = self.running(d)
        probe = d.start_probe((200, 150, 500, 350), PROBE_COLOR)
        window = self.probe_window(d, probe)
        wait_until(lambda: self.active(d) == window, 10, 0.05, "the probe active")
        # Over a window that is not full screen the orb shows as ever.
        self.assert_orb_at(d, (400, 300), "windowed")

        d.x.set_full_screen(window, True)
        wait_until(lambda: probe.geometry == (0, 0) + SIZE, 10, 0.05, "the probe full screen")
        self.assert_held(d, app, "held")

        # The pointer moves on meanwhile; the orb comes back beside it.
        q = (900, 500)
        d.move(*q)
        d.x.set_full_screen(window, False)
        wait_until(lambda: d.windows_of(app.pid), 10, 0.05, "the overlay mapped again")
        self.assert_orb_at(d, q, "after")
        # Once more, and back: the watch followed the window through its changes.
        d.x.set_full_screen(window, True)
        wait_until(lambda: not d.windows_of(app.pid), 10, 0.05, "the overlay unmapped again")
        d.x.set_full_screen(window, False)
        wait_until(lambda: d.windows_of(app.pid), 10, 0.05, "the overlay mapped once more")
        self.assertTrue(app.running(), app.output())

    def test_full_screen_window_not_active(self):
        d = self.display(size=SIZE, wm=True)
        app = self.running(d)
        probe = d.start_probe((200, 150, 500, 350), PROBE_COLOR)
        window = self.probe_window(d, probe)
        wait_until(lambda: self.active(d) == window, 10, 0.05, "the probe active")
        d.x.set_full_screen(window, True)
        wait_until(lambda: probe.geometry == (0, 0) + SIZE, 10, 0.05, "the probe full screen")
        wait_until(lambda: not d.windows_of(app.pid), 10, 0.05, "the overlay unmapped")

        # Another window activated over it: the full-screen one is no longer the user's work.
        other = d.start_probe((300, 200, 400, 300), OTHER_COLOR, title="tevaro-other",
                              raise_after_ms=300)
        other.wait_line("raised", 10)
        other_window = self.probe_window(d, other)
        wait_until(lambda: self.active(d) == other_window, 10, 0.05, "the other window active")
        wait_until(lambda: d.windows_of(app.pid), 10, 0.05, "the overlay mapped again")
        self.assert_orb_at(d, (500, 320), "over-other")
        # The full-screen one active again: held again.
        d.xdotool("windowactivate", "--sync", window)
        wait_until(lambda: not d.windows_of(app.pid), 10, 0.05, "the overlay unmapped again")


if __name__ == "__main__":
    unittest.main()
