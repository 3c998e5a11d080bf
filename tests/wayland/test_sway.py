# SPDX-License-Identifier: GPL-3.0-or-later
"""The companion under sway: the overlay a layer surface above every window, clicks through it
to a native Wayland window, full-screen work seen through sway's IPC, the way out (the bus
Quit, the menu entry's Quit, the tray on swaybar, SIGTERM), and no overlay at all where it
would be an XWayland window, which sway gives every click.

sway tells no client where the pointer is, and a surface without input never hears of it:
the orb patrols the output (docs/desktops.md), so these checks find it where it is rather
than beside the pointer.
"""

import configparser
import os
import re
import signal

from harness.images import find_dots, foreign_pixels
from harness.waiting import wait_until
from wayland_cases import (GREEN, IFACE, PATH, SERVICE, FullScreenWork, WaylandCases,
                           WaylandTestCase, dist)

OTHER = "#a04020"
DESKTOP_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "desktop",
                            "tevaro.desktop")
WITHHELD = "not shown: the X11 platform was picked"


class SwayTest(WaylandCases, WaylandTestCase):
    KIND = "sway"
    # Nearly the whole output: the patrol's corners lie 40 px in from the output's edges, so
    # its whole route lies over the window.
    WINDOW = (1240, 680)

    def rest_point(self, s, win):
        # The toolkit never sees the pointer here: the orb cannot be made to follow it.
        return None

    def start(self, window=True):
        """As everywhere, and with a window, until the orb is seen off the patrol's first leg:
        along the output's top edge the bubble, which has no room above it there, lies over
        the orb's dot."""
        s, win, app, rest = WaylandCases.start(self, window)
        if win:
            wait_until(lambda: [d for d in find_dots(s.screenshot()) if d[1] > 100] or None,
                       60, 0.1, "the orb's patrol past the top edge")
        return s, win, app, rest

    def overlay_drawn(self, s, win, hole=None):
        """Whether the overlay draws over win's area (but for hole, another window's
        (x, y, w, h)): the orb, or the bubble that may lie over it."""
        x, y, w, h = win.geometry
        img = s.screenshot()
        for px, py in foreign_pixels(img, (x + 15, y + 15, w - 30, h - 30), win.rgb):
            if not (hole and hole[0] <= px < hole[0] + hole[2] and hole[1] <= py < hole[1] + hole[3]):
                return True
        return None

    # -- the overlay above the windows ---------------------------------------------------

    def orb_over(self, s, win):
        """The orb's dot inside win's area in a fresh picture, else None."""
        x, y, w, h = win.geometry
        dots = find_dots(s.screenshot(), region=(x + 15, y + 15, w - 30, h - 30))
        return dots[0] if len(dots) == 1 else None

    def test_orb_patrols_above_a_native_window(self):
        """Drawn over the window (the overlay layer is above every normal one), and moving
        there on its own: the patrol, as the pointer rests unseen."""
        s, win, app, _ = self.start()
        first = wait_until(lambda: self.orb_over(s, win), 20, 0.05, "the orb over the window")
        self.shot(s, "orb-over-window")
        wait_until(lambda: (lambda p: p if p and dist(p, first) > 50 else None)(
            self.orb_over(s, win)), 20, 0.05, "the orb elsewhere over the window")
        self.assertTrue(app.running(), app.output())

    # -- full-screen work ----------------------------------------------------------------

    def drawn_over(self, s, img, rgb):
        """The first few pixels of img that are not rgb (the full-screen window)."""
        return foreign_pixels(img, (0, 0, s.width, s.height), rgb)[:5]

    # The same switch the other beds use; sway's own checks follow.
    full_screen = FullScreenWork.full_screen

    def test_full_screen_window_hides_it(self):
        s, win, app, _ = self.start()
        win.wait_line("focus in", 10)
        wait_until(lambda: self.overlay_drawn(s, win), 20, 0.05, "the overlay over the window")
        for round_ in (1, 2):  # twice: the watch follows the window through its changes
            self.full_screen(s, win, True)
            wait_until(lambda: not self.drawn_over(s, s.screenshot(), win.rgb), 10, 0.05,
                       "the output the full-screen window's alone (%d)" % round_)
            s.hold(900, 500, 0.5)  # the pointer moves on over it: still nothing of ours
            img = self.shot(s, "held-%d" % round_)
            self.assertEqual(self.drawn_over(s, img, win.rgb), [],
                             "something drawn over the full-screen window")
            self.full_screen(s, win, False)
            wait_until(lambda: self.overlay_drawn(s, win), 10, 0.05,
                       "the overlay back after full screen (%d)" % round_)
        self.assertTrue(app.running(), app.output())

    def test_full_screen_window_without_focus(self):
        s, win, app, _ = self.start()
        win.wait_line("focus in", 10)
        self.full_screen(s, win, True)
        wait_until(lambda: not self.drawn_over(s, s.screenshot(), win.rgb), 10, 0.05,
                   "the output the full-screen window's alone")
        # Another window takes the focus: sway shows it over the full-screen one, which is
        # no longer the work.
        n = len(win.lines())
        other = s.start_click_window((300, 200), OTHER, title="tevaro-other")
        # sway maps a new window behind a full-screen one without the focus: it is given it.
        s.swaymsg('[title="^tevaro-other$"]', "focus")
        other.wait_line("focus in", 10)
        win.wait_line("focus out", 10, after=n)
        # sway ends the full screen of a window that loses the focus on its workspace.
        win.wait_line("shown %d %d" % self.WINDOW, 10, after=n)
        hole = other.geometry
        wait_until(lambda: self.overlay_drawn(s, win, hole), 10, 0.05,
                   "the overlay back over the window that left full screen")
        # The other one gone, the window has the focus again, and full screen once more.
        other.kill()
        win.wait_line("focus in", 10, after=n + 1)
        self.full_screen(s, win, True)
        wait_until(lambda: not self.drawn_over(s, s.screenshot(), win.rgb), 10, 0.05,
                   "the output the full-screen window's alone once more")
        self.assertTrue(app.running(), app.output())

    # -- the way out ---------------------------------------------------------------------

    def test_tray_icon_on_swaybar(self):
        """The session link's tray icon, registered with swaybar's watcher: by a name of its
        own (Qt 5), or by the unique name of a bus connection of the program's (Qt 6.8)."""
        s, _, app, _ = self.start(window=False)

        def pid_of(name):
            out = s.dbus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus.GetConnectionUnixProcessID",
                              "string:" + name, check=False)
            m = re.search(r"uint32 (\d+)", out)
            return int(m.group(1)) if m else None

        def items():
            out = s.dbus_call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                              "org.freedesktop.DBus.Properties.Get",
                              "string:org.kde.StatusNotifierWatcher",
                              "string:RegisteredStatusNotifierItems", check=False)
            return re.findall(r'string "([^"/]+)', out)

        def registered():
            return [i for i in items() if i.startswith("org.kde.StatusNotifierItem-%d-" % app.pid)
                    or (i.startswith(":") and pid_of(i) == app.pid)] or None
        wait_until(registered, 10, 0.1, "the program's item with swaybar's watcher")
        s.dbus_call(SERVICE, PATH, IFACE + ".Quit")
        self.assertEqual(app.wait(10), 0, app.output())

    def test_menu_entry_quit(self):
        """The menu entry's Quit action, its Exec line run as a launcher would."""
        s, _, app, _ = self.start(window=False)
        wait_until(lambda: SERVICE in s.bus_names(), 5, 0.1, "the program's bus name")
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(DESKTOP_FILE)
        argv = entry["Desktop Action Quit"]["Exec"].split()
        r = s.run_in_session(argv)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        self.assertEqual(app.wait(10), 0, app.output())

    # -- where it must not show ----------------------------------------------------------

    def test_x11_pick_is_withheld(self):
        """QT_QPA_PLATFORM=xcb, as many sway sessions set for every Qt program: an XWayland
        overlay would take every click, so the program says why and ends with status 1,
        drawing nothing, and the window beneath keeps its clicks."""
        s = self.session(self.KIND)
        win = s.start_click_window(self.WINDOW, GREEN)
        x, y, w, h = win.geometry
        app = s.start_program(env={"QT_QPA_PLATFORM": "xcb"})
        self.assertEqual(app.wait(10), 1, app.output())
        self.assertIn(WITHHELD, app.output())
        self.assertEqual(find_dots(s.screenshot()), [])
        n = len(win.lines())
        s.click_at(x + 20, y + 20)
        self.assertEqual(win.wait_click(after=n), (20, 20, 1))

    def test_sigterm_while_full_screen(self):
        """SIGTERM ends it with status 0 also while it is hidden."""
        s, win, app, _ = self.start()
        win.wait_line("focus in", 10)
        self.full_screen(s, win, True)
        wait_until(lambda: not self.drawn_over(s, s.screenshot(), win.rgb), 10, 0.05,
                   "the output the full-screen window's alone")
        os.kill(app.pid, signal.SIGTERM)
        self.assertEqual(app.wait(10), 0, app.output())


if __name__ == "__main__":
    import unittest
    unittest.main()
