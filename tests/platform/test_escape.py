# SPDX-License-Identifier: GPL-3.0-or-later
"""Escape ends the program from anywhere; without a key source it keeps running."""

import os
import time
import unittest

from harness.cases import E2ETestCase
from harness.constants import OFFSET
from harness.images import find_dots
from harness.waiting import wait_until

QUIT_WITHIN_S = 1.0  # generous: the watcher polls every 40 ms
XK_ESCAPE = 0xFF1B


def press_escape(d, app, hold_s=0.1):
    """Escape down for hold_s, then up. Returns the seconds from key-down until the program
    was seen gone (polled every 10 ms, also while the key is held), or None."""
    t0 = time.monotonic()
    d.xdotool("keydown", "Escape")
    gone = None
    try:
        while time.monotonic() - t0 < hold_s:
            if gone is None and not app.running():
                gone = time.monotonic() - t0
            time.sleep(0.01)
    finally:
        d.xdotool("keyup", "Escape")
    end = time.monotonic() + QUIT_WITHIN_S + 2
    while gone is None and time.monotonic() < end:
        if not app.running():
            gone = time.monotonic() - t0
        time.sleep(0.01)
    return gone


def press_escape_for(d, ms):
    """Escape down for ms as the server has it: XTEST's press and release, each sent the moment
    it is due on a connection of its own (xdotool's keydown and keyup add about 12 ms of their
    own), then a round trip, so that both are in."""
    x = d.x
    code = x.keycode(XK_ESCAPE)
    x.fake_key(code, True)
    time.sleep(ms / 1000.0)  # the press's length itself, not a wait on anything
    x.fake_key(code, False)
    x.input_focus()


def wait_painted(d):
    """Waits until the orb is on screen. A mapped window only says the program has shown it;
    its event loop, and with it the watcher's first poll, may come a few hundred ms later on
    a slow build (seen under the sanitizers), and a tap before that is not a tap it can see."""
    wait_until(lambda: find_dots(d.screenshot()), 10, 0.05, "the orb painted")


