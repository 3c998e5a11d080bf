# SPDX-License-Identifier: GPL-3.0-or-later
"""The backend the program chooses, as its log says when tracing is on and keeps to itself
when it is off, and TEVARO_BACKEND forcing another one: the real program on an Xvfb display."""

import re
import unittest

from harness.cases import E2ETestCase
from harness.display import Display

SIZE = (1024, 768)
TRACING = "tevaro.platform.info=true"
ENDS_WITHIN_S = 10.0  # s: a withheld overlay ends before making any window
KNOWN = ("none, x11, xwayland, kwin-layer-surface, kwin-xwayland, wlroots, withheld, "
         "windows")


def environment(tracing, backend=""):
    # An X11 session whatever the test's own is; empty values leave both unset for Qt and us.
    return {"XDG_SESSION_TYPE": "x11", "QT_LOGGING_RULES": TRACING if tracing else "",
            "TEVARO_BACKEND": backend}


class BackendChoiceTest(E2ETestCase):
    def shown_with(self, d, env, log):
        """Starts the program, waits for its window, ends it and returns its log."""
        app = d.start_program(env=env, log=log)
        app.window()
        # The chooser logs before the window exists: the line is in by now, if it is at all.
        output = app.output()
        app.kill()
        return output

    def test_tracing_names_the_backend_and_why(self):
        with Display(size=SIZE) as d:
            output = self.shown_with(d, environment(True), "traced")
        self.assertRegex(output, r"backend x11: an X11 session")
        self.assertRegex(output, r"session: Unix, XDG_SESSION_TYPE \"?x11\"?")
        self.assertRegex(output, r"display platform: \"?xcb\"?")
        # The toolkit's own event loop, which wakes less often per frame than GLib's.
        loop = re.search(r"event loop: (\S+)", output)
        self.assertIsNotNone(loop, output)
        self.assertNotIn("Glib", loop.group(1))

    def test_quiet_without_tracing(self):
        with Display(size=SIZE) as d:
            output = self.shown_with(d, environment(False), "quiet")
        self.assertNotRegex(output, r"backend \S+:")
        self.assertNotIn("TEVARO_BACKEND", output)

    def test_forced_backend_stands(self):
        # The withheld backend shows nothing and ends with status 1, also on X11.
        with Display(size=SIZE) as d:
            app = d.start_program(env=environment(True, "withheld"), log="withheld")
            self.assertEqual(app.wait(ENDS_WITHIN_S), 1, app.output())
            self.assertEqual(d.windows_of(app.pid), [])
        output = app.output()
        self.assertIn("backend withheld: forced by TEVARO_BACKEND", output)
        self.assertIn("not shown:", output)
        self.assertNotRegex(output, r"backend x11:")

    def test_unknown_name_warns_then_chooses(self):
        # Warned also without tracing: the user asked for something that is not there.
        with Display(size=SIZE) as d:
            quiet = self.shown_with(d, environment(False, "kwin"), "unknown-quiet")
            traced = self.shown_with(d, environment(True, "kwin"), "unknown-traced")
        warning = "TEVARO_BACKEND names no backend: kwin; the known ones are " + KNOWN
        self.assertIn(warning, quiet)
        self.assertIn(warning, traced)
        self.assertIn("backend x11: an X11 session", traced)
        self.assertLess(traced.index(warning), traced.index("backend x11:"))


if __name__ == "__main__":
    unittest.main()
