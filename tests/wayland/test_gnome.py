# SPDX-License-Identifier: GPL-3.0-or-later
"""The companion under GNOME Shell on Wayland, with and without its shell extension.

With the extension (installed into the test bed's private HOME and enabled before the shell
starts) the shell reports the pointer over every window, native Wayland ones too, and the
focused window's full screen, leaves the overlay out of its input so that its frames need no
pacing, puts a Quit on the panel and takes Escape while the program runs. Not installed, the
program is as under mutter: clicks pass by its own pacing, SIGTERM ends it. Switched off while
the program runs, the extension leaves the overlay out of the shell's input for as long as it
lives."""

import json
import os
import signal
import subprocess
import configparser
import shlex

from wayland_cases import (CursorEverywhere, FullScreenWork, PATH, IFACE, SERVICE,
                           WaylandCases, WaylandTestCase, differs)
from harness.waiting import wait_until

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
PANEL_H = 32  # px, the top bar of the nested shell at scale 1
STATE_ENABLED, STATE_DISABLED = 1.0, 2.0  # the shell's ExtensionState


def menu_quit_command():
    """The menu entry's Quit action, as a launcher splits its Exec line."""
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(os.path.join(ROOT, "desktop", "tevaro.desktop"), encoding="utf-8")
    return shlex.split(parser["Desktop Action Quit"]["Exec"])


def changed_box(before, after, region):
    """(x, y, w, h) around the pixels of region that differ between two pictures; None."""
    x0, y0, w, h = region
    pts = [(x, y) for y in range(y0, y0 + h, 2) for x in range(x0, x0 + w, 2)
           if differs(before.pixel(x, y), after.pixel(x, y), 30)]
    if not pts:
        return None
    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def box_of(actor):
    """JavaScript for the [x, y, w, h] of the shell's actor on the output (scale 1)."""
    return ("(() => { const a = %s; if (!a || !a.mapped) return null;"
            " const [x, y] = a.get_transformed_position();"
            " const [w, h] = a.get_transformed_size();"
            " return [x, y, w, h].map(Math.round); })()" % actor)


def indicator(s):
    return "Main.panel.statusArea[%s]" % json.dumps(s.extension_uuid)


def steady(s, code, what):
    """What the shell gives for code once two readings in a row agree and it is not null:
    the shell eases its menus in."""
    last = [None]

    def same_twice():
        now = s.shell_eval(code)
        stable = now is not None and now == last[0]
        last[0] = now
        return now if stable else None
    return wait_until(same_twice, 10, 0.05, what)


def settled_panel(s, strip):
    """A screenshot once the panel's strip holds still over five readings in a row: GNOME
    Shell 45 and later mark the inspector's unsafe mode with an icon in that strip, drawn a
    frame or more after the session is up."""
    seen = []

    def still():
        shot = s.screenshot()
        if seen and changed_box(seen[-1], shot, strip) is not None:
            seen.clear()
        seen.append(shot)
        return shot if len(seen) >= 5 else None
    return wait_until(still, 10, 0.1, "the panel holding still")


def takes_input(pid):
    """JavaScript: whether the shell picks the surfaces of process pid's windows (the desktop
    window it keeps below all others aside), as it does for any window."""
    return ("(() => { const mine = global.get_window_actors().filter(a =>"
            " a.get_meta_window().get_pid() === %d &&"
            " a.get_meta_window().get_window_type() !== Meta.WindowType.DESKTOP);"
            " return mine.length > 0 && mine.every(a => a.get_children().every(c =>"
            " c.reactive)); })()" % pid)


def middle(box):
    return box[0] + box[2] // 2, box[1] + box[3] // 2


