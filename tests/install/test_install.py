# SPDX-License-Identifier: GPL-3.0-or-later
"""What `cmake --install` puts on a Linux system, read as a desktop and a software centre read
it: the program, the book in a system data folder, the menu entry, the icons, the AppStream
data, each in its standard place, and each passing its format's validator."""

import configparser
import json
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zlib

from layout import (EXTENSIONS, ICON_SIZES, all_files, build_dir, extension_uuid, files_under,
                    metainfo_files, require)


def read_png(path):
    """(width, height, color type, rows of RGBA tuples) of an 8-bit, non-interlaced PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG: %s" % path)
    pos, idat = 8, b""
    while pos < len(data):
        n = struct.unpack(">I", data[pos:pos + 4])[0]
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, color, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    if (depth, color, interlace) != (8, 6, 0):
        return w, h, color, None
    raw, stride, rows, prev = zlib.decompress(idat), w * 4, [], bytearray(w * 4)
    for y in range(h):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[i:i + 4]) for i in range(0, stride, 4)])
        prev = line
    return w, h, color, rows


class InstallTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.dest = tempfile.mkdtemp(prefix="tevaro-install-")
        r = subprocess.run(["cmake", "--install", build_dir(), "--prefix", "/usr"],
                           env=dict(os.environ, DESTDIR=cls.dest), stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=120)
        cls.install_log = r.stdout.decode(errors="replace")
        cls.install_status = r.returncode
        cls.usr = os.path.join(cls.dest, "usr")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dest, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.install_status, 0, self.install_log)

    def path(self, relative):
        return os.path.join(self.usr, relative)

    def metainfo(self):
        found = metainfo_files(self.usr)
        self.assertEqual(len(found), 1, found)
        return found[0]

    def test_files_in_their_places(self):
        installed = files_under(self.dest)
        self.assertTrue(all(p.startswith("usr" + os.sep) for p in installed), installed)
        expected = {"usr/" + p for p in all_files()} | {
            os.path.relpath(self.metainfo(), self.dest)}
        self.assertEqual(installed, expected)
        self.assertTrue(os.access(self.path("bin/tevaro"), os.X_OK))

    def test_desktop_entry(self):
        tool = require(self, "desktop-file-validate", "desktop-file-utils")
        entry = self.path("share/applications/tevaro.desktop")
        r = subprocess.run([tool, entry], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual((r.returncode, r.stdout.decode()), (0, ""))
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(entry, encoding="utf-8")
        e = parser["Desktop Entry"]
        self.assertEqual(e["Type"], "Application")
        self.assertEqual(e["Terminal"], "false")
        self.assertIn("Utility", e["Categories"].split(";"))
        # What the menu starts and shows is what was installed.
        self.assertEqual(e["Exec"], "tevaro")
        self.assertTrue(os.path.isfile(self.path("bin/" + e["Exec"])))
        self.assertEqual(e["Icon"], "tevaro")
        self.assertTrue(os.path.isfile(
            self.path("share/icons/hicolor/scalable/apps/%s.svg" % e["Icon"])))
        # The launcher's Quit: a request over the session bus by a tool the package depends on
        # (the program takes no options); that it ends the program is run in test_deb.
        self.assertEqual(e["Actions"], "Quit;")
        quit = parser["Desktop Action Quit"]
        self.assertEqual(quit["Name"], "Quit")
        self.assertEqual(quit["Exec"].split(), [
            "dbus-send", "--session", "--type=method_call", "--dest=org.tevaro.Companion",
            "/Companion", "org.tevaro.Companion.Quit"])

    def test_bus_interface(self):
        # What the launcher's Quit asks for is what the installed interface describes.
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(self.path("share/applications/tevaro.desktop"), encoding="utf-8")
        words = parser["Desktop Action Quit"]["Exec"].split()
        interface, _, method = words[-1].rpartition(".")
        path = self.path("share/dbus-1/interfaces/%s.xml" % interface)
        root = ET.parse(path).getroot()
        self.assertEqual(root.tag, "node")
        self.assertEqual(root.get("name"), words[-2])
        described = root.find("interface[@name='%s']" % interface)
        self.assertIsNotNone(described, path)
        quit = described.find("method[@name='%s']" % method)
        self.assertIsNotNone(quit, path)
        self.assertEqual(quit.findall("arg"), [])

    def test_gnome_shell_extension(self):
        folder = self.path(EXTENSIONS + "/" + extension_uuid())
        with open(os.path.join(folder, "metadata.json"), encoding="utf-8") as f:
            meta = json.load(f)
        # The shell finds an extension by its folder's name, and refuses a mismatch.
        self.assertEqual(meta["uuid"], os.path.basename(folder))
        self.assertRegex(meta["uuid"], r"^[\w.-]+@[\w.-]+\.[a-z]+$")
        with open(os.path.join(folder, "extension.js"), encoding="utf-8") as f:
            source = f.read()
        versions = [int(v) for v in meta["shell-version"]]
        # 45 and later import it as a module; 43 and 44 read the older style, with init().
        module = "export default class" in source
        self.assertEqual(module, min(versions) >= 45, versions)
        self.assertEqual("function init()" in source, not module)
        self.assertEqual("imports.gi" in source, not module)
        self.assertTrue(all((v >= 45) == module for v in versions), versions)
        # The form the shell of this machine loads, when it has one.
        shell = shutil.which("gnome-shell")
        if shell:
            out = subprocess.run([shell, "--version"], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, timeout=30).stdout.decode()
            major = re.search(r"GNOME Shell (\d+)", out).group(1)
            self.assertIn(major, meta["shell-version"])

    def test_appstream_data(self):
        tool = require(self, "appstreamcli", "appstream")
        path = self.metainfo()
        r = subprocess.run([tool, "validate", "--no-net", path], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
        self.assertEqual(r.returncode, 0, r.stdout.decode(errors="replace"))
        root = ET.parse(path).getroot()
        self.assertEqual(root.get("type"), "desktop-application")
        # The licence of the program itself, as LICENSE at the top of the sources gives it.
        self.assertEqual(root.findtext("project_license"), "GPL-3.0-or-later")
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                               "LICENSE")) as f:
            self.assertIn("GNU GENERAL PUBLIC LICENSE\n                       Version 3", f.read())
        # The file is named after its component id, as software centres look it up.
        self.assertEqual(os.path.basename(path), root.findtext("id") + ".metainfo.xml")
        launchable = root.find("launchable")
        self.assertEqual((launchable.get("type"), launchable.text),
                         ("desktop-id", "tevaro.desktop"))
        self.assertTrue(os.path.isfile(self.path("share/applications/" + launchable.text)))
        self.assertEqual(root.findtext("provides/binary"), "tevaro")
        self.assertGreaterEqual(len(root.findall("description/p")), 2)
        image = root.findtext("screenshots/screenshot[@type='default']/image")
        self.assertTrue(image and image.startswith("https://")
                        and image.endswith("/docs/screenshot.png"), image)

    def test_icons(self):
        svg = ET.parse(self.path("share/icons/hicolor/scalable/apps/tevaro.svg")).getroot()
        self.assertEqual(svg.tag, "{http://www.w3.org/2000/svg}svg")
        self.assertEqual(svg.get("viewBox"), "0 0 48 48")
        for size in ICON_SIZES:
            with self.subTest(size=size):
                w, h, color, rows = read_png(self.path(
                    "share/icons/hicolor/%dx%d/apps/tevaro.png" % (size, size)))
                # 8-bit RGBA of the folder's size.
                self.assertEqual((w, h, color), (size, size, 6))
                self.assertIsNotNone(rows)
                # The orb drawn on its 48-unit square: transparent outside the rounded box,
                # the white dot at the centre, the blue ring 9 units out.
                self.assertEqual(rows[0][0][3], 0)
                self.assertEqual(rows[size - 1][size - 1][3], 0)
                if size >= 32:
                    c = size // 2
                    r, g, b, a = rows[c][c]
                    self.assertTrue(min(r, g, b, a) > 200, rows[c][c])
                    r, g, b, a = rows[c][c + round(9 * size / 48)]
                    self.assertTrue(b > r + 60 and a > 150, (r, g, b, a))

if __name__ == "__main__":
    unittest.main()
