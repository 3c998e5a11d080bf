# SPDX-License-Identifier: GPL-3.0-or-later
"""The main path under each X11 window manager, with picom and without a compositor where the
window manager has none of its own: the overlay left alone by the window manager, the orb at
+(34, 38) from the pointer, clicks and keys reaching the window beneath, the focus kept, a
window raised later drawn under the orb, nothing turned black, full screen hiding the orb, a
second start turned away, and Escape ending it.

One class per window manager (CMake registers each as a test of its own): run one with
`python3 -m unittest -v wm_matrix.I3Test`."""

import math
import struct
import subprocess
import unittest

from harness.cases import E2ETestCase
from harness.constants import OFFSET
from harness.images import find_dots
from harness.waiting import wait_until

SIZE = (1280, 800)         # px, the display
GREEN, GREEN_RGB = "#20a040", (0x20, 0xA0, 0x40)
RED, RED_RGB = "#a04020", (0xA0, 0x40, 0x20)
QUIT_WITHIN_S = 1.0        # s: the watcher polls every 40 ms
ROOT_SPOT = (SIZE[0] - 20, SIZE[1] // 2)  # px: beside the probes, where the root shows


def near(rgb, want, tol=3):
    return all(abs(a - b) <= tol for a, b in zip(rgb, want))


class MainPath:
    """The checks, for one window manager (WM) and each of its compositors (COMPOSITORS:
    None for none, "picom", or "own" for the window manager's own)."""

    WM = None
    COMPOSITORS = (None, "picom")

    def test_main_path(self):
        for compositor in self.COMPOSITORS:
            with self.subTest(compositor=compositor or "none"):
                d = self.display(size=SIZE, wm=self.WM,
                                 compositor=compositor if compositor != "own" else False)
                self.main_path(d, compositor or "none")
                d.close()

    # -- helpers

    def client_of(self, d, probe):
        """The probe's own window, wherever the window manager put it."""
        def visible():
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(probe.pid)],
                               env=d.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            ids = [int(w) for w in r.stdout.split()]
            return ids[0] if ids else None
        return wait_until(visible, 10, 0.05, "the probe's window mapped")

    def same_frame(self, d, a, b):
        return a not in (0, 1) and d.x.top_level_of(a) == d.x.top_level_of(b)

    def assert_orb_at(self, d, p, name):
        d.rest_orb(p, OFFSET)
        img = self.shot(d, name)
        want = (p[0] + OFFSET[0], p[1] + OFFSET[1])
        dots = find_dots(img, region=(want[0] - 60, want[1] - 60, 120, 120))
        self.assertEqual(len(dots), 1, "%s: no orb beside the pointer at %s: %s" % (name, p, dots))
        self.assertLess(math.dist(dots[0], want), 1.0, "%s: orb at %s" % (name, dots[0]))
        return img, want

    def assert_shows(self, img, geometry, rgb, orb, name, under=None):
        """The probe of geometry shows its colour where neither the orb nor the bubble is, nor
        the window `under` (a geometry), which a window manager may leave above it on
        activation: nothing over it turned black."""
        x, y, w, h = geometry
        checked = 0
        for fx, fy in ((0.1, 0.9), (0.9, 0.9), (0.5, 0.95), (0.1, 0.5), (0.9, 0.1)):
            px, py = int(x + fx * w), int(y + fy * h)
            if math.dist((px, py), orb) < 60 or (under and under[0] <= px < under[0] + under[2]
                                                  and under[1] <= py < under[1] + under[3]):
                continue
            checked += 1
            self.assertTrue(near(img.pixel(px, py), rgb),
                            "%s: %s at %d,%d, not the probe's %s" % (
                                name, img.pixel(px, py), px, py, rgb))
        self.assertGreater(checked, 0, "%s: no pixel of the probe to look at" % name)

    def grey_root(self, d):
        """A grey root background, which a window turned black over it shows at once: set and
        painted, then a round trip."""
        # ChangeWindowAttributes(root, background-pixel), ClearArea(root, whole, no exposures).
        d.x._request(2, 0, struct.pack("<III", d.x.root, 0x2, 0x808080), reply=False)
        d.x._request(61, 0, struct.pack("<IhhHH", d.x.root, 0, 0, 0, 0), reply=False)
        d.x.input_focus()

    def assert_root_kept(self, d, img, before, probes, name):
        """The root's pixel at ROOT_SPOT shows what it showed before the program started,
        where no probe window covers it now (a tiling window manager covers it all)."""
        x, y = ROOT_SPOT
        if any(px <= x < px + pw and py <= y < py + ph for px, py, pw, ph in probes):
            return
        self.assertTrue(near(img.pixel(x, y), before),
                        "%s: the root at %s is %s, was %s" % (name, ROOT_SPOT, img.pixel(x, y),
                                                             before))


    def inside(self, g, margin=90):
        """A pointer position well inside geometry g, with room for the orb beside it."""
        x, y, w, h = g
        return (x + min(margin, w // 3), y + min(margin + 40, h // 3))

    # -- the path

    def main_path(self, d, tag):
        self.grey_root(d)
        green = d.start_probe((80, 80, 640, 480), GREEN)
        green_win = self.client_of(d, green)
        wait_until(lambda: green.has_line("focus in"), 10, message="the first probe focused")
        root_before = self.shot(d, tag + "-before").pixel(*ROOT_SPOT)
        app = d.start_program(log="tevaro-" + tag)
        overlay = app.window()

        # Left alone: on the root itself, over all of it, not in the window manager's lists.
        self.assertEqual(d.x.parent(overlay), d.x.root, "the overlay was reparented")
        mapped, override = d.x.attributes(overlay)
        self.assertTrue(mapped and override, "mapped %s, override-redirect %s" % (mapped, override))
        self.assertEqual(d.geometry(overlay), (0, 0) + SIZE, "the overlay was tiled or moved")
        self.assertIsNone(d.x.property(overlay, "WM_STATE"), "the window manager manages it")
        clients = d.x.property(d.x.root, "_NET_CLIENT_LIST")
        if clients:
            listed = struct.unpack("<%dI" % (len(clients[2]) // 4), clients[2])
            self.assertNotIn(overlay, listed, "in the window manager's client list")

        # Follows the pointer over the first probe; the focus stays there.
        g = green.geometry
        p = self.inside(g)
        img, orb = self.assert_orb_at(d, p, tag + "-follows")
        self.assertTrue(self.same_frame(d, d.focused_window(), green_win),
                        "the focus moved to %#x" % d.focused_window())
        self.assertNotIn("focus out", green.lines())

        # Clicks and keys reach the probe beneath, the click right on the orb.
        seen = len(green.lines())
        d.xdotool("mousemove", int(orb[0]), int(orb[1]), "click", "1")
        self.assertEqual(green.wait_line("click ", 3, after=seen),
                         "click %d %d" % (int(orb[0]), int(orb[1])))
        seen = len(green.lines())
        d.key("k")
        self.assertEqual(green.wait_line("key ", 3, after=seen), "key K")
        self.assertTrue(self.same_frame(d, d.focused_window(), green_win), "the focus moved")

        # A window that comes later and one raised on its frame: the orb above both, and
        # nothing of the screen black.
        red = d.start_probe((300, 200, 640, 480), RED, title="tevaro-other")
        red_win = self.client_of(d, red)
        r = self.inside(red.geometry, margin=200)
        d.xdotool("windowraise", d.x.top_level_of(red_win))
        img, orb = self.assert_orb_at(d, r, tag + "-over-raised")
        self.assert_shows(img, red.geometry, RED_RGB, orb, tag + "-over-raised")
        self.assert_root_kept(d, img, root_before, (green.geometry, red.geometry),
                              tag + "-over-raised")
        # The first one activated as a task switcher does it (most window managers raise it).
        subprocess.run(["wmctrl", "-i", "-a", "0x%x" % green_win], env=d.env, check=True)
        wait_until(lambda: self.same_frame(d, d.focused_window(), green_win), 10, 0.05,
                   "the first probe active again")
        img, orb = self.assert_orb_at(d, self.inside(green.geometry), tag + "-over-activated")
        self.assert_shows(img, green.geometry, GREEN_RGB, orb, tag + "-over-activated",
                          under=red.geometry)
        self.assert_root_kept(d, img, root_before, (green.geometry, red.geometry),
                              tag + "-over-activated")

        # Full screen hides the orb until it ends.
        d.x.set_full_screen(green_win, True)
        wait_until(lambda: green.geometry == (0, 0) + SIZE, 10, 0.05, "the probe full screen")
        wait_until(lambda: not d.windows_of(app.pid), 10, 0.05, "the overlay unmapped")
        # A compositor shows the unmapped window's last frame until its next one.
        wait_until(lambda: find_dots(self.shot(d, tag + "-full-screen")) == [], 5, 0.05,
                   "the orb gone from over the full-screen window")
        d.x.set_full_screen(green_win, False)
        wait_until(lambda: d.windows_of(app.pid), 10, 0.05, "the overlay mapped again")
        wait_until(lambda: green.geometry != (0, 0) + SIZE, 10, 0.05, "the probe windowed")
        self.assert_orb_at(d, self.inside(green.geometry), tag + "-after-full-screen")

        # A second start is turned away; the first goes on.
        second = d.start_program(log="second-" + tag)
        self.assertEqual(second.wait(10), 0, second.output())
        self.assertTrue(app.running(), app.output())
        self.assert_orb_at(d, self.inside(green.geometry, margin=150), tag + "-after-second")

        # Escape, pressed as a tool does (about 6 ms), ends it.
        d.key("Escape")
        wait_until(lambda: not app.running(), QUIT_WITHIN_S, 0.01, "the program ended on Escape")
        self.assertEqual(app.wait(1), 0, app.output())


class I3Test(MainPath, E2ETestCase):
    WM = "i3"


class FluxboxTest(MainPath, E2ETestCase):
    WM = "fluxbox"


class IcewmTest(MainPath, E2ETestCase):
    WM = "icewm"


class AwesomeTest(MainPath, E2ETestCase):
    WM = "awesome"


class OpenboxTest(MainPath, E2ETestCase):
    WM = True  # the harness's own


class Xfwm4Test(MainPath, E2ETestCase):
    WM = "xfwm4"
    COMPOSITORS = ("own",)


class KwinX11Test(MainPath, E2ETestCase):
    WM = "kwin_x11"
    COMPOSITORS = ("own",)


if __name__ == "__main__":
    unittest.main()
