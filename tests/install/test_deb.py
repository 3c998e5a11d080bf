# SPDX-License-Identifier: GPL-3.0-or-later
"""The Debian package: made by `cpack -G DEB` from the build, it holds everything in its
standard place, depends on the libraries the program links, and the program unpacked from it
finds the supplied book in the system data folder and shows it in its bubble."""

import configparser
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

from harness.cases import E2ETestCase
from harness.images import bubble_box, find_dots
from harness.processes import artifacts_dir, kill_group, program_path, spawn
from harness.waiting import wait_until
from layout import all_files, build_dir, require


class DebTest(E2ETestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tevaro-deb-")
        cls.deb = None
        cls.log = ""
        if not all(shutil.which(t) for t in ("cpack", "dpkg-deb", "dpkg-shlibdeps", "file")):
            return  # each test says what is missing
        r = subprocess.run(["cpack", "-G", "DEB", "-B", os.path.join(cls.tmp, "out"),
                            "--config", os.path.join(build_dir(), "CPackConfig.cmake")],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        cls.log = r.stdout.decode(errors="replace")
        debs = [f for f in os.listdir(os.path.join(cls.tmp, "out")) if f.endswith(".deb")] \
            if r.returncode == 0 else []
        if len(debs) == 1:
            cls.deb = os.path.join(cls.tmp, "out", debs[0])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        super().setUp()
        require(self, "cpack", "cmake")
        require(self, "dpkg-deb", "dpkg")
        require(self, "dpkg-shlibdeps", "dpkg-dev")
        require(self, "file", "file")  # cpack finds the binaries to give dpkg-shlibdeps with it
        self.assertIsNotNone(self.deb, "no package made:\n" + self.log)

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.deb, name], stdout=subprocess.PIPE,
                              check=True).stdout.decode().strip()

    def unpack(self):
        root = tempfile.mkdtemp(prefix="root-", dir=self.tmp)
        subprocess.run(["dpkg-deb", "-x", self.deb, root], check=True)
        return root

    def test_files_in_standard_places(self):
        listing = subprocess.run(["dpkg-deb", "-c", self.deb], stdout=subprocess.PIPE,
                                 check=True).stdout.decode().splitlines()
        # Lines end with the path, "./usr/bin/tevaro"; folders end with "/".
        paths = {line.split()[-1][2:] for line in listing if not line.endswith("/")}
        metainfo = {p for p in paths if p.startswith("usr/share/metainfo/")}
        self.assertEqual(len(metainfo), 1, paths)
        self.assertTrue(list(metainfo)[0].endswith(".metainfo.xml"))
        self.assertEqual(paths, {"usr/" + p for p in all_files()} | metainfo)

    def test_control_fields(self):
        arch = subprocess.run(["dpkg", "--print-architecture"], stdout=subprocess.PIPE,
                              check=True).stdout.decode().strip()
        self.assertEqual(self.field("Package"), "tevaro")
        self.assertEqual(self.field("Architecture"), arch)
        depends = [d.strip().split()[0] for alt in self.field("Depends").split(",")
                   for d in alt.split("|")]
        # Found by dpkg-shlibdeps from what the program links, not written by hand; the Qt
        # libraries of the major version it was built with. Debian 13 names some of them with
        # "t64" (its 64-bit time_t rebuild): libqt6core6t64, libqt5gui5t64.
        for lib in ("libc6", "libstdc++6", "libx11-6"):
            self.assertIn(lib, depends)
        major = os.environ.get("TEVARO_QT_MAJOR")
        self.assertIn(major, ("5", "6"), "TEVARO_QT_MAJOR (set by CTest) names no toolkit")
        for module in ("core", "gui", "widgets"):
            name = "libqt%s%s%s(a|t64)?" % (major, module, major)
            self.assertTrue(any(re.fullmatch(name, d) for d in depends),
                            "no Qt %s %s library in %s" % (major, module, depends))
        self.assertIn("fonts-noto-cjk", self.field("Recommends"))
        # The menu entry's Quit action runs dbus-send.
        self.assertIn("dbus-bin", depends)

    # The first bubble of a program started at the screen's centre: (box, picture).
    def first_bubble(self, d, binary, env, log):
        d.move(960, 540)
        app = d.start_program(binary=binary, env=env, log=log)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            self.assertTrue(app.running(), app.output())
            img = d.screenshot(region=(900, 100, 800, 560))
            if find_dots(img):
                # The first frame says line 0: allow it a few frames to be drawn.
                time.sleep(0.2)
                img = d.screenshot(region=(900, 100, 800, 560))
                app.kill()
                return bubble_box(img), img
            time.sleep(0.02)
        self.fail("the orb never showed")

    def test_unpacked_program_shows_the_book(self):
        root = self.unpack()
        exe = os.path.join(root, "usr", "bin", "tevaro")
        self.assertFalse(os.path.exists(os.path.join(root, "usr", "bin", "Tevaro_text.json")))
        home = tempfile.mkdtemp(prefix="home-", dir=self.tmp)
        empty = tempfile.mkdtemp(prefix="empty-", dir=self.tmp)
        # A desktop session's XDG_DATA_DIRS names /usr/share; here the unpacked root's.
        installed = {"HOME": home, "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
                     "XDG_DATA_DIRS": os.path.join(root, "usr", "share")}
        d = self.display(compositor=True)
        book, img = self.first_bubble(d, program_path(), None, "tevaro-build")
        self.assertIsNotNone(book, "no bubble from the built program")
        rows = [
            ("installed", installed, True),
            ("without_the_system_folder", dict(installed, XDG_DATA_DIRS=empty), False),
        ]
        for name, env, shows_book in rows:
            with self.subTest(name):
                box, img = self.first_bubble(d, exe, env, "tevaro-" + name)
                img.save_png(os.path.join(artifacts_dir(), self.artifact(name) + ".png"))
                self.assertIsNotNone(box, "no bubble")
                if shows_book:
                    self.assertLessEqual(abs(box[2] - book[2]), 2, "%s, book %s" % (box, book))
                    self.assertLessEqual(abs(box[3] - book[3]), 2, "%s, book %s" % (box, book))
                else:
                    # The error card, "[ERROR]" alone, is far narrower than the book's card.
                    self.assertLess(box[2], 0.6 * book[2], "%s, book %s" % (box, book))

    def test_menu_quit_action_ends_the_unpacked_program(self):
        root = self.unpack()
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(os.path.join(root, "usr", "share", "applications", "tevaro.desktop"),
                    encoding="utf-8")
        argv = shlex.split(parser["Desktop Action Quit"]["Exec"])
        require(self, argv[0], "dbus-bin")
        require(self, "dbus-daemon", "dbus-daemon")
        # A session bus of the test's own.
        socket_path = os.path.join(tempfile.mkdtemp(prefix="bus-", dir=self.tmp), "bus")
        bus = "unix:path=" + socket_path
        daemon = spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                "--address=" + bus], dict(os.environ),
                               os.path.join(self.tmp, "dbus.log"))
        self.addCleanup(kill_group, daemon)
        wait_until(lambda: os.path.exists(socket_path), 10, 0.02, "the session bus")
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus)

        def on_bus():
            r = subprocess.run(["dbus-send", "--session", "--print-reply",
                                "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus.ListNames"], env=env,
                               stdout=subprocess.PIPE, timeout=10)
            return b'"org.tevaro.Companion"' in r.stdout
        home = tempfile.mkdtemp(prefix="home-", dir=self.tmp)
        d = self.display(compositor=True)
        # On X11, where Escape is seen: the launcher's Quit works there too.
        app = d.start_program(binary=os.path.join(root, "usr", "bin", "tevaro"), env={
            "HOME": home, "XDG_DATA_DIRS": os.path.join(root, "usr", "share"),
            "DBUS_SESSION_BUS_ADDRESS": bus}, log="tevaro-menu-quit")
        wait_until(on_bus, 15, 0.1, "the program on the session bus")
        self.assertTrue(app.running(), app.output())
        r = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=30)
        self.assertEqual(r.returncode, 0, r.stdout.decode(errors="replace"))
        self.assertEqual(app.wait(10), 0, app.output())
        self.assertFalse(on_bus())


if __name__ == "__main__":
    unittest.main()
