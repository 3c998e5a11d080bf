# SPDX-License-Identifier: GPL-3.0-or-later
"""The overlay over another window: shaped to orb and bubble while nothing composites,
translucent while a compositor runs, following the compositor as it comes and goes;
clicks always pass through, and the window stays out of taskbars."""

import math
import subprocess
import time
import unittest

from harness.cases import E2ETestCase
from harness.constants import OFFSET
from harness.images import find_dots, foreign_pixels
from harness.waiting import wait_until

SIZE = (1024, 768)
PROBE_HEX = "#20a040"
PROBE = (0x20, 0xA0, 0x40)
CURSOR = (300, 470)
ORB = (CURSOR[0] + OFFSET[0], CURSOR[1] + OFFSET[1])
# Uncomposited, the orb keeps a disc of at most 10.6 + 1 + 2 px; 15 leaves a margin.
DISC_R = 15
# Anything farther from the dot than this belongs to the bubble, 70 px above the orb.
NEAR_R = 40


def dist(a, b):
    return math.hypot(a[0] - b[0], a[1] - b[1])


class Look:
    """What one screenshot shows of the companion over the probe."""

    def __init__(self, img, area):
        self.img = img
        x, y, w, h = area
        x2, y2 = min(x + w, img.x0 + img.width), min(y + h, img.y0 + img.height)
        area = (x, y, x2 - x, y2 - y)
        dots = find_dots(img, region=(ORB[0] - 40, ORB[1] - 40, 80, 80))
        self.dot = dots[0] if len(dots) == 1 else None
        self.foreign = foreign_pixels(img, area, PROBE)
        self.bubble = None
        self.near = []
        if self.dot:
            far = [p for p in self.foreign if dist(p, self.dot) > NEAR_R]
            self.near = [p for p in self.foreign if dist(p, self.dot) <= NEAR_R]
            if far:
                xs = [p[0] for p in far]
                ys = [p[1] for p in far]
                self.bubble = (min(xs), min(ys), max(xs) + 1 - min(xs), max(ys) + 1 - min(ys))

    def around(self, r, n=16):
        """The pixels at distance r around the dot, n of them."""
        cx, cy = self.dot
        return [self.img.pixel(cx + r * math.cos(2 * math.pi * k / n),
                               cy + r * math.sin(2 * math.pi * k / n)) for k in range(n)]

    def bubble_fill(self):
        """A pixel of the bubble's box between its left edge and its text."""
        bx, by, bw, bh = self.bubble
        return self.img.pixel(bx + 4, by + bh // 2)


class ShapeTest(E2ETestCase):

    def start(self, compositor):
        d = self.display(size=SIZE, wm=True, compositor=compositor)
        probe = d.start_probe((0, 0) + SIZE, PROBE_HEX)
        d.move(*CURSOR)
        app = d.start_program()
        app.window()
        return d, probe, app

    def look(self, d, probe, name=None):
        # The pointer keeps moving by a pixel, so the orb stays beside it and does not patrol.
        d.hold(CURSOR[0], CURSOR[1], 0.6)
        img = self.shot(d, name) if name else d.screenshot()
        return Look(img, probe.geometry)

    def wait_look(self, d, probe, check, name, timeout=6.0):
        """The first look for which check returns no complaint; fails with the last one."""
        deadline = time.monotonic() + timeout
        while True:
            look = self.look(d, probe)
            complaint = check(look)
            if not complaint:
                self.shot(d, name)
                return look
            if time.monotonic() > deadline:
                self.shot(d, name + "-failed")
                self.fail("%s: %s" % (name, complaint))

    @staticmethod
    def common_complaint(look):
        if not look.dot:
            return "no single orb near %s" % (ORB,)
        if dist(look.dot, ORB) > 2.5:
            return "orb at %s, not beside the cursor" % (look.dot,)
        if not look.bubble:
            return "no bubble"
        bx, by, bw, bh = look.bubble
        if not (100 <= bw <= 460 and 30 <= bh <= 300):
            return "bubble-sized area is %s: the desktop is covered elsewhere" % (look.bubble,)
        if by + bh > look.dot[1] - 40:
            return "bubble %s not above the orb" % (look.bubble,)
        if look.img.pixel(bx, by) != PROBE or look.img.pixel(bx + bw - 1, by + bh - 1) != PROBE:
            return "bubble's corners are not rounded off"
        if not look.img.where((235, 235, 235), region=look.bubble):
            return "no white text in the bubble"
        return None

    @classmethod
    def shaped_complaint(cls, look):
        complaint = cls.common_complaint(look)
        if complaint:
            return complaint
        worst = max(dist(p, look.dot) for p in look.near)
        if worst > DISC_R:
            return "orb covers pixels %.1f px away: a box, not a disc" % worst
        inside = look.around(6)
        if max(p[1] for p in inside) >= 90:
            return "inside the ring the desktop shows through: %s" % (inside,)
        if max(look.bubble_fill()) > 20:
            return "bubble fill %s is not the opaque dark of no compositor" % (look.bubble_fill(),)
        return None

    @classmethod
    def composited_complaint(cls, look):
        complaint = cls.common_complaint(look)
        if complaint:
            return complaint
        worst = max(dist(p, look.dot) for p in look.near)
        if worst > 32:
            return "orb covers pixels %.1f px away: more than its glow" % worst
        # Glow over the probe: the probe's green stays, with blue added.
        for r, least_blue in ((6, 25), (15, 3)):
            ring = look.around(r)
            if min(p[1] for p in ring) < 120:
                return "at %d px the glow is dark, not blended: %s" % (r, ring)
            gain = sum(p[2] for p in ring) / len(ring) - PROBE[2]
            if gain < least_blue:
                return "at %d px the glow adds only %.1f blue" % (r, gain)
        r, g, b = look.bubble_fill()
        if not (g >= 25 and g >= r + 15 and g >= b + 10):
            return "bubble fill %s does not let the green through" % ((r, g, b),)
        return None

    def test_shaped_without_compositor(self):
        d, probe, _ = self.start(compositor=False)
        self.wait_look(d, probe, self.shaped_complaint, "shaped")

    def test_translucent_with_compositor(self):
        d, probe, _ = self.start(compositor=True)
        self.wait_look(d, probe, self.composited_complaint, "translucent")

    def test_follows_compositor(self):
        d, probe, app = self.start(compositor=False)
        self.wait_look(d, probe, self.shaped_complaint, "1-before")
        for round_ in (2, 4):
            cm = subprocess.Popen(["xcompmgr"], env=d.env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, start_new_session=True)
            self.addCleanup(self.stop, cm)
            wait_until(lambda: d.x.selection_owner("_NET_WM_CM_S0"), 10, 0.05,
                       "xcompmgr owning _NET_WM_CM_S0")
            self.wait_look(d, probe, self.composited_complaint, "%d-composited" % round_)
            self.stop(cm)
            wait_until(lambda: not d.x.selection_owner("_NET_WM_CM_S0"), 10, 0.05,
                       "the selection released")
            self.wait_look(d, probe, self.shaped_complaint, "%d-shaped-again" % (round_ + 1))
        self.assertTrue(app.running())

    @staticmethod
    def stop(proc):
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    def test_clicks_pass_through(self):
        for compositor in (False, True):
            d, probe, _ = self.start(compositor=compositor)
            check = self.composited_complaint if compositor else self.shaped_complaint
            look = self.wait_look(d, probe, check, "clicks-%s" % compositor)
            bx, by, bw, bh = look.bubble
            targets = [("orb_dot", look.dot), ("orb_ring", (look.dot[0] + 10, look.dot[1])),
                       ("bubble", (bx + bw // 2, by + bh // 2))]
            for name, (x, y) in targets:
                with self.subTest("%s-%s" % ("composited" if compositor else "shaped", name)):
                    x, y = int(x), int(y)
                    # Move and click at once: the orb has not moved from under the pointer yet.
                    before = len(probe.lines())
                    d.xdotool("mousemove", x, y, "click", "1")
                    line = probe.wait_line("click", 3, after=before)
                    self.assertEqual(line, "click %d %d" % (x, y))
                    d.move(*CURSOR)

    def test_kept_out_of_taskbar(self):
        for wm in (False, True):
            with self.subTest("openbox" if wm else "bare_server"):
                d = self.display(size=SIZE, wm=wm)
                app = d.start_program()
                w = app.window()
                prop = d.x.property(w, "_NET_WM_STATE")
                self.assertIsNotNone(prop, "no _NET_WM_STATE")
                ptype, fmt, raw = prop
                self.assertEqual((ptype, fmt), (4, 32))  # ATOM, 32-bit
                atoms = {int.from_bytes(raw[i:i + 4], "little") for i in range(0, len(raw), 4)}
                for name in ("_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                             "_NET_WM_STATE_ABOVE"):
                    self.assertIn(d.x.atom(name), atoms, name)


if __name__ == "__main__":
    unittest.main()
