# SPDX-License-Identifier: GPL-3.0-or-later
"""The program on scaled desktops: at QT_SCALE_FACTOR=2 on 3840 x 2160, and on a desktop set
to 150 % (Xft.dpi 144). The window still covers the whole desktop, and orb, bubble and the
window's shape stand where the device-independent geometry puts them, scaled on the screen's
own pixels."""

import math
import os
import subprocess
import unittest

from harness.cases import E2ETestCase
from harness.constants import BUBBLE_ABOVE_ORB, BUBBLE_LEFT_OF_ORB, BUBBLE_MARGIN, OFFSET
from harness.images import find_dots, foreign_pixels

SCALE = 2
SIZE = (3840, 2160)
PROBE_HEX = "#20a040"
PROBE = (0x20, 0xA0, 0x40)
# The glow ends 28.4 device-independent px from the orb's centre; farther out, up to where
# the bubble can start, the probe beneath shows unchanged.
CLEAR_R = 32


def dist(a, b):
    return math.hypot(a[0] - b[0], a[1] - b[1])


def changed(img, area):
    """Positions in area (x, y, w, h) of img whose colour is not the probe's."""
    return foreign_pixels(img, area, PROBE)


class ScaleTest(E2ETestCase):

    def test_scale_factor_two(self):
        # Cursor positions in the screen's pixels. The last one puts the bubble against the
        # window's top margin; the odd one sits between two device-independent pixels.
        rows = [
            ("centre_left", (1000, 1200), "follow"),
            ("lower_right", (3000, 1800), "follow"),
            ("odd_position", (1501, 1333), "follow"),
            ("top_margin", (400, 150), "top"),
        ]
        for mode, compositor in (("composited", True), ("shaped", False)):
            with self.subTest(mode):
                d = self.display(size=SIZE, compositor=compositor)
                probe = d.start_probe((0, 0) + SIZE, PROBE_HEX)
                self.assertEqual(probe.geometry, (0, 0) + SIZE)
                d.move(*rows[0][1])
                app = d.start_program(env={"QT_SCALE_FACTOR": str(SCALE)}, log="tevaro-" + mode)
                win = app.window()
                self.assertEqual(d.geometry(win), (0, 0) + SIZE, "not the whole desktop")
                for name, p, bubble in rows:
                    with self.subTest(name):
                        self.check_at(d, p, bubble, compositor, "%s-%s" % (mode, name))
                d.close()

    # A desktop at 150 %: the toolkit picks the factor itself from Xft.dpi. Qt 5.15 rounds it
    # to a whole number by default (1.5 gives 2), Qt 6 takes it as it is.
    def test_desktop_at_150_percent(self):
        major = os.environ.get("TEVARO_QT_MAJOR")
        self.assertIn(major, ("5", "6"), "TEVARO_QT_MAJOR (set by CTest) names no toolkit")
        factor = {"5": 2, "6": 1.5}[major]
        size = (1920, 1080)
        d = self.display(size=size, compositor=True)
        # As a desktop session announces its scale to X clients.
        subprocess.run(["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set",
                        "RESOURCE_MANAGER", "Xft.dpi:\t144"], env=d.env, check=True, timeout=10)
        probe = d.start_probe((0, 0) + size, PROBE_HEX)
        d.move(700, 600)
        app = d.start_program(log="tevaro-150")
        win = app.window()
        self.assertEqual(d.geometry(win), (0, 0) + size, "not the whole desktop")
        # Where the bubble is left of the window's right margin at either factor.
        for name, p in (("centre", (700, 600)), ("lower_left", (300, 900))):
            with self.subTest(name):
                self.check_at(d, p, "follow", True, "150-" + name, factor)
        self.assertTrue(probe.running())

    # Rests the pointer at p (screen pixels) and checks orb, clear surroundings and bubble
    # for a program drawing at scale factor k.
    def check_at(self, d, p, bubble, composited, name, k=SCALE):
        d.rest_orb(p, OFFSET, scale=k)
        orb = (p[0] + k * OFFSET[0], p[1] + k * OFFSET[1])
        x0, y0 = max(0, int(orb[0] - k * 60)), max(0, int(orb[1] - k * 400))
        x1, y1 = min(d.width, int(orb[0] + k * 460)), min(d.height, int(orb[1] + k * 60))
        area = (x0, y0, x1 - x0, y1 - y0)
        img = self.shot(d, name, region=area)
        dots = find_dots(img, region=(int(orb[0]) - 80, int(orb[1]) - 80, 160, 160), scale=k)
        self.assertEqual(len(dots), 1, "dots %s near %s" % (dots, orb))
        dot = dots[0]
        # One device-independent pixel: where the cursor lies between two, either may count.
        self.assertLess(dist(dot, orb), k, "dot at %s, want %s" % (dot, orb))
        self.assertGreaterEqual(min(img.pixel(*orb)), 235, "centre not white")
        # Neither a leftover of the unscaled window nor an unscaled shape covers the probe.
        for i in range(16):
            a = 2 * math.pi * i / 16
            q = (dot[0] + k * CLEAR_R * math.cos(a), dot[1] + k * CLEAR_R * math.sin(a))
            self.assertEqual(img.pixel(*q), PROBE, "pixel at %s is not the probe's" % (q,))
        # The bubble: everything changed more than 40 px (device-independent) from the dot.
        far = [q for q in changed(img, area) if dist(q, dot) > k * 40]
        self.assertTrue(far, "no bubble")
        left, right = min(q[0] for q in far), max(q[0] for q in far) + 1
        top_edge, bottom = min(q[1] for q in far), max(q[1] for q in far) + 1
        self.assertGreater(right - left, k * 100, "bubble %s" % ((left, top_edge, right, bottom),))
        # The box's pen straddles its edges: half a device-independent pixel out, plus
        # antialiasing. Without a compositor the window's shape shows instead, which keeps
        # one device-independent pixel more around the box, in whole ones.
        tol = k + 1 if composited else 2 * k + 1
        self.assertAlmostEqual(left, dot[0] - k * BUBBLE_LEFT_OF_ORB, delta=tol,
                               msg="left edge %s, dot %s" % (left, dot))
        if bubble == "follow":
            self.assertAlmostEqual(bottom, dot[1] - k * BUBBLE_ABOVE_ORB, delta=tol,
                                   msg="bottom edge %s, dot %s" % (bottom, dot))
        else:
            self.assertAlmostEqual(top_edge, k * BUBBLE_MARGIN, delta=tol,
                                   msg="top edge %s, not at the window's margin" % top_edge)


if __name__ == "__main__":
    unittest.main()
