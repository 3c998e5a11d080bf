# SPDX-License-Identifier: GPL-3.0-or-later
"""The companion under mutter (GNOME) on Wayland: the clicks through the overlay, the orb
beside the pointer over the empty desktop, an X program's full screen, Quit and SIGTERM.

Under mutter the program is an XWayland client. mutter 43 gives an XWayland window's surface
the whole window as its input region at every commit, and puts the X11 input shape back only
when that commit finds the window's shape marked as changed; a pointer that meets the overlay
in between then stays with it, with every click, wherever it moves (mutter's pick cache). An
overlay that redrew freely lost every click here once the pointer had crossed into another
window (0 of 30 across repeated crossings). The program therefore paces its commits through
the frame counter mutter honours and marks its shape as changed before each; its desktop
window below every window keeps the orb beside the pointer over the empty desktop."""

from wayland_cases import AWAY_S, FullScreenWork, WaylandCases, WaylandTestCase
from harness.images import find_dots, foreign_pixels
from harness.waiting import wait_until

X11_COLOR = "#a04020"


class MutterTest(WaylandCases, WaylandTestCase):
    KIND = "mutter"

    def drawn_over(self, s, img, rgb):
        """The first few pixels of img that are not rgb, but for mutter's pointer."""
        px, py = s.pointer()
        bx, by, bw, bh = FullScreenWork.CURSOR_BOX
        return [p for p in foreign_pixels(img, (0, 0, s.width, s.height), rgb)
                if not (px + bx <= p[0] < px + bx + bw and py + by <= p[1] < py + by + bh)][:5]

    def test_full_screen_x11_window_hides_it(self):
        """An X program in full screen (seen through XWayland, as on X11) hides everything the
        program draws until full screen ends, each time; a native window's full screen cannot
        be seen under mutter without the shell (docs/desktops.md)."""
        s, _, app, rest = self.start(window=False)
        probe = s.start_x11_probe((420, 180, 500, 320), X11_COLOR)
        rgb = tuple(int(X11_COLOR[i:i + 2], 16) for i in (1, 3, 5))
        x, y, w, h = (int(v) for v in probe.wait_line("shown ").split()[1:5])
        s.click_at(x + w - 40, y + h - 40)  # through the overlay: the X window has the keys
        probe.wait_line("focus in", 10)
        for on in (True, False, True):
            n = len(probe.lines())
            s.key("F11")
            probe.wait_line("key F11", 10, after=n)
            probe.wait_line("shown 0 0 %d %d" % (s.width, s.height) if on else "shown ", 10,
                            after=n)
            if on:
                wait_until(lambda: not self.drawn_over(s, s.screenshot(), rgb), 10, 0.05,
                           "the output the full-screen window's alone")
                # The pointer moves on meanwhile, over the full-screen window: still nothing.
                s.hold(900, 500, 0.5, away=AWAY_S)
                img = self.shot(s, "held")
                self.assertEqual(self.drawn_over(s, img, rgb), [],
                                 "something drawn over the full-screen window")
            else:
                wait_until(lambda: find_dots(s.screenshot()) or None, 10, 0.05,
                           "the orb back after full screen")
                self.settle(s, rest)
                self.orb_at(s, rest, "after-full-screen")
        self.assertTrue(app.running(), app.output())

    def test_orb_beside_pointer_over_empty_desktop(self):
        s, win, _, rest = self.start()
        x, y, w, h = win.geometry
        for name, p in (("left of the window", rest),
                        ("below the window", (x + 100, min(y + h + 40, s.height - 80)))):
            with self.subTest(name):
                self.settle(s, p)
                self.orb_at(s, p, "orb-" + name.replace(" ", "-"))

