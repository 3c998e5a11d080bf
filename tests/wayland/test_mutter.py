"""The companion under mutter (GNOME) on Wayland: clicks pass through to a native window, and
Quit and SIGTERM end it.

Under mutter the program is an XWayland client; the orb follows the pointer as far as
XWayland is told of it."""

import unittest

from wayland_cases import WaylandCases, WaylandTestCase


class MutterTest(WaylandCases, WaylandTestCase):
    KIND = "mutter"

    def test_orb_beside_pointer_over_empty_desktop(self):
        s, win, _, rest = self.start()
        x, y, w, h = win.geometry
        for name, p in (("left of the window", rest),
                        ("below the window", (x + 100, min(y + h + 40, s.height - 80)))):
            with self.subTest(name):
                self.settle(s, p)
                self.orb_at(s, p, "orb-" + name.replace(" ", "-"))

