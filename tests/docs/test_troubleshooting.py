# SPDX-License-Identifier: GPL-3.0-or-later
"""The README's lines for when something is wrong, run as printed against the real program on
an X11 display with a session bus of its own: the traced start names the backend it chose and
the book it read, a backend named by TEVARO_BACKEND is taken without a warning, and the bus
interface the running program serves is the one installed beside it."""

import os
import shlex
import unittest
import xml.etree.ElementTree as ET

from harness.cases import E2ETestCase

from doc_commands import ROOT, call_on_the_bus, distinct, matching

TRACED = r'QT_LOGGING_RULES="tevaro\.\*\.info=true" tevaro$'
FORCED = r"TEVARO_BACKEND=\S+ tevaro$"
INTROSPECT = r"dbus-send .*org\.freedesktop\.DBus\.Introspectable\.Introspect$"
BUS_NAME = "org.tevaro.Companion"
INTERFACE_XML = os.path.join(ROOT, "tevaro", "platform", "bus", BUS_NAME + ".xml")


def split_command(text):
    """The command's leading NAME=value words as an environment, and the rest."""
    words = shlex.split(text)
    env = {}
    while words and "=" in words[0] and not words[0].startswith("-"):
        name, value = words.pop(0).split("=", 1)
        env[name] = value
    return env, words


def members(interface):
    """An interface element's methods and signals, each with its arguments' types in order."""
    return sorted((m.tag, m.get("name"), tuple(a.get("type") for a in m.findall("arg")))
                  for m in interface if m.tag in ("method", "signal"))


class TroubleshootingTest(E2ETestCase):
    COVERS = [TRACED, FORCED, INTROSPECT]

    def started_as_printed(self, pattern):
        """Each distinct command matching pattern, started on a display of its own (the
        program's name standing for the build's binary), with its display and program."""
        found = matching(pattern, doc="README.md")
        self.assertTrue(found, "the README has no command matching %s" % pattern)
        for c in distinct(found):
            env, words = split_command(c.text)
            self.assertEqual(words, ["tevaro"], c.text)
            d = self.display(wm=True)
            app = d.start_program(env=env)
            self.before_close(app.kill)
            yield c, app

    def test_traced_start_says_what_it_chose_and_read(self):
        for c, app in self.started_as_printed(TRACED):
            with self.subTest(command=c.text):
                app.window()
                # Both are said before the window shows.
                output = app.output()
                self.assertRegex(output, r"backend x11: ")
                self.assertRegex(output, r"TEVARO_LINES: \d+ passages from ")

    def test_forced_backend_is_taken(self):
        for c, app in self.started_as_printed(FORCED):
            with self.subTest(command=c.text):
                app.window()
                self.assertTrue(app.running(), app.output())
                self.assertNotIn("TEVARO_BACKEND names no backend", app.output())

    def test_introspection_shows_the_installed_interface(self):
        found = matching(INTROSPECT, doc="README.md")
        self.assertTrue(found, "the README prints no introspection of the bus object")
        installed = ET.parse(INTERFACE_XML).getroot().find("interface[@name='%s']" % BUS_NAME)
        self.assertIsNotNone(installed, INTERFACE_XML)
        for c in distinct(found):
            with self.subTest(command=c.text):
                status, out, _ = call_on_the_bus(self, c.text, BUS_NAME)
                self.assertEqual(status, 0, out)
                # dbus-send prints the reply as a quoted string after "string".
                text = out[out.index('"') + 1:out.rindex('"')]
                served = ET.fromstring(text).find("interface[@name='%s']" % BUS_NAME)
                self.assertIsNotNone(served, out)
                self.assertEqual(members(served), members(installed))


if __name__ == "__main__":
    unittest.main()
