# SPDX-License-Identifier: GPL-3.0-or-later
"""The companion on a Wayland desktop, the same checks for each compositor of the test bed.

A test module picks the compositor: `class KWinTest(WaylandCases, WaylandTestCase): KIND = "kwin"`.
"""

import math
import os
import signal
import time

from harness.beds import WaylandTestCase  # noqa: F401  (the base the test modules pair these with)
from harness.constants import OFFSET, SPLIT_HOLD_S
from harness.images import find_dots, foreign_pixels
from harness.waiting import wait_until

# s the pointer stays a step away from where it rests: a compositor that reports the pointer
# reads it when it gets round to it, and a busy one takes a step and the step back together,
# as if the pointer had rested.
AWAY_S = 0.2
GREEN = "#20a040"
SCRIPT = "tevaro_cursor"  # the KWin script's plugin name
SERVICE, PATH, IFACE = "org.tevaro.Companion", "/Companion", "org.tevaro.Companion"
SECOND_ENDS_WITHIN_S = 1.0  # s, from its start: a second companion ends before any window


def dist(a, b):
    return math.hypot(a[0] - b[0], a[1] - b[1])


def differs(rgb, ref, by=40):
    return max(abs(a - b) for a, b in zip(rgb, ref)) > by


class WaylandCases:
    KIND = None  # "kwin", "mutter" or "gnome", set by the test module
    SESSION = {}  # more arguments of the test bed's Session (GNOME: extension=...)
    WINDOW = (700, 450)  # px, the click window's client area

    # -- set-up --------------------------------------------------------------------------

    def start(self, window=True):
        """Session, click window (or None) and program, with the pointer resting on the empty
        desktop left of the window, where the orb beside it lies over the window."""
        s = self.session(self.KIND, **self.SESSION)
        win = s.start_click_window(self.WINDOW, GREEN) if window else None
        rest = self.rest_point(s, win)
        if rest:
            s.move(*rest)
        app = s.start_program()
        self.linked(s)
        if win:
            # A crossing into the window and back while the overlay shows: under mutter that
            # is what gave a freely redrawing overlay the pointer for good. The overlay shows
            # once its orb is on the screen; on a loaded machine that can take over a second,
            # and a crossing before it would not test the overlay at all.
            wait_until(lambda: find_dots(s.screenshot()) or None, 20, 0.05,
                       "the overlay's orb on the screen")
            x, y, w, h = win.geometry
            s.move(x + w // 2, y + h // 2)
            if rest:
                s.move(*rest)
        if rest:
            # The first report, and the bubble's first line (after 0.9 s).
            self.settle(s, rest)
        else:
            time.sleep(1.0)
        self.assertTrue(app.running(), app.output())
        return s, win, app, rest

    def linked(self, s):
        """Waits until the compositor's part of the program (KWin's script, GNOME's extension)
        has taken up the program, where there is one: until then nothing reports the pointer
        over the empty desktop, and a busy shell can take seconds to it."""
        if self.KIND == "kwin":
            wait_until(lambda: s.kwin_script_loaded(SCRIPT), 10, 0.1, "KWin's script loaded")

    def rest_point(self, s, win):
        """Where the pointer rests so that the orb follows it, and lies over win if given:
        on the empty desktop just left of the window. None where the orb cannot be made to
        follow (it is then found where it is)."""
        if not win:
            return (300, 300)
        x, y, _, _ = win.geometry
        self.assertGreaterEqual(x, 30, "window too far left for the rest point")
        return (x - 10, y + 120)

    def settle(self, s, p, seconds=1.3):
        """Keeps the pointer at p, alive, until the orb has caught up with it from anywhere."""
        s.hold(p[0], p[1], seconds, away=AWAY_S)

    def orb_at(self, s, p, name, patience=6.0):
        """The main orb's dot, checked to be at p + OFFSET, from a fresh picture. The orb
        eases by frames, and a loaded machine draws fewer of them: while it is not there yet,
        the pointer is held at p a little longer, for up to `patience` s."""
        want = (p[0] + OFFSET[0], p[1] + OFFSET[1])
        region = (want[0] - 60, want[1] - 60, 120, 120)
        deadline = time.monotonic() + patience
        while True:
            img = self.shot(s, name)
            dots = find_dots(img, region=region)
            if (len(dots) == 1 and dist(dots[0], want) < 1.0) or time.monotonic() >= deadline:
                break
            s.hold(p[0], p[1], 0.4, away=AWAY_S)
        self.assertEqual(len(dots), 1, "dots near %s: %s" % (want, dots))
        self.assertLess(dist(dots[0], want), 1.0, "dot at %s, want %s" % (dots[0], want))
        return dots[0], img

    def find_target(self, s, win, target):
        """A point of the window where, in a fresh picture, the overlay shows target: "orb"
        (its dot), "bubble" (inside its box) or "off both" (nothing of the overlay); None
        while the picture has no such point."""
        x, y, w, h = win.geometry
        img = s.screenshot()
        inner = (x + 15, y + 15, w - 30, h - 30)
        dots = find_dots(img, region=inner)
        if len(dots) != 1:
            return None
        orb = dots[0]
        if target == "orb":
            return (int(orb[0]), int(orb[1]))
        if target == "bubble":
            return self.bubble_point(img, win, orb)
        corners = [(x + 40, y + 40), (x + w - 40, y + 40), (x + 40, y + h - 40),
                   (x + w - 40, y + h - 40)]
        far = [c for c in corners if dist(c, orb) > 100 and img.pixel(*c) == win.rgb]
        return far[0] if far else None

    def bubble_point(self, img, win, orb):
        """A point inside the bubble's box over the window: the middle of what the overlay
        drew there beyond 30 px from the orb, when that is a drawn pixel; None without one."""
        x, y, w, h = win.geometry
        x0, x1 = max(x, int(orb[0]) - 460), min(x + w, int(orb[0]) + 460)
        y0, y1 = max(y, int(orb[1]) - 160), min(y + h, int(orb[1]) + 160)
        pts = [(px, py) for py in range(y0, y1, 3) for px in range(x0, x1, 3)
               if dist((px, py), orb) > 30 and differs(img.pixel(px, py), win.rgb)]
        if len(pts) < 300:  # the bubble is some 350 x 48 px; fewer means it is off the window
            return None
        xs = sorted(p[0] for p in pts)
        ys = sorted(p[1] for p in pts)
        centre = (xs[len(xs) // 2], ys[len(ys) // 2])
        # Its background darkens the window, or text covers it.
        return centre if differs(img.pixel(*centre), win.rgb) else None

    # -- tests ---------------------------------------------------------------------------

    def require_click_through(self):
        """Skips (fails under CI) a click test this build cannot pass; see the test modules."""

    def test_clicks_reach_the_window_beneath(self):
        self.require_click_through()
        s, win, app, rest = self.start()
        x, y, w, h = win.geometry
        focus_lines = [l for l in win.lines() if l.startswith("focus")]
        for target in ("orb", "bubble", "off both"):
            with self.subTest(target):
                if rest:
                    self.settle(s, rest, 0.9)
                p = wait_until(lambda: self.find_target(s, win, target), 20, 0.05,
                               "the %s over the window" % target)
                n = len(win.lines())
                s.click_at(*p)  # one request: nothing moves between pointer and press
                got = win.wait_click(after=n, timeout=3)
                self.assertEqual(got, (p[0] - x, p[1] - y, 1), "click at %s" % (p,))
        self.shot(s, "after-clicks")
        # The overlay never took the keyboard: the window keeps it, and gets the keys.
        self.assertEqual([l for l in win.lines() if l.startswith("focus")], focus_lines)
        n = len(win.lines())
        s.key("a")
        win.wait_line("key A", 3, after=n)
        # Still drawn above the window it was clicked through to.
        if rest:
            self.settle(s, rest, 0.9)
            self.orb_at(s, rest, "above-after-clicks")
        else:
            wait_until(lambda: self.find_target(s, win, "orb"), 20, 0.05,
                       "the orb over the window")
        self.assertTrue(app.running(), app.output())

    def test_quit_over_dbus(self):
        s, _, app, _ = self.start(window=False)
        wait_until(lambda: SERVICE in s.bus_names(), 5, 0.1, "the program's bus name")
        s.dbus_call(SERVICE, PATH, IFACE + ".Quit")
        self.assertEqual(app.wait(10), 0, app.output())
        self.assertNotIn(SERVICE, s.bus_names())
        if self.KIND == "kwin":
            self.assertFalse(s.kwin_script_loaded(SCRIPT), "KWin's script left behind")

    def name_owner(self, s):
        """The unique bus name holding the program's name."""
        out = s.dbus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus.GetNameOwner", "string:" + SERVICE)
        return out.split('"')[1]

    def test_second_start_hands_over(self):
        """A second start in the session ends at once with status 0 and leaves the first
        holding the name (and KWin's script), which Quit still ends; after the first was
        killed, the next start runs."""
        s, _, first, _ = self.start(window=False)
        wait_until(lambda: SERVICE in s.bus_names(), 5, 0.1, "the program's bus name")
        owner = self.name_owner(s)
        t0 = time.monotonic()
        second = s.start_program(log="second")
        self.assertEqual(second.wait(10), 0, second.output())
        took = time.monotonic() - t0
        self.assertLess(took, SECOND_ENDS_WITHIN_S, "the second start took %.2f s" % took)
        self.assertTrue(first.running(), first.output())
        self.assertEqual(self.name_owner(s), owner, "the name changed hands")
        if self.KIND == "kwin":
            self.assertTrue(s.kwin_script_loaded(SCRIPT), "the first one lost KWin's script")
        s.dbus_call(SERVICE, PATH, IFACE + ".Quit")
        self.assertEqual(first.wait(10), 0, first.output())

        third = s.start_program(log="third")
        wait_until(lambda: SERVICE in s.bus_names(), 10, 0.1, "the third one's bus name")
        os.kill(third.pid, signal.SIGKILL)
        self.assertEqual(third.wait(10), -signal.SIGKILL)
        # The bus lets the name go with the connection.
        wait_until(lambda: SERVICE not in s.bus_names(), 5, 0.05, "the killed one's name gone")
        again = s.start_program(log="again")
        wait_until(lambda: SERVICE in s.bus_names(), 10, 0.1, "the next one's bus name")
        wait_until(lambda: find_dots(s.screenshot()), 10, 0.1, "the next one's orb painted")
        self.assertTrue(again.running(), again.output())
        s.dbus_call(SERVICE, PATH, IFACE + ".Quit")
        self.assertEqual(again.wait(10), 0, again.output())

    def test_sigterm_ends_cleanly(self):
        s, _, app, _ = self.start(window=False)
        os.kill(app.pid, signal.SIGTERM)
        self.assertEqual(app.wait(10), 0, app.output())
        if self.KIND == "kwin":
            self.assertFalse(s.kwin_script_loaded(SCRIPT), "KWin's script left behind")


class CursorEverywhere:
    """Where the compositor reports the cursor (KWin, GNOME Shell with the program's extension),
    the orb follows it over every window."""

    def test_orb_beside_cursor_over_window_and_desktop(self):
        s, win, _, rest = self.start()
        x, y, w, h = win.geometry
        rows = [("over the window", (x + 200, y + 150)),
                ("over the empty desktop", (x + w + 60, y + h - 100)),
                ("near the bottom right corner", (s.width - 60, s.height - 60))]
        for name, p in rows:
            with self.subTest(name):
                self.settle(s, p)
                self.orb_at(s, p, "orb-" + name.replace(" ", "-"))

    def test_fling_splits(self):
        s, _, _, rest = self.start(window=False)
        start, end = (300, 400), (700, 400)  # one jump of 400 px: three orbs
        region = (start[0] - 40, start[1] - 40, end[0] - start[0] + 160, 160)
        for attempt in range(3):
            self.settle(s, start)
            s.move(*end)
            t = time.monotonic()
            time.sleep(0.15)  # lets the spread grow so the dots stand apart
            counts = []
            while time.monotonic() - t < SPLIT_HOLD_S - 0.03:
                counts.append(len(find_dots(s.screenshot(region=region))))
            if any(c == 3 for c in counts):
                break
        self.assertIn(3, counts, "never three orbs after the fling: %s" % counts)
        self.assertLessEqual(max(counts), 3)
        wait_until(lambda: len(find_dots(s.screenshot(region=region))) == 1, 2.0, 0.05,
                   "the orbs to merge again")


class FullScreenWork:
    """Where the compositor reports the focused window's full-screen state (KWin's script,
    GNOME Shell with the program's extension): a native Wayland window made full screen hides
    everything the program draws; it comes back beside the pointer when full screen ends, and
    a full-screen window that lost the focus hides nothing."""

    OTHER = "#a04020"
    CURSOR_BOX = (-5, -5, 30, 40)  # px around the pointer: the shell draws its cursor there

    def drawn_over(self, s, img, rgb):
        """The first few pixels of img that are not rgb (the full-screen window) but for the
        compositor's own pointer."""
        px, py = s.pointer()
        bx, by, bw, bh = self.CURSOR_BOX
        return [p for p in foreign_pixels(img, (0, 0, s.width, s.height), rgb)
                if not (px + bx <= p[0] < px + bx + bw and py + by <= p[1] < py + by + bh)][:5]

    def nothing_drawn_over(self, s, rgb):
        """Whether the whole output shows rgb alone (the full-screen window, nothing on it)."""
        return not self.drawn_over(s, s.screenshot(), rgb)

    def full_screen(self, s, win, on):
        """Switches win's full screen (F11, as a reader would) and waits for its new size."""
        n = len(win.lines())
        s.key("F11")
        # Two waits, so that a failure tells a key that never came from a switch that did not.
        win.wait_line("key F11", 10, after=n)
        size = (s.width, s.height) if on else self.WINDOW
        win.wait_line("shown %d %d" % size, 10, after=n)

    def test_full_screen_window_hides_it(self):
        s, win, app, rest = self.start()
        win.wait_line("focus in", 10)
        self.settle(s, rest)
        self.orb_at(s, rest, "windowed")
        self.full_screen(s, win, True)
        wait_until(lambda: self.nothing_drawn_over(s, win.rgb), 10, 0.05,
                   "the output the full-screen window's alone")
        # The pointer moves on meanwhile, over the full-screen window: still nothing of ours.
        q = (900, 500)
        s.hold(q[0], q[1], 0.5, away=AWAY_S)
        img = self.shot(s, "held")
        self.assertEqual(self.drawn_over(s, img, win.rgb), [],
                         "something drawn over the full-screen window")
        self.assertTrue(app.running(), app.output())

        self.full_screen(s, win, False)
        self.settle(s, rest)
        self.orb_at(s, rest, "after")
        # Once more: the watch followed the window through its changes.
        self.full_screen(s, win, True)
        wait_until(lambda: self.nothing_drawn_over(s, win.rgb), 10, 0.05,
                   "the output the full-screen window's alone again")
        self.full_screen(s, win, False)
        wait_until(lambda: find_dots(s.screenshot()) or None, 10, 0.05, "the orb back again")
        self.assertTrue(app.running(), app.output())

    def test_full_screen_window_without_focus(self):
        s, win, app, rest = self.start()
        win.wait_line("focus in", 10)
        self.full_screen(s, win, True)
        wait_until(lambda: self.nothing_drawn_over(s, win.rgb), 10, 0.05,
                   "the output the full-screen window's alone")
        # Another window takes the focus over it: the full-screen one is no longer the work.
        n = len(win.lines())
        other = s.start_click_window((300, 200), self.OTHER, title="tevaro-other")
        win.wait_line("focus out", 10, after=n)
        other.wait_line("focus in", 10)
        wait_until(lambda: find_dots(s.screenshot()) or None, 10, 0.05,
                   "the orb back over the unfocused full-screen window")
        self.settle(s, rest)
        self.orb_at(s, rest, "over-unfocused")
        # The other one gone, the full-screen window has the focus again: hidden again.
        other.kill()
        win.wait_line("focus in", 10, after=n + 1)
        wait_until(lambda: self.nothing_drawn_over(s, win.rgb), 10, 0.05,
                   "the output the full-screen window's alone once more")
        self.assertTrue(app.running(), app.output())
