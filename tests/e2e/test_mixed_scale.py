# SPDX-License-Identifier: GPL-3.0-or-later
"""Monitors of mixed scale on X11 (Xorg's dummy outputs, the toolkit told each output's factor
by name in QT_SCREEN_SCALE_FACTORS, as a desktop session sets it): every monitor shows the orb
at its own scale, beside the pointer by the offset in that monitor's own px, and clicks pass
through everywhere. The X server's coordinates are the monitors' device pixels; a monitor at
2x shows each px as 2 x 2 of them."""

import math
import struct
import unittest

from harness.cases import E2ETestCase
from harness.constants import OFFSET
from harness.images import find_dots, foreign_pixels
from harness.waiting import WaitTimeout, wait_until

PROBE_HEX = "#20a040"
PROBE = (0x20, 0xA0, 0x40)
# px from the orb's centre at which nothing of it shows: its glow ends at 28.4.
CLEAR_R = 32

# The left monitor at 1x, the right one at 2x: 1024 x 768 px on its 2048 x 1536 pixels.
MIXED = ["1280x1024+0+0", "2048x1536+1280+0"]
FACTORS = "DUMMY0=1;DUMMY1=2;DUMMY2=1"
SCALES = [1, 2]
# The primary at 2x, a 1x monitor to its right: the 1x monitor's px begin at 2048, where the
# X server has it, after the 2x monitor's px end at 1024.
PRIMARY_2X = ["2048x1536+0+0", "1280x1024+2048+0"]
FACTORS_PRIMARY_2X = "DUMMY0=2;DUMMY1=1"


def dist(a, b):
    return math.hypot(a[0] - b[0], a[1] - b[1])


