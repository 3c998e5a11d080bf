# SPDX-License-Identifier: GPL-3.0-or-later
"""The bus Quit the documents print ends a running companion: on an X11 display with a
session bus of its own, the command exits 0 and the program ends with status 0."""

import shutil
import unittest

from harness.cases import E2ETestCase

from doc_commands import call_on_the_bus, distinct, matching

BUS_NAME = "org.tevaro.Companion"
ENDS_WITHIN_S = 5.0  # s after the call: the program closes its windows and leaves the bus


class BusQuitTest(E2ETestCase):
    COVERS = [r"dbus-send .*org\.tevaro\.Companion\.Quit$"]

    def test_the_documented_call_ends_the_program(self):
        for tool in ("dbus-daemon", "dbus-send"):
            self.assertTrue(shutil.which(tool), "%s is missing (scripts/install-deps.sh "
                            "--test installs dbus)" % tool)
        found = matching(self.COVERS[0])
        self.assertTrue(found, "no bus Quit in the documents")
        for c in distinct(found):
            with self.subTest(command=c.text, doc="%s:%d" % (c.doc, c.line)):
                status, out, app = call_on_the_bus(self, c.text, BUS_NAME)
                self.assertEqual(status, 0, out)
                self.assertEqual(app.wait(ENDS_WITHIN_S), 0, app.output())


if __name__ == "__main__":
    unittest.main()
