# SPDX-License-Identifier: GPL-3.0-or-later
"""The companion under KWin with two outputs side by side (each a window of the nested KWin,
placed beside each other on the Xvfb display): the orb beside KWin's cursor on each output,
clicks through it on both, and the patrol on the output the orb is on."""

import os
import unittest

from harness.constants import PATROL_INSET as INSET
from harness.images import find_dots
from harness.waiting import wait_until
from wayland_cases import GREEN, SCRIPT, WaylandCases, WaylandTestCase, dist

OUTPUT = (1280, 720)  # px, each output
REACHED = 40          # px: the orb lags its target and cuts the corners


def output_of(p):
    """0 or 1: the output whose columns hold p."""
    return 0 if p[0] < OUTPUT[0] else 1


def lower_waypoints(i):
    """The patrol's waypoints on output i where its dot shows: the lower corners, 40 px in from
    the inclusive edges, and the centre. Near the top the bubble above the orb hides it."""
    x0 = i * OUTPUT[0]
    r, b = x0 + OUTPUT[0] - 1, OUTPUT[1] - 1
    return [(r - INSET, b - INSET), (x0 + INSET, b - INSET), ((x0 + r) // 2, b // 2)]


class KWinOutputsTest(WaylandTestCase):
    orb_at = WaylandCases.orb_at
    settle = WaylandCases.settle

    def require_layer_shell(self):
        if os.environ.get("TEVARO_LAYER_SHELL") != "ON":
            # Without LayerShellQt the overlay is one XWayland window, which gets the clicks.
            message = "built without LayerShellQt: no layer surface per output"
            if os.environ.get("CI") == "true":
                self.fail(message)
            self.skipTest(message)

    def start(self, pointer):
        self.require_layer_shell()
        s = self.session("kwin", size=OUTPUT, outputs=2)
        s.move(*pointer)
        app = s.start_program()
        wait_until(lambda: s.kwin_script_loaded(SCRIPT), 10, 0.1, "KWin's script loaded")
        wait_until(lambda: find_dots(s.screenshot()) or None, 20, 0.05,
                   "the overlay's orb on the screen")
        return s, app

    def test_orb_beside_the_cursor_on_each_output(self):
        """The orb 34 px right of and 38 px below KWin's cursor on the first output, then on
        the second, and back: one orb in the whole picture each time."""
        s, app = self.start((300, 300))
        for i, p in enumerate(((300, 300), (OUTPUT[0] + 300, 300), (OUTPUT[0] + 900, 500),
                               (500, 400))):
            with self.subTest(p=p):
                self.settle(s, p)
                dot, img = self.orb_at(s, p, "orb-%d" % i)
                self.assertEqual(len(find_dots(img)), 1, "dots in the whole picture: %s"
                                 % find_dots(img))
        self.assertTrue(app.running(), app.output())

    def test_clicks_pass_on_both_outputs(self):
        """A click on the orb reaches the window beneath it, on either output."""
        s, app = self.start((300, 300))
        wins = []
        for i, color in enumerate((GREEN, "#2040a0")):
            # KWin opens a window on the output the pointer is on.
            s.move(i * OUTPUT[0] + 200, 200)
            win = s.start_click_window((500, 400), color, "tevaro-click-%d" % i)
            x, y, w, h = win.geometry
            self.assertEqual(output_of((x, y)), i, "window %d at %s" % (i, (x, y)))
            self.assertEqual(output_of((x + w - 1, y)), i, "window %d at %s" % (i, (x, y)))
            wins.append(win)
        for i, win in enumerate(wins):
            with self.subTest(output=i):
                x, y, w, h = win.geometry
                rest = (x + 100, y + 100)
                self.settle(s, rest)
                dot, _ = self.orb_at(s, rest, "click-orb-%d" % i)
                p = (int(dot[0]), int(dot[1]))
                n = len(win.lines())
                s.click_at(*p)
                self.assertEqual(win.wait_click(after=n, timeout=3), (p[0] - x, p[1] - y, 1),
                                 "click on the orb at %s" % (p,))
        self.assertTrue(app.running(), app.output())

    def test_patrol_on_the_output_of_the_orb(self):
        """Left alone on the second output, the orb patrols that output: every picture of it
        on the second output, and its waypoints there reached."""
        s, app = self.start((OUTPUT[0] + 600, 300))
        rest = (OUTPUT[0] + 600, 300)
        self.settle(s, rest)
        self.orb_at(s, rest, "patrol-start")
        left = set(lower_waypoints(1))
        seen = []

        def reached_all():
            for d in find_dots(s.screenshot()):
                seen.append(d)
                self.assertEqual(output_of(d), 1, "orb at %s, off its output" % (d,))
                left.difference_update([w for w in left if dist(d, w) < REACHED])
            return not left
        # The tour starts after 1.2 s idle, a leg some 15 s at full frame rate: the lower
        # corners and the centre are its third to fifth waypoints.
        wait_until(reached_all, 240, 0.05, "the patrol's waypoints %s on the second output"
                   % sorted(left))
        self.shot(s, "patrol-end")
        self.assertGreater(len(seen), 20, "pictures of the orb during the patrol")
        self.assertTrue(app.running(), app.output())


if __name__ == "__main__":
    unittest.main()
