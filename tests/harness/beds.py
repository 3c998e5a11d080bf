# SPDX-License-Identifier: GPL-3.0-or-later
"""The Wayland test beds by name, and the unittest base of the tests on them.

By hand, `python3 -m harness.beds [kwin|mutter|gnome|sway]` (from tests/, PROBE_BIN set)
starts a session and waits, printing how to reach it, until interrupted."""

import os
import sys
import time

from .cases import E2ETestCase
from .gnome import GnomeShellSession, MutterSession
from .kwin import KWinSession
from .processes import artifacts_dir
from .sway import SwaySession
from .wayland import require_tools

BEDS = {bed.KIND: bed for bed in (KWinSession, MutterSession, GnomeShellSession, SwaySession)}


def open_session(kind, **kwargs):
    """A session of the bed named kind, with that bed's arguments."""
    if kind not in BEDS:
        raise ValueError("kind must be one of %s" % (sorted(BEDS),))
    return BEDS[kind](**kwargs)


class WaylandTestCase(E2ETestCase):
    """Base for tests on the test beds: self.session(kind) opens a session closed after the
    test, with a report of its state and a screenshot of its output saved first when the test
    failed, and fails the test on a sanitizer report in the program's output. A test whose
    bed lacks tools is skipped, and fails under CI=true."""

    def setUp(self):
        super().setUp()
        self._sessions = []
        self.addCleanup(self._close_sessions)

    def session(self, kind="kwin", **kwargs):
        require_tools(self, BEDS[kind])
        kwargs.setdefault("tag", self.artifact("%s%d" % (kind, len(self._sessions))))
        s = open_session(kind, **kwargs)
        self._sessions.append(s)
        return s

    def shot(self, session, name, region=None):
        return session.screenshot(self.artifact(name), region)

    def _close_sessions(self):
        failed = self._failed()
        for i, s in enumerate(self._sessions):
            if failed and s.xvfb and s.xvfb.x and getattr(s, "xwayland", ""):
                try:
                    path = os.path.join(artifacts_dir(),
                                        self.artifact("state-%s-%d.txt" % (s.kind, i)))
                    with open(path, "w") as f:
                        f.write(s.state_report())
                except Exception as e:  # a courtesy, as the picture below
                    sys.stderr.write("no state report: %s\n" % e)
            if failed and s.xvfb and s.xvfb.x:
                try:
                    s.screenshot(self.artifact("failure-%s-%d" % (s.kind, i)))
                except Exception as e:  # the picture is a courtesy; the failure is reported
                    sys.stderr.write("no failure screenshot: %s\n" % e)
            s.close()
        reports = [line for s in self._sessions for line in s.sanitizer_reports()]
        if reports:
            self.fail("sanitizer report from the program:\n" + "\n".join(reports[:20]))


if __name__ == "__main__":
    kind = sys.argv[1] if len(sys.argv) > 1 else "kwin"
    with open_session(kind, tag="manual-" + kind) as s:
        print("output on Xvfb %s; XWayland %s; WAYLAND_DISPLAY=%s; XDG_RUNTIME_DIR=%s; "
              "DBUS_SESSION_BUS_ADDRESS=%s%s%s" % (
                  s.xvfb.name, s.xwayland, s.wayland, s.runtime_dir, s.bus,
                  "; XAUTHORITY=" + s.xauthority if s.xauthority else "",
                  "; SWAYSOCK=" + s.swaysock if kind == "sway" else ""), flush=True)
        try:
            while s.compositor.poll() is None:
                time.sleep(1)
        except KeyboardInterrupt:
            pass