class GnomeShellTest(WaylandCases, CursorEverywhere, FullScreenWork, WaylandTestCase):
    KIND = "gnome"

    def linked(self, s):
        # The extension puts its panel item up once it follows the pointer for the program.
        wait_until(lambda: s.shell_eval(box_of(indicator(s))), 30, 0.1,
                   "the extension's panel item")

    def on_bus(self, s):
        wait_until(lambda: SERVICE in s.bus_names(), 10, 0.1, "the program's bus name")

    def test_panel_quit(self):
        s = self.session(self.KIND)
        s.move(300, 300)
        strip = self.panel_strip(s)
        bare = settled_panel(s, strip)
        app = s.start_program()
        self.on_bus(s)
        # Found where the shell puts them: the orb and its bubble follow the pointer up there
        # and share every picture of the panel and the menu.
        button = steady(s, box_of(indicator(s)), "the program's item on the panel")
        self.assertGreaterEqual(button[0], strip[0], "item %s off the panel's right" % (button,))
        self.shot(s, "panel-item")
        s.click(*middle(button))
        item = "%s.menu._getMenuItems()[0]" % indicator(s)
        wait_until(lambda: s.shell_eval("%s.menu.isOpen" % indicator(s)), 10, 0.05,
                   "the item's menu open")
        self.assertEqual(s.shell_eval("%s.label.text" % item), "Quit")
        quit_row = steady(s, box_of(item), "the menu's Quit where it stays")
        self.shot(s, "panel-menu")
        s.click(*middle(quit_row))
        self.assertEqual(app.wait(10), 0, app.output())
        # Gone with the program.
        wait_until(lambda: s.shell_eval("%s === undefined" % indicator(s)), 10, 0.05,
                   "the panel without the program's item")
        wait_until(lambda: changed_box(bare, s.screenshot(), strip) is None, 10, 0.1,
                   "the panel as it was before")

    def test_menu_quit_action(self):
        s, _, app, _ = self.start(window=False)
        self.on_bus(s)
        r = subprocess.run(menu_quit_command(), env=s.session_env(), stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=30)
        self.assertEqual(r.returncode, 0, r.stdout.decode(errors="replace"))
        self.assertEqual(app.wait(10), 0, app.output())

    def panel_strip(self, s):
        """The right half of the top bar, away from the clock."""
        return (s.width // 2 + 160, 0, s.width // 2 - 160, PANEL_H)

    def test_escape_ends_it_then_reaches_the_window(self):
        s = self.session(self.KIND)
        win = s.start_click_window(self.WINDOW, "#20a040")
        x, y, w, h = win.geometry
        s.move(x - 10, y + 120)
        app = s.start_program()
        self.on_bus(s)
        # The item on the panel: the extension has seen the program, and holds Escape.
        wait_until(lambda: s.shell_eval(box_of(indicator(s))), 10, 0.05,
                   "the program's item on the panel")
        s.click(x + w - 40, y + h - 40)  # the window has the keyboard
        n = len(win.lines())
        s.key("Escape")
        self.assertEqual(app.wait(10), 0, app.output())
        # The shell took that one: the window did not see it.
        self.assertFalse([l for l in win.lines()[n:] if l.startswith("key Esc")], win.lines())
        # The item gone: the extension has let the key go with it.
        wait_until(lambda: s.shell_eval("%s === undefined" % indicator(s)), 10, 0.05,
                   "the panel without the program's item")
        n = len(win.lines())
        s.key("Escape")
        win.wait_line("key Esc", 5, after=n)


class GnomeShellExtensionOffTest(WaylandCases, WaylandTestCase):
    """Installed but disabled: the program enables it, and the shell reports the pointer."""
    KIND = "gnome"
    SESSION = {"extension": "disabled"}

    def test_program_enables_it(self):
        s, win, app, rest = self.start()
        wait_until(lambda: s.extension_state() == STATE_ENABLED, 15, 0.1,
                   "the extension enabled by the program")
        x, y, _, _ = win.geometry
        p = (x + 200, y + 150)  # over the native window: only the shell sees it there
        self.settle(s, p)
        self.orb_at(s, p, "orb-over-window")

    def test_traced_run_names_the_extension(self):
        """With tevaro.gnome traced, the program's log says what it found of the shell and its
        extension, that it switched the extension on, and the shell's pass-through as the
        extension takes the overlay out of its picking."""
        s = self.session(self.KIND, **self.SESSION)
        app = s.start_program(env={"QT_LOGGING_RULES": "tevaro.gnome.info=true"})
        wait_until(lambda: s.extension_state() == STATE_ENABLED, 15, 0.1,
                   "the extension enabled by the program")
        wait_until(lambda: "pass-through on" in app.output(), 15, 0.1,
                   "the shell's pass-through in the log")
        out = app.output()
        uuid = s.extension_uuid
        for trace in ("GNOME Shell arrived as :", "extension %s disabled" % uuid,
                      "enabling extension %s" % uuid, "the shell's pass-through on, pacing off"):
            self.assertIn(trace, out)
        s.dbus_call(SERVICE, PATH, IFACE + ".Quit")
        self.assertEqual(app.wait(10), 0, app.output())

    def test_switched_off_while_running(self):
        # As at every screen lock: the clicks still pass.
        s, win, app, rest = self.start()
        wait_until(lambda: s.extension_state() == STATE_ENABLED, 15, 0.1,
                   "the extension enabled by the program")
        s.set_extension(False)
        wait_until(lambda: s.extension_state() == STATE_DISABLED, 15, 0.1,
                   "the extension disabled")
        # The shell never gives the overlay input back: given back, its input region would be
        # the whole window until mutter next read its shape, and a pointer that met it then
        # would keep every click on it.
        self.assertFalse(s.shell_eval(takes_input(app.pid)))
        self.check_clicks(s, win, rest)
        os.kill(app.pid, signal.SIGTERM)
        self.assertEqual(app.wait(10), 0, app.output())

    def check_clicks(self, s, win, rest):
        x, y, _, _ = win.geometry
        for target in ("orb", "bubble", "off both"):
            with self.subTest(target):
                self.settle(s, rest, 0.9)
                p = wait_until(lambda: self.find_target(s, win, target), 20, 0.05,
                               "the %s over the window" % target)
                n = len(win.lines())
                s.click_at(*p)
                self.assertEqual(win.wait_click(after=n, timeout=3), (p[0] - x, p[1] - y, 1))


class GnomeShellWithoutExtensionTest(WaylandCases, WaylandTestCase):
    """Not installed: the program is as under mutter (clicks, Quit over the bus, SIGTERM)."""
    KIND = "gnome"
    SESSION = {"extension": None}