class MixedScaleTest(E2ETestCase):

    def start(self, layout, pointer, compositor=True, probe=True):
        d = self.display(monitors=layout, compositor=compositor)
        p = None
        if probe:
            # Beneath the whole desktop, so that what the overlays leave clear shows as its
            # colour and every click there is reported.
            p = d.start_probe((0, 0, d.width, d.height), PROBE_HEX)
        d.move(*pointer)
        app = d.start_program(env={"QT_SCREEN_SCALE_FACTORS": FACTORS})
        app.window()
        return d, app, p

    def monitors(self, d):
        return d.monitors()

    # The program's windows cover exactly these rectangles, each once.
    def wait_windows(self, d, app, want):
        seen = []

        def covered():
            seen[:] = sorted(d.geometries_of(app.pid))
            return seen == sorted(want)
        try:
            wait_until(covered, 10, 0.05, "the program's windows over %s" % (want,))
        except WaitTimeout:
            self.fail("the program's windows cover %s, want %s" % (seen, sorted(want)))

    # With the pointer at p (X server pixels) on monitor m at `scale`, the orb rests at p plus
    # the offset in that monitor's px, drawn at that scale, and nowhere else; near: looked for
    # only near there, away from a window manager's title bar buttons, which look like dots.
    def assert_orb_beside(self, d, m, scale, p, name, near=False):
        want = (p[0] + scale * OFFSET[0], p[1] + scale * OFFSET[1])
        d.rest_orb(p, OFFSET, scale=scale)
        img = d.screenshot()
        self.shot(d, name)
        mx, my, mw, mh = m
        r = 60 * scale
        region = (int(want[0]) - r, int(want[1]) - r, 2 * r, 2 * r) if near else m
        dots = find_dots(img, region=region, scale=scale)
        self.assertEqual(len(dots), 1, "orbs at %s on monitor %s, want one at %s"
                         % (dots, m, want))
        self.assertLess(dist(dots[0], want), scale,
                        "orb at %s, want %s (pointer %s)" % (dots[0], want, p))
        for other in self.monitors(d):
            if other != m:
                for s in SCALES:
                    self.assertEqual(find_dots(img, region=other, scale=s), [],
                                     "an orb on monitor %s too" % (other,))
        return img, dots[0]

    def rows(self, monitors):
        # Two pointer positions a monitor, one of them off the px grid of the 2x monitor.
        out = []
        for i, (x, y, w, h) in enumerate(monitors):
            out.append(("monitor%d_centre" % i, i, (x + w // 2, y + h // 2)))
            out.append(("monitor%d_upper_left" % i, i, (x + w // 4 + 1, y + h // 3 + 1)))
        return out

    def test_orb_at_each_monitors_scale(self):
        for mode, compositor in (("composited", True), ("shaped", False)):
            with self.subTest(mode):
                d, app, probe = self.start(MIXED, (600, 500), compositor)
                monitors = self.monitors(d)
                for name, i, p in self.rows(monitors):
                    with self.subTest(name):
                        img, orb = self.assert_orb_beside(d, monitors[i], SCALES[i], p,
                                                          "%s-%s" % (mode, name))
                        # Around the orb the probe beneath shows unchanged: each window is
                        # clear there, cut to its own picture where nothing composites.
                        s = SCALES[i]
                        r = CLEAR_R * s
                        for dx, dy in ((r, 0), (-r, 0), (0, r), (r, r)):
                            area = (int(orb[0] + dx) - 2, int(orb[1] + dy) - 2, 4, 4)
                            self.assertEqual(foreign_pixels(img, area, PROBE), [],
                                             "not clear at %+d,%+d from the orb" % (dx, dy))
                # A window each, over its monitor: one window over both is drawn at one scale.
                self.wait_windows(d, app, monitors)
                d.close()

    # Clicks reach the window beneath on both monitors, on the orb and away from it.
    def test_clicks_pass_through(self):
        d, app, probe = self.start(MIXED, (600, 500))
        monitors = self.monitors(d)
        self.wait_windows(d, app, monitors)
        for name, i, p in self.rows(monitors)[::2]:
            s = SCALES[i]
            orb = (p[0] + s * OFFSET[0], p[1] + s * OFFSET[1])
            for target_name, target in (("on_orb", orb), ("away", (p[0] - 200, p[1] + 150))):
                with self.subTest("%s %s" % (name, target_name)):
                    self.assert_orb_beside(d, monitors[i], s, p, "click-%s-%s"
                                           % (name, target_name))
                    seen = len(probe.lines())
                    d.xdotool("mousemove", target[0], target[1], "click", "1")
                    line = probe.wait_line("click ", 3, after=seen)
                    self.assertEqual(line, "click %d %d" % target)

    # Each window stays out of taskbar and pager and above the windows beneath, as the one
    # window does.
    def test_windows_hints(self):
        d, app, _ = self.start(MIXED, (600, 500), probe=False)
        monitors = self.monitors(d)
        self.wait_windows(d, app, monitors)
        skip = {d.x.atom("_NET_WM_STATE_SKIP_TASKBAR"), d.x.atom("_NET_WM_STATE_SKIP_PAGER")}
        for w in d.windows_of(app.pid):
            with self.subTest(geometry=d.geometry(w)):
                state = d.x.property(w, "_NET_WM_STATE")
                self.assertIsNotNone(state, "no _NET_WM_STATE")
                atoms = set(struct.unpack("<%dI" % (len(state[2]) // 4), state[2]))
                self.assertTrue(skip <= atoms, "state %s lacks the skip atoms" % atoms)
                _, override = d.x.attributes(w)
                self.assertTrue(override, "left to a window manager to place")

    # Monitors unplugged, moved and plugged in while it runs: back to monitors of one scale,
    # one window covers them all again; the 2x monitor plugged in again beside them gets a
    # window of its own and the orb at its scale. (Qt 5 takes the factors it is told per
    # output for the outputs connected at its start: one first connected later it shows at 1x.)
    def test_monitors_removed_and_added(self):
        three = MIXED + ["1024x768+3328+0"]
        d = self.display(monitors=three, compositor=True)
        d.move(600, 500)
        app = d.start_program(env={"QT_SCREEN_SCALE_FACTORS": FACTORS})
        app.window()
        self.wait_windows(d, app, self.monitors(d))
        self.assert_orb_beside(d, (3328, 0, 1024, 768), 1, (3800, 400), "three")
        # The 2x monitor unplugged and the third moved into its place: one scale left.
        d.set_monitors([MIXED[0], "1024x768+1280+0"], outputs=[0, 2])
        self.wait_windows(d, app, [(0, 0, 2304, 1024)])
        self.assert_orb_beside(d, (1280, 0, 1024, 768), 1, (1700, 400), "one_scale")
        # Plugged in again, to the right: a window of its own at 2x again.
        d.set_monitors([MIXED[0], "1024x768+1280+0", "2048x1536+2304+0"], outputs=[0, 2, 1])
        self.wait_windows(d, app, self.monitors(d))
        self.assert_orb_beside(d, (2304, 0, 2048, 1536), 2, (3000, 700), "plugged_in")
    # A full-screen window on the 1x monitor beside a 2x primary: with the pointer there the
    # companion steps aside on every monitor; with the pointer gone to the 2x monitor it comes
    # back there, at that monitor's scale, and leaves the full-screen window alone.
    def test_full_screen_beside_2x_primary(self):
        d = self.display(monitors=PRIMARY_2X, wm=True)
        side = (2048, 0, 1280, 1024)
        d.move(2600, 500)
        app = d.start_program(env={"QT_SCREEN_SCALE_FACTORS": FACTORS_PRIMARY_2X})
        app.window()
        probe = d.start_probe((2200, 100, 600, 400), PROBE_HEX)
        window = wait_until(lambda: (d.windows_of(probe.pid) or [None])[0], 10, 0.05,
                            "the probe's window")
        wait_until(lambda: d.x.cardinal(d.x.root, "_NET_ACTIVE_WINDOW") == window, 10, 0.05,
                   "the probe active")
        self.wait_windows(d, app, d.monitors())
        self.assert_orb_beside(d, side, 1, (2600, 500), "windowed", near=True)

        d.x.set_full_screen(window, True)
        wait_until(lambda: probe.geometry == side, 10, 0.05, "the probe full screen")
        wait_until(lambda: not d.windows_of(app.pid), 10, 0.05, "every window unmapped")
        img = self.shot(d, "held")
        self.assertEqual(foreign_pixels(img, side, PROBE)[:5], [],
                         "something drawn over the full-screen window")

        p = (1000, 700)
        d.move(*p)
        wait_until(lambda: d.windows_of(app.pid), 10, 0.05, "the windows mapped again")
        img, _ = self.assert_orb_beside(d, (0, 0, 2048, 1536), 2, p, "back_on_2x")
        self.assertEqual(foreign_pixels(img, side, PROBE)[:5], [],
                         "something drawn over the full-screen window")


if __name__ == "__main__":
    unittest.main()
