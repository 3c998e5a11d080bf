# SPDX-License-Identifier: GPL-3.0-or-later
"""The unittest base of the end-to-end tests on X displays: artifacts named after the test,
the screens of a failed test saved, a sanitizer's report a failure."""

import sys
import unittest

from .display import Display

class E2ETestCase(unittest.TestCase):
    """Base for e2e tests: self.display(**Display arguments) opens a Display closed after the
    test; self.shot(display, name) saves a screenshot as <Class.test>.<name>.png; when the
    test (or one of its subtests) failed, the screen of every display still open is saved as
    <Class.test>.failure-<n>.png before it is closed (and before what before_close stops)."""

    def setUp(self):
        self._displays = []
        self._before_close = []
        self._problems_before = self._problem_count()
        self.addCleanup(self._close_displays)

    def before_close(self, fn, *args):
        """Runs fn(*args) after the test, once the failure screenshots are taken and before
        the displays close: what a test started on a display is stopped there, and its
        failure picture still shows it as it was."""
        self._before_close.append((fn, args))

    def artifact(self, name):
        """Artifact file name prefixed by the test's name."""
        return "%s.%s" % (self.id().split(".", 1)[-1], name)

    def display(self, **kwargs):
        kwargs.setdefault("tag", self.artifact("%d" % len(self._displays)))
        d = Display(**kwargs)
        self._displays.append(d)
        return d

    def shot(self, display, name, region=None):
        return display.screenshot(self.artifact(name), region)

    def _problem_count(self):
        result = getattr(getattr(self, "_outcome", None), "result", None)
        return len(result.failures) + len(result.errors) if result is not None else 0

    def _failed(self):
        # Python 3.11 reports failures to the result at once; older ones keep them on the
        # outcome until the cleanups have run.
        outcome = getattr(self, "_outcome", None)
        pending = [e for _, e in getattr(outcome, "errors", []) if e is not None]
        return bool(pending) or self._problem_count() > getattr(self, "_problems_before", 0)

    def _close_displays(self):
        failed = self._failed()
        for i, d in enumerate(self._displays):
            if failed and d.x:
                try:
                    d.screenshot(self.artifact("failure-%d" % i))
                except Exception as e:  # the picture is a courtesy; the failure is reported
                    sys.stderr.write("no failure screenshot: %s\n" % e)
        while self._before_close:
            fn, args = self._before_close.pop()
            fn(*args)
        for d in self._displays:
            d.close()
        # A sanitized build's report fails the test even when the program went on running.
        reports = [line for d in self._displays for line in d.sanitizer_reports()]
        if reports:
            self.fail("sanitizer report from the program:\n" + "\n".join(reports[:20]))
