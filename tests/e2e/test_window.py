# SPDX-License-Identifier: GPL-3.0-or-later
"""The overlay window under a window manager and a compositor: size, stacking, input, focus."""

import math
import unittest

from harness.cases import E2ETestCase
from harness.constants import OFFSET
from harness.images import find_dots, is_ring_blue

PROBE_COLOR = "#20a040"
PROBE_RGB = (0x20, 0xA0, 0x40)


def near(rgb, want, tol=3):
    return all(abs(a - b) <= tol for a, b in zip(rgb, want))


class WindowTest(E2ETestCase):

    def open(self, size=(1920, 1080)):
        return self.display(size=size, wm=True, compositor=True)

    # The orb rests beside the pointer at p: one dot at p + OFFSET inside region.
    def assert_orb_at(self, d, p, region, name):
        d.rest_orb(p, OFFSET)
        img = self.shot(d, name)
        want = (p[0] + OFFSET[0], p[1] + OFFSET[1])
        dots = find_dots(img, region=region)
        self.assertEqual(len(dots), 1, "dots %s in %s" % (dots, region))
        self.assertLess(math.dist(dots[0], want), 1.0, "dot %s, want %s" % (dots[0], want))
        self.assertTrue(is_ring_blue(img.pixel(want[0] + 10, want[1])) or
                        is_ring_blue(img.pixel(want[0] + 9, want[1])), "no ring right of dot")
        return img, want

    def test_covers_whole_desktop(self):
        rows = [
            ("full_hd", (1920, 1080)),
            ("small", (1280, 720)),
            ("wide", (2560, 1080)),
        ]
        for name, size in rows:
            with self.subTest(name):
                d = self.open(size)
                app = d.start_program()
                win = app.window()
                self.assertEqual(d.geometry(win), (0, 0, size[0], size[1]))
                self.assertEqual(d.geometry(d.x.root), (0, 0, d.x.width, d.x.height))
                p = (size[0] // 2, size[1] // 2)
                self.assert_orb_at(d, p, None, "desktop-" + name)
                d.close()

    def test_drawn_above_probe_raised_later(self):
        d = self.open()
        app = d.start_program()
        app.window()
        probe = d.start_probe((200, 150, 900, 600), PROBE_COLOR, raise_after_ms=300)
        probe.wait_line("raised", 5)
        # Whether the window manager has restacked yet shows in the picture: the orb is seen
        # at its place only once the overlay is back on top.
        px, py, pw, ph = probe.geometry
        p = (px + 300, py + 250)
        img, (cx, cy) = self.assert_orb_at(d, p, (px, py, pw, ph), "above-probe")
        self.assertGreaterEqual(min(img.pixel(cx, cy)), 235, "dot not white over the probe")
        # Around the orb the probe shows unchanged: it is up, and the overlay is clear there.
        for dx, dy in ((45, 0), (-45, 0), (0, 45), (60, 60)):
            self.assertTrue(near(img.pixel(cx + dx, cy + dy), PROBE_RGB),
                            "pixel %+d,%+d is %s" % (dx, dy, img.pixel(cx + dx, cy + dy)))
        # The bubble, 70 px above the orb, darkens the probe.
        r, g, b = img.pixel(cx + 20, cy - 75)
        self.assertLess(g, PROBE_RGB[1] * 0.5, "no bubble over the probe: %s" % ((r, g, b),))

    # A server without shared memory, as a remote one is: the pixels travel in the requests.
    # Each frame still clears what the last one drew: no orb is left behind where it was.
    def test_drawn_without_shared_memory(self):
        for mode, compositor in (("composited", True), ("shaped", False)):
            with self.subTest(mode):
                d = self.display(wm=True, compositor=compositor,
                                 server_args=["-extension", "MIT-SHM"])
                probe = d.start_probe((200, 150, 1200, 700), PROBE_COLOR)
                d.start_program(log="tevaro-" + mode).window()
                px, py, pw, ph = probe.geometry
                _, first = self.assert_orb_at(d, (px + 300, py + 350), probe.geometry,
                                              "no-shm-%s-first" % mode)
                img, _ = self.assert_orb_at(d, (px + 800, py + 450), probe.geometry,
                                            "no-shm-%s-second" % mode)
                for dx, dy in ((0, 0), (9, 0), (0, -9), (20, 20)):
                    self.assertTrue(near(img.pixel(first[0] + dx, first[1] + dy), PROBE_RGB),
                                    "left behind at %+d,%+d: %s" % (
                                        dx, dy, img.pixel(first[0] + dx, first[1] + dy)))
                d.close()

    def test_clicks_reach_probe(self):
        d = self.open()
        probe = d.start_probe((200, 150, 1000, 700), PROBE_COLOR)
        app = d.start_program()
        app.window()
        px, py, _, _ = probe.geometry
        rest = (px + 300, py + 300)
        orb = (rest[0] + OFFSET[0], rest[1] + OFFSET[1])
        rows = [
            ("away_from_orb", (px + 800, py + 600)),
            ("on_orb_dot", orb),
            ("on_bubble", (orb[0] + 20, orb[1] - 78)),
        ]
        for name, target in rows:
            with self.subTest(name):
                self.assert_orb_at(d, rest, (px, py, 1000, 700), "click-" + name)
                seen = len(probe.lines())
                # Move and press at once: the orb has no time to step away.
                d.xdotool("mousemove", target[0], target[1], "click", "1")
                line = probe.wait_line("click ", 3, after=seen)
                self.assertEqual(line, "click %d %d" % target)

    def test_focus_stays_with_probe(self):
        d = self.open()
        probe = d.start_probe((300, 200, 800, 500), PROBE_COLOR)
        probe.wait_line("focus in", 5)
        probe_win = d.windows_of(probe.pid)[0]
        self.assertEqual(d.focused_window(), probe_win)
        seen = len(probe.lines())
        app = d.start_program()
        app.window()
        # Past the first bubble and its change of line, with the pointer over the probe.
        d.hold(500, 400, 1.5)
        self.shot(d, "focus")
        self.assertEqual(d.focused_window(), probe_win, "the focus moved")
        self.assertNotIn("focus out", probe.lines()[seen:])
        d.key("k")
        self.assertEqual(probe.wait_line("key ", 3, after=seen), "key K")
        self.assertTrue(app.running())

    def test_unknown_arguments_change_nothing(self):
        rows = [
            ("frobnicate", ["--frobnicate", "-x", "42"]),
            ("positional", ["book.json", "extra"]),
            ("empty_and_korean", ["", "책"]),
            ("dashes", ["-", "--", "--=1"]),
        ]
        d = self.open()
        for name, args in rows:
            with self.subTest(name):
                app = d.start_program(args, log="tevaro-" + name)
                win = app.window()
                self.assertEqual(d.geometry(win), (0, 0, d.x.width, d.x.height))
                self.assert_orb_at(d, (700, 500), None, "args-" + name)
                self.assertTrue(app.running(), "ended with %s" % app.proc.returncode)
                app.kill()


if __name__ == "__main__":
    unittest.main()
