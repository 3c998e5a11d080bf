# SPDX-License-Identifier: GPL-3.0-or-later
"""The companion under KWin on Wayland: clicks pass through, the orb follows KWin's cursor
over every window (also on a scaled output), flings split it, a focused full-screen window
hides it, and Quit, SIGTERM and a lost display end it with KWin's script gone."""

import os
import unittest

from harness.constants import OFFSET
from harness.images import DOT_MIN, blobs, find_dots
from harness.waiting import wait_until
from wayland_cases import (AWAY_S, IFACE, PATH, SCRIPT, SERVICE, CursorEverywhere,
                           FullScreenWork, WaylandCases, WaylandTestCase, differs, dist)


class KWinTest(WaylandCases, CursorEverywhere, FullScreenWork, WaylandTestCase):
    KIND = "kwin"

    def require_click_through(self):
        if os.environ.get("TEVARO_LAYER_SHELL") != "ON":
            # Built without LayerShellQt for its Qt: the overlay stays on XWayland, where KWin
            # gives it every click. Said at configure time; under CI a missing tool.
            message = "built without LayerShellQt: KWin gives the XWayland overlay the clicks"
            if os.environ.get("CI") == "true":
                self.fail(message)
            self.skipTest(message)

    def test_scaled_output(self):
        """KWin's output at scale 2: KWin's cursor and the overlay share logical coordinates,
        so the orb sits 2 x (34, 38) output pixels from the cursor, and clicks still pass.
        A real scale-2 output on either KWin: 5.27 makes it from --scale, KWin 6 (which takes
        --scale only for its window's size) from the output configuration the test bed saves."""
        self.require_click_through()
        s = self.session(self.KIND, scale=2)
        self.assertEqual([(o["scale"], o["geometry"]) for o in s.kwin_outputs()],
                         [(2, (0, 0, s.width, s.height))], "KWin's (scale, logical geometry)")
        win = s.start_click_window((300, 200), "#20a040")
        x, y, w, h = win.geometry
        rest = (x - 20, y + 200)  # on the desktop; the orb lands on the window
        s.move(*rest)
        s.start_program()
        wait_until(lambda: s.kwin_script_loaded("tevaro_cursor"), 10, 0.1, "KWin's script")
        self.settle(s, rest)
        img = self.shot(s, "scale2-orb")
        want = (rest[0] + 2 * OFFSET[0], rest[1] + 2 * OFFSET[1])
        # The dot is twice as large: the white cluster near where it belongs.
        groups = [g for g in blobs(img.where(DOT_MIN, region=(want[0] - 40, want[1] - 40, 80, 80)))
                  if len(g) >= 40]
        self.assertEqual(len(groups), 1, "white clusters near %s: %d" % (want, len(groups)))
        cx = sum(p[0] for p in groups[0]) / len(groups[0]) + 0.5
        cy = sum(p[1] for p in groups[0]) / len(groups[0]) + 0.5
        self.assertLess(dist((cx, cy), want), 2.0, "dot at %s, want %s" % ((cx, cy), want))
        # On an output pixel of a whole logical one, so that the window's place of the click
        # needs no rounding.
        p = (x + (int(cx) - x) // 2 * 2, y + (int(cy) - y) // 2 * 2)
        n = len(win.lines())
        s.click_at(*p)
        self.assertEqual(win.wait_click(after=n, timeout=3),
                         ((p[0] - x) // 2, (p[1] - y) // 2, 1), "click on the orb at %s" % (p,))

    def test_traced_run_names_the_script(self):
        """With tevaro.kwin traced, the program's log says what became of the script in this
        KWin (found, loaded, running); a run without the rule says nothing of it."""
        s = self.session(self.KIND)
        app = s.start_program(env={"QT_LOGGING_RULES": "tevaro.kwin.info=true"})
        wait_until(lambda: s.kwin_script_loaded(SCRIPT), 10, 0.1, "KWin's script loaded")
        wait_until(lambda: "cursor script running" in app.output(), 10, 0.1,
                   "the running script in the log")
        out = app.output()
        for trace in ("KWin arrived as :", "loading the cursor script into KWin :",
                      "cursor script running, from "):
            self.assertIn(trace, out)
        self.assertNotIn("cursor script not loaded", out)
        s.dbus_call(SERVICE, PATH, IFACE + ".Quit")
        self.assertEqual(app.wait(10), 0, app.output())

        quiet = s.start_program(log="tevaro-quiet")
        wait_until(lambda: s.kwin_script_loaded(SCRIPT), 10, 0.1, "KWin's script loaded again")
        s.dbus_call(SERVICE, PATH, IFACE + ".Quit")
        self.assertEqual(quiet.wait(10), 0, quiet.output())
        self.assertNotIn("cursor script", quiet.output())

    def test_moving_orb_leaves_nothing_behind(self):
        """The orb and its bubble led across the output, frame after frame over new places:
        afterwards the output shows them beside the pointer and nothing of where they were.
        KWin holds the buffer it shows until the next one comes, so the program paints each
        frame into another buffer than the last; one that missed a frame's change would still
        show an orb or a piece of the bubble there."""
        s = self.session(self.KIND)
        start, end = (200, s.height - 150), (s.width - 250, 150)
        s.move(*start)
        # The output without the program; KWin draws its pointer at start in it.
        bare = s.screenshot()
        s.start_program()
        self.linked(s)
        self.settle(s, start)
        self.orb_at(s, start, "leaves-start")
        steps = 12
        for i in range(1, steps + 1):
            p = (start[0] + (end[0] - start[0]) * i // steps,
                 start[1] + (end[1] - start[1]) * i // steps)
            s.hold(p[0], p[1], 0.25, away=AWAY_S)
        self.settle(s, end)
        dot, img = self.orb_at(s, end, "leaves-end")
        # The bubble lies within a few hundred px of the orb; the pointer was at start.
        near = 700
        pointer = (start[0] - 10, start[1] - 10, 50, 60)
        left = [(x, y) for y in range(0, s.height, 3) for x in range(0, s.width, 3)
                if dist((x, y), dot) > near
                and not (pointer[0] <= x < pointer[0] + pointer[2]
                         and pointer[1] <= y < pointer[1] + pointer[3])
                and differs(bare.pixel(x, y), img.pixel(x, y), 24)]
        self.assertEqual(left[:8], [], "drawn %d px from the orb at %s" % (near, dot))

    def test_layer_surface_fallback_in_the_log(self):
        """The Wayland connection fails (a display of that name is not there), so the toolkit
        falls back to XWayland: with tracing on, the log names the backend chosen, the toolkit's
        fallback and the overlay's, and the program runs on with KWin's script."""
        s = self.session(self.KIND)
        env = {"WAYLAND_DISPLAY": "tevaro-no-such-display",
               "QT_LOGGING_RULES": "tevaro.platform.info=true"}
        if os.environ.get("TEVARO_LAYER_SHELL") != "ON":
            # Without LayerShellQt the chooser would not try the layer surface at all.
            env["TEVARO_BACKEND"] = "kwin-layer-surface"
        app = s.start_program(env=env, log="fallback")
        wait_until(lambda: s.kwin_script_loaded(SCRIPT), 10, 0.1, "KWin's script loaded")
        fallback = "KWin: no layer surface, the toolkit runs on xcb: the overlay is an XWayland"
        wait_until(lambda: fallback in app.output(), 10, 0.1, "the fallback in the log")
        output = app.output()
        self.assertRegex(output, r"backend kwin-layer-surface: ")
        self.assertIn("display platform: \"xcb\"", output)
        self.assertLess(output.index("backend kwin-layer-surface"), output.index(fallback))
        self.assertTrue(app.running(), output)

    def test_lost_display_takes_the_script(self):
        """The X display the program draws on goes while KWin lives on, as when XWayland
        crashes: the toolkit ends the program, and KWin's script goes with it."""
        s = self.session(self.KIND)
        lost = self.display(size=(640, 480), tag=self.artifact("lost-display"))
        app = s.start_program(env={"DISPLAY": lost.name, "QT_QPA_PLATFORM": "xcb"})
        wait_until(lambda: s.kwin_script_loaded(SCRIPT), 10, 0.1, "KWin's script loaded")
        lost.close()
        app.wait(10)
        self.assertFalse(s.kwin_script_loaded(SCRIPT), "KWin's script left behind:\n"
                         + app.output())

    def test_kwin_restart_gets_the_script_again(self):
        """KWin restarts while the program lives on (here on an X display of its own): its
        script is loaded into the new KWin, and the orb follows the new KWin's cursor."""
        s = self.session(self.KIND)
        own = self.display(size=(s.width, s.height), tag=self.artifact("own-display"))
        app = s.start_program(env={"DISPLAY": own.name, "QT_QPA_PLATFORM": "xcb"})
        wait_until(lambda: s.kwin_script_loaded(SCRIPT), 10, 0.1, "KWin's script loaded")
        for p in ((200, 150), (900, 500)):
            self.assertTrue(app.running(), app.output())
            if p != (200, 150):
                s.restart_compositor()
                wait_until(lambda: s.kwin_script_loaded(SCRIPT), 30, 0.1,
                           "the script in the new KWin")
            want = (p[0] + OFFSET[0], p[1] + OFFSET[1])

            def orb_there():
                s.move(*p)  # held there: the orb leaves a cursor that rests
                return any(dist(d, want) < 3 for d in find_dots(
                    own.screenshot(region=(want[0] - 60, want[1] - 60, 120, 120))))
            wait_until(orb_there, 10, 0.05, "the orb at %s on the program's display" % (want,))


if __name__ == "__main__":
    unittest.main()
