# SPDX-License-Identifier: GPL-3.0-or-later
"""Several monitors of different sizes (Xorg's dummy outputs placed with xrandr): the orb and
its bubble stay on the monitors. The screenshots show the whole framebuffer, the parts no
monitor shows included, so an orb or a bubble there is seen where the reader would miss it."""

import math
import time
import unittest

from harness.constants import PATROL_IDLE_S
from harness.images import bubble_box
from harness.screens import (DIM_TOLERANCE, REACHED, THREE, TWO, ScreensCase, box_inside, find_orb,
                             follow_point, monitor_of, waypoints)
from harness.waiting import wait_until


class ScreensTest(ScreensCase):

    # Near each monitor's corners and edge middles, 2 px in: the orb rests beside the pointer
    # (or, where that point is on no monitor, inside the pointer's), and its bubble lies
    # inside the orb's monitor beside it.
    def edges(self, layout):
        d, _ = self.start(layout, (600, 500))
        monitors = self.monitors(d)
        for i, (x, y, w, h) in enumerate(monitors):
            r, b = x + w - 3, y + h - 3
            cx, cy = x + w // 2, y + h // 2
            rows = [("top_left", (x + 2, y + 2)), ("top", (cx, y + 2)),
                    ("top_right", (r, y + 2)), ("right", (r, cy)),
                    ("bottom_right", (r, b)), ("bottom", (cx, b)),
                    ("bottom_left", (x + 2, b)), ("left", (x + 2, cy))]
            for name, p in rows:
                with self.subTest("monitor %d %s" % (i, name)):
                    want = follow_point(monitors, p)
                    img, orb, exact, box = self.settle(d, p, want)
                    self.assertIsNotNone(orb, "no orb with the pointer at %s" % (p,))
                    self.assertLess(math.dist(orb, want), 1.0 if exact else DIM_TOLERANCE,
                                    "orb at %s, want %s (pointer %s)" % (orb, want, p))
                    self.assertIsNotNone(monitor_of(monitors, orb))
                    self.assert_bubble_beside(monitors, orb, box,
                                              1.5 if exact else DIM_TOLERANCE)

    def test_edges_and_corners_two_monitors(self):
        self.edges(TWO)

    def test_edges_and_corners_three_monitors(self):
        self.edges(THREE)

    # A monitor plugged in while the program runs is covered at once and used: the orb
    # follows the pointer onto it and patrols there; unplugged, the window shrinks back and
    # the orb and its bubble stay on the monitors left.
    def test_monitor_added_and_removed(self):
        d, app = self.start(TWO, (600, 500))
        window = app.window()
        before = self.monitors(d)
        self.settle(d, (600, 500), follow_point(before, (600, 500)))

        added = TWO + ["1280x1024+2304+0"]
        d.set_monitors(added)
        t_added = time.monotonic()
        wait_until(lambda: d.geometry(window) == (0, 0, 3584, 1024), 10, 0.01,
                   "the window over the three monitors")
        covered = time.monotonic() - t_added
        # Told of the new monitor by the server, the window follows on its next turn.
        self.assertLess(covered, 1.0, "covered after %.2f s" % covered)
        monitors = self.monitors(d)
        p = (2900, 500)
        want = follow_point(monitors, p)
        img, orb, exact, box = self.settle(d, p, want)
        self.shot(d, "added")
        self.assertIsNotNone(orb, "no orb on the new monitor")
        self.assertLess(math.dist(orb, want), 1.0, "orb at %s, want %s" % (orb, want))
        self.assert_bubble_beside(monitors, orb, box)
        # Left alone, it patrols the new monitor, from its top-left corner along its top.
        t_rest = time.monotonic()
        route = waypoints(monitors[2])

        def on_top_edge():
            shot = d.screenshot()
            box = bubble_box(shot)
            orb, _ = find_orb(shot, box)
            return (orb is not None and time.monotonic() - t_rest > PATROL_IDLE_S
                    and abs(orb[1] - route[0][1]) < REACHED
                    and route[0][0] - REACHED < orb[0] < route[1][0] + REACHED and orb)
        wait_until(on_top_edge, 15, 0.1, "the patrol along the new monitor's top")

        d.set_monitors(TWO)
        t_removed = time.monotonic()
        wait_until(lambda: d.geometry(window) == (0, 0, 2304, 1024), 10, 0.01,
                   "the window back over two monitors")
        shrunk = time.monotonic() - t_removed
        self.assertLess(shrunk, 1.0, "shrunk after %.2f s" % shrunk)

        # The orb comes back onto a monitor that is left, and its bubble with it.
        def back_on_monitors():
            shot = d.screenshot()
            box = bubble_box(shot)
            orb, _ = find_orb(shot, box)
            return (orb is not None and box is not None and monitor_of(before, orb) is not None
                    and box_inside(before[monitor_of(before, orb)], box) and (orb, box))
        orb, box = wait_until(back_on_monitors, 10, 0.1, "orb and bubble on the two monitors")
        self.shot(d, "removed")
        # And the pointer, which the server kept on the monitors, is followed there.
        p = d.pointer()
        want = follow_point(before, p)
        img, orb, exact, box = self.settle(d, p, want)
        self.assertIsNotNone(orb)
        self.assertLess(math.dist(orb, want), 1.0 if exact else DIM_TOLERANCE,
                        "orb at %s, want %s (pointer %s)" % (orb, want, p))
        self.assert_bubble_beside(before, orb, box, 1.5 if exact else DIM_TOLERANCE)


if __name__ == "__main__":
    unittest.main()
