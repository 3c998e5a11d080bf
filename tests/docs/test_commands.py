# SPDX-License-Identifier: GPL-3.0-or-later
"""The commands of the README and docs/, run as the documents give them. Each class takes its
commands from the documents by a pattern (COVERS) and runs every one that matches; the
coverage test fails on a command that no class takes and that no marker says who runs."""

import glob
import importlib
import os
import re
import shutil
import tempfile
import unittest

from doc_commands import ROOT, commands, distinct, guarded_env, matching, read, run_shell

class InstallDepsTest(unittest.TestCase):
    """scripts/install-deps.sh on a machine that has what it asks for: status 0, nothing
    installed."""
    COVERS = [r"scripts/install-deps\.sh( --(test|bench|windows|fresh-check|qt5|qt6))*$"]

    def test_installs_nothing_when_all_is_there(self):
        found = matching(self.COVERS[0])
        self.assertTrue(found, "no scripts/install-deps.sh command in the documents")
        for c in distinct(found):
            with self.subTest(command=c.text, doc="%s:%d" % (c.doc, c.line)):
                tmp = tempfile.mkdtemp(prefix="tevaro-docs-")
                self.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
                env, log = guarded_env(tmp)
                status, out = run_shell(c.text, env, timeout=300)
                self.assertEqual(read(log), "", "it tried to install:\n" + out)
                self.assertEqual(status, 0, out)


class RunScriptTest(unittest.TestCase):
    """scripts/run.sh with no display: it says there is no display and exits 2, before it
    installs or builds anything."""
    COVERS = [r"scripts/run\.sh( --qt[56])?$"]

    def test_no_display_exits_2_with_its_message(self):
        found = matching(self.COVERS[0])
        self.assertTrue(found, "no scripts/run.sh command in the documents")
        for c in distinct(found):
            with self.subTest(command=c.text, doc="%s:%d" % (c.doc, c.line)):
                tmp = tempfile.mkdtemp(prefix="tevaro-docs-")
                self.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
                env, log = guarded_env(tmp)
                for name in ("DISPLAY", "WAYLAND_DISPLAY"):
                    env.pop(name, None)
                status, out = run_shell(c.text, env)
                self.assertEqual(read(log), "", "it tried to install:\n" + out)
                self.assertEqual(status, 2, out)
                self.assertIn("tevaro: no display to show the companion on", out)


def in_folder(text, tmp):
    """The command with every build folder it names (build, build-qt6, ./build/x.deb ...)
    moved into tmp, and sudo dropped: the install goes to a DESTDIR instead."""
    text = re.sub(r"^sudo\s+", "", text)
    return re.sub(r"(?<![\w/.-])(\./)?(build[\w-]*)(?=[/\s)]|$)",
                  lambda m: os.path.join(tmp, m.group(2)), text)


class CMakeBlocksTest(unittest.TestCase):
    """The cmake lines of each document in their order, as a reader follows the document from
    the top, in a folder of its own: configure, build, install into a DESTDIR, package. What
    the document then names (the program under the prefix, the package file) is there."""
    COVERS = [r"(sudo )?cmake (-S|--build|--install) ", r"\(cd build[\w-]* && cpack "]
    PACKAGE_INSTALL = r"sudo apt install (\./\S+\.deb)$"

    def test_each_document(self):
        found = [c for p in self.COVERS for c in matching(p)]
        self.assertTrue(found, "no cmake command in the documents")
        for doc in sorted({c.doc for c in found}):
            with self.subTest(doc=doc):
                self.follow(doc, sorted((c for c in found if c.doc == doc), key=lambda c: c.line))

    def follow(self, doc, steps):
        tmp = tempfile.mkdtemp(prefix="tevaro-docs-cmake-")
        self.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
        dest = os.path.join(tmp, "dest")
        env, log = guarded_env(tmp, DESTDIR=dest)
        installed = packaged = False
        for c in steps:
            text = in_folder(c.text, tmp)
            status, out = run_shell(text, env)
            self.assertEqual(status, 0, "%s\n(from %s:%d)\n%s" % (text, c.doc, c.line, out[-4000:]))
            installed |= " --install " in text
            packaged |= "cpack" in text
        self.assertEqual(read(log), "")
        if installed:
            programs = glob.glob(os.path.join(dest, "**", "bin", "tevaro"), recursive=True)
            self.assertEqual(len(programs), 1, programs)
            self.assertTrue(os.access(programs[0], os.X_OK))
            prefix = os.path.dirname(os.path.dirname(programs[0]))
            self.assertTrue(os.path.isfile(os.path.join(prefix, "share", "tevaro",
                                                        "Tevaro_text.json")))
        if packaged:
            packages = [re.match(self.PACKAGE_INSTALL, c.text).group(1)
                        for c in matching(self.PACKAGE_INSTALL, doc)]
            self.assertTrue(packages, "%s says how to install the package it makes" % doc)
            for deb in packages:
                path = in_folder(deb, tmp)
                self.assertTrue(os.path.isfile(path), "%s: not made; %s" % (
                    deb, os.listdir(os.path.dirname(path))))


def covering_classes():
    """Every test class of this folder that takes commands from the documents."""
    here = os.path.dirname(os.path.abspath(__file__))
    classes = []
    for path in sorted(glob.glob(os.path.join(here, "test_*.py"))):
        module = importlib.import_module(os.path.basename(path)[:-3])
        for value in vars(module).values():
            if isinstance(value, type) and getattr(value, "COVERS", None):
                classes.append(value)
    return classes


class CoverageTest(unittest.TestCase):
    """Every command the documents give is run: by a test of this folder, or by the file a
    marker names, which must name the command's program; else a marker says why not."""

    def test_every_command_is_run_or_says_why_not(self):
        patterns = [re.compile(p) for cls in covering_classes() for p in cls.COVERS]
        every = commands()
        self.assertGreater(len(every), 10, "the documents' commands were not found")
        for c in every:
            where = "%s:%d: %s" % (c.doc, c.line, c.text)
            if c.shell == "sh" and any(p.match(c.text) for p in patterns):
                continue
            marker = c.marker or ""
            if marker.startswith("not run by the tests:"):
                self.assertTrue(marker.split(":", 1)[1].strip(), "say why: " + where)
                continue
            m = re.match(r"run by: (\S+)$", marker)
            self.assertTrue(m, "no test runs this command, and no marker says who does: " + where)
            runner = os.path.join(ROOT, m.group(1))
            self.assertTrue(os.path.isfile(runner), "no such file %s: %s" % (m.group(1), where))
            program = next(w for w in c.text.split() if "=" not in w)
            self.assertIn(program, read(runner), "%s does not run it: %s" % (m.group(1), where))
            for word in c.text.split()[1:]:
                if word.startswith("-") or word.isalpha():
                    self.assertIn(word, read(runner),
                                  "%s does not run it with %s: %s" % (m.group(1), word, where))

    def test_the_bus_quit_is_a_method_call_wherever_it_is_printed(self):
        # Without the type dbus-send sends a signal, which nothing answers.
        places = ["scripts/run.sh", "desktop/tevaro.desktop"] + [
            c.doc for c in commands()]
        for path in sorted(set(places)):
            text = read(os.path.join(ROOT, path))
            for m in re.finditer(r"dbus-send[^`\"]{0,200}?org\.tevaro\.Companion\.Quit", text):
                self.assertIn("--type=method_call", m.group(0), path)


if __name__ == "__main__":
    unittest.main()