class EscapeTest(E2ETestCase):

    def assert_quits(self, d, app, hold_s=0.1):
        gone = press_escape(d, app, hold_s)
        self.assertIsNotNone(gone, "still running after Escape:\n%s" % app.output())
        self.assertEqual(app.wait(timeout=1), 0, app.output())
        # Held longer than that, it must end while the key is still down.
        self.assertLess(gone, QUIT_WITHIN_S, "took %.2f s" % gone)

    def test_escape_ends_program(self):
        # (name, window manager, compositor, seconds Escape is held, program arguments, env)
        rows = [
            ("bare_server", False, False, 0.1, [], {}),
            ("openbox", True, False, 0.1, [], {}),
            ("openbox_xcompmgr", True, True, 0.1, [], {}),
            ("held_long", False, False, 1.5, [], {}),
            # The key source must watch the display the toolkit was told to use (None), in
            # either form of the option, also while DISPLAY names another server ("other").
            ("display_argument", False, False, 0.1, ["-display", None], {"DISPLAY": ""}),
            ("display_argument_other_server", False, False, 0.1, ["-display", None],
             {"DISPLAY": "other"}),
            ("double_dash_display_other_server", False, False, 0.1, ["--display", None],
             {"DISPLAY": "other"}),
        ]
        for name, wm, comp, hold_s, args, env in rows:
            with self.subTest(name):
                d = self.display(size=(1024, 768), wm=wm, compositor=comp)
                d.move(500, 400)
                if env.get("DISPLAY") == "other":
                    env = dict(env, DISPLAY=self.display(size=(640, 480)).name)
                app = d.start_program([d.name if a is None else a for a in args], env=env)
                app.window()
                wait_painted(d)
                self.assert_quits(d, app, hold_s)

    def test_escape_with_focus_elsewhere(self):
        # The key goes to another program's window; the companion still sees it go down.
        for name in ("probe", "xterm"):
            with self.subTest(name):
                d = self.display(size=(1024, 768), wm=True)
                d.move(500, 400)
                app = d.start_program()
                overlay = app.window()
                wait_painted(d)
                if name == "probe":
                    other = d.start_probe((150, 120, 600, 400), "#3060c0", raise_after_ms=300)
                    other.wait_line("raised", 10)
                    wait_until(lambda: other.has_line("focus in"), 5, message="probe focused")
                    windows = lambda: d.windows_of(other.pid)  # noqa: E731
                else:
                    other = d.start_program(["-geometry", "60x20+150+120", "-title", "tevaro-xterm"],
                                            binary="xterm", log="xterm")
                    term = other.window()
                    d.xdotool("windowactivate", "--sync", term)
                    windows = lambda: [term]  # noqa: E731
                focus = wait_until(lambda: d.focused_window() in windows()
                                   or self.inside_frame(d, d.focused_window(), windows()),
                                   5, message="focus on the %s" % name)
                self.assertTrue(focus)
                self.assertNotEqual(d.focused_window(), overlay)
                self.assert_quits(d, app)
                if name == "probe":
                    wait_until(lambda: other.has_line("key Esc"), 3,
                               message="the probe got the Escape key")
                self.assertTrue(other.running(), "the focused program must stay")

    def test_short_presses(self):
        # Presses shorter than the 40 ms between two polls, which begin and end between two of
        # them as often as not, and one just longer. The program's poll runs at its own phase.
        # (name, press ms or "key" for `xdotool key`, window manager, compositor)
        rows = [
            ("8ms_bare", 8, False, False),
            ("8ms_openbox_xcompmgr", 8, True, True),
            ("20ms_bare", 20, False, False),
            ("20ms_openbox_xcompmgr", 20, True, True),
            ("41ms_openbox_xcompmgr", 41, True, True),
            ("xdotool_key_openbox", "key", True, False),
            ("xdotool_key_openbox_xcompmgr", "key", True, True),
        ]
        for name, ms, wm, comp in rows:
            with self.subTest(name):
                d = self.display(size=(1024, 768), wm=wm, compositor=comp)
                d.move(500, 400)
                # A few starts each, each at a phase of its own: one press between two polls
                # can be seen by the state alone by chance.
                for start in range(3):
                    app = d.start_program(log="tevaro-%s-%d" % (name, start))
                    app.window()
                    wait_painted(d)
                    if ms == "key":
                        d.key("Escape")  # about 6 ms down
                    else:
                        press_escape_for(d, ms)
                    wait_until(lambda: not app.running(), QUIT_WITHIN_S, 0.01,
                               "the program ended after the %s press of start %d" % (name, start))
                    self.assertEqual(app.wait(timeout=1), 0, app.output())
                d.close()

    @staticmethod
    def inside_frame(d, focus, windows):
        # Under a window manager the focus may sit on the client inside its frame.
        return any(focus in d.x.children(w) for w in windows)

    def test_runs_without_key_source(self):
        # offscreen: the toolkit has no X connection, so the key source cannot have one
        # either. no_escape_key: a real X display whose keyboard has no Escape symbol.
        for name in ("offscreen", "no_escape_key"):
            with self.subTest(name):
                d = self.display(size=(1024, 768))
                d.move(500, 400)
                if name == "offscreen":
                    # Ended by SIGTERM, it now exits cleanly, and a sanitized build then reports
                    # the offscreen platform's screen, which the toolkit never frees; only full
                    # unwinding names it for the suppression list. Offscreen, the frame rate
                    # that the fast unwinder keeps does not matter.
                    asan = os.environ.get("ASAN_OPTIONS")
                    env = {"ASAN_OPTIONS": asan + ":fast_unwind_on_malloc=0"} if asan else {}
                    app = d.start_program(["-platform", "offscreen"], env=env)
                else:
                    self.assertTrue(d.x.unmap_keysym(XK_ESCAPE), "no Escape key to remove")
                    app = d.start_program()
                    app.window()
                time.sleep(2.0)
                self.assertTrue(app.running(), "ended early:\n%s" % app.output())
                if name == "no_escape_key":
                    # Still the whole companion, not just a live process.
                    d.rest_orb((500, 400), OFFSET)
                    img = self.shot(d, name)
                    self.assertEqual(len(find_dots(img, region=(450, 350, 200, 200))), 1)
                app.kill()


if __name__ == "__main__":
    unittest.main()
