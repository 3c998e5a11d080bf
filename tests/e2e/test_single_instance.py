# SPDX-License-Identifier: GPL-3.0-or-later
"""One companion per display: a second start ends at once with status 0 and maps nothing,
while the first goes on and still ends on Escape; a start after the first was killed runs."""

import os
import signal
import struct
import time
import unittest

from harness.cases import E2ETestCase
from harness.constants import OFFSET
from harness.images import find_dots
from harness.waiting import wait_until
from harness.xproto import XConnection

SECOND_ENDS_WITHIN_S = 1.0  # s, from its start: it ends before making any window
QUIT_WITHIN_S = 1.0         # s: the watcher polls every 40 ms
SELECTION = "TEVARO_COMPANION_S0"
MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 0x80000
CW_EVENT_MASK = 0x800


class MapWatch:
    """A connection of its own that hears of every window mapped on the root, override-redirect
    or managed (a window manager's frame is mapped on the root too)."""

    def __init__(self, number):
        self.x = XConnection(number)
        self.seen = []
        recv = self.x._recv

        def noting(n):
            # The harness client passes over events while it waits for a reply: note the maps.
            data = recv(n)
            if n == 32 and (data[0] & 0x7F) == MAP_NOTIFY:
                self.seen.append(struct.unpack("<I", data[8:12])[0])
            return data
        self.x._recv = noting
        # ChangeWindowAttributes(root, event-mask); the next round trip puts it in effect.
        self.x._request(2, 0, struct.pack("<III", self.x.root, CW_EVENT_MASK,
                                          SUBSTRUCTURE_NOTIFY_MASK), reply=False)
        self.x.input_focus()

    def mapped(self):
        """Windows mapped since the watch began: a round trip first, so that everything the
        server did before it is in."""
        self.x.input_focus()
        return list(self.seen)

    def close(self):
        self.x.close()


class SingleInstanceTest(E2ETestCase):
    def first_running(self, d):
        app = d.start_program(log="first")
        app.window()
        p = (700, 500)
        d.rest_orb(p, OFFSET)
        wait_until(lambda: find_dots(d.screenshot()), 10, 0.05, "the first one's orb painted")
        return app

    def assert_quits_on_escape(self, d, app):
        # Held across a few of the watcher's 40 ms polls: it reads the key's state, not its events.
        d.xdotool("keydown", "Escape")
        try:
            time.sleep(0.2)
        finally:
            d.xdotool("keyup", "Escape")
        self.assertEqual(app.wait(QUIT_WITHIN_S + 2), 0, app.output())

    def test_second_start_ends_at_once(self):
        rows = [
            ("bare", dict()),
            ("window_manager", dict(wm=True)),
        ]
        for name, kwargs in rows:
            with self.subTest(name):
                d = self.display(**kwargs)
                first = self.first_running(d)
                self.assertNotEqual(d.x.selection_owner(SELECTION), 0, "no selection held")
                watch = MapWatch(d.number)
                try:
                    t0 = time.monotonic()
                    second = d.start_program(log="second-" + name)
                    status = second.wait(10)
                    took = time.monotonic() - t0
                    mapped = watch.mapped()
                finally:
                    watch.close()
                self.assertEqual(status, 0, second.output())
                self.assertLess(took, SECOND_ENDS_WITHIN_S, "the second start took %.2f s" % took)
                self.assertEqual(mapped, [], "the second start mapped windows")
                # The first goes on: alive, following the pointer, and Escape still ends it.
                self.assertTrue(first.running(), first.output())
                q = (900, 420)
                d.rest_orb(q, OFFSET)
                img = self.shot(d, "after-second-" + name)
                want = (q[0] + OFFSET[0], q[1] + OFFSET[1])
                dots = find_dots(img, region=(want[0] - 60, want[1] - 60, 120, 120))
                self.assertEqual(len(dots), 1, "the first one's orb not at the pointer: %s" % dots)
                self.assert_quits_on_escape(d, first)
                d.close()

    def test_start_after_killed_one_runs(self):
        d = self.display()
        first = self.first_running(d)
        os.kill(first.pid, signal.SIGKILL)
        self.assertEqual(first.wait(5), -signal.SIGKILL)
        # The server lets the selection go with the connection.
        wait_until(lambda: d.x.selection_owner(SELECTION) == 0, 5, 0.02, "the selection let go")
        again = d.start_program(log="again")
        again.window()
        wait_until(lambda: d.x.selection_owner(SELECTION) != 0, 5, 0.02, "the selection taken")
        self.assertTrue(again.running(), again.output())
        wait_until(lambda: find_dots(d.screenshot()), 10, 0.05, "the new one's orb painted")
        self.assert_quits_on_escape(d, again)
        # Ended normally, it let the selection go too: the next start runs again.
        wait_until(lambda: d.x.selection_owner(SELECTION) == 0, 5, 0.02, "the selection let go")


if __name__ == "__main__":
    unittest.main()
