"""The companion under mutter (GNOME) on Wayland: the clicks through the overlay, the orb
beside the pointer over the empty desktop, Quit and SIGTERM.

Under mutter the program is an XWayland client. mutter 43 gives an XWayland window's surface
the whole window as its input region at every commit, and puts the X11 input shape back only
when that commit finds the window's shape marked as changed; a pointer that meets the overlay
in between then stays with it, with every click, wherever it moves (mutter's pick cache). An
overlay that redrew freely lost every click here once the pointer had crossed into another
window (0 of 30 across repeated crossings). The program therefore paces its commits through
the frame counter mutter honours and marks its shape as changed before each; its desktop
window below every window keeps the orb beside the pointer over the empty desktop."""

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

