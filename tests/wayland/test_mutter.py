"""The companion under mutter (GNOME) on Wayland: the orb beside the pointer over the empty
desktop, Quit and SIGTERM; and the clicks, which mutter 43 does not let through.

Under mutter the program is an XWayland client. Once the pointer has crossed from one surface
into another while the overlay shows, mutter sends it, and its clicks, to the overlay, whose
empty X11 input shape it no longer heeds after the window has drawn a frame or two (an overlay
that draws once keeps its clicks going through, one that redraws loses them all). The orb then
follows the pointer everywhere, and the windows beneath get no clicks."""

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

