# SPDX-License-Identifier: GPL-3.0-or-later
"""What Windows reads from tevaro.exe without running it: the icon Explorer and the taskbar
show, the version information of its Properties and of "Apps and features", and the
application manifest. Read back from the built file with wrestool (icoutils) and small
readers of the icon and version formats.

Environment: TEVARO_WINDOWS_DIR (the folder with tevaro.exe), TEVARO_VERSION (the project's
version as major.minor.build). Without them or wrestool the tests are skipped, and fail
under CI=true.
"""

import os
import shutil
import struct
import subprocess
import unittest
import xml.etree.ElementTree as ET

ICON_SIZES = {16, 24, 32, 48, 256}
ORB_BLUE = (0x60, 0xa5, 0xfa)      # the ring's colour in desktop/tevaro.svg
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
WINDOWS_7 = "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
SETTINGS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
SETTINGS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"
RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 14, 16, 24


def _unavailable(why):
    if os.environ.get("CI") == "true":
        raise RuntimeError("resource test cannot run under CI: " + why)
    raise unittest.SkipTest(why)


def exe_path():
    path = os.path.join(os.environ.get("TEVARO_WINDOWS_DIR", ""), "tevaro.exe")
    if not os.path.isfile(path):
        _unavailable("no tevaro.exe in TEVARO_WINDOWS_DIR (scripts/build-windows.sh)")
    if not shutil.which("wrestool"):
        _unavailable("wrestool not found (Debian: icoutils)")
    return path


def resource(path, kind, raw=True):
    """The bytes of the first resource of a type (wrestool rebuilds an .ico for a group)."""
    args = ["wrestool", "-x", "-t%d" % kind] + (["-R"] if raw else []) + [path]
    r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if r.returncode != 0 or not r.stdout:
        raise AssertionError("no resource of type %d in %s: %s" % (kind, path, r.stderr.decode()))
    return r.stdout


def icon_entries(ico):
    """(width, height, bit count, image bytes) of each image of an .ico file."""
    _, kind, count = struct.unpack_from("<HHH", ico, 0)
    assert kind == 1, "not an icon file"
    out = []
    for i in range(count):
        w, h, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
        out.append((w or 256, h or 256, bits, ico[offset:offset + size]))
    return out


def dib_pixel(image, size, x, y):
    """(r, g, b, a) at (x, y), top-left origin, of a 32-bit bitmap icon image."""
    header = struct.unpack_from("<I", image, 0)[0]
    row = image[header + (size - 1 - y) * size * 4:]
    b, g, r, a = row[4 * x:4 * x + 4]
    return r, g, b, a


def version_info(data):
    """The string table and the fixed file version of a VS_VERSIONINFO resource."""
    def node(offset):
        length, value_length, kind = struct.unpack_from("<HHH", data, offset)
        end = offset + length
        key_end = offset + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[offset + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if kind == 1 else value_length
        value = data[value_at:value_at + value_size]
        children = []
        child = (value_at + value_size + 3) & ~3
        while child < end:
            children.append(node(child))
            child = (child + struct.unpack_from("<H", data, child)[0] + 3) & ~3
        return key, kind, value, children

    key, _, fixed, children = node(0)
    assert key == "VS_VERSION_INFO", key
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed, 0)
    assert signature == 0xFEEF04BD, hex(signature)
    strings = {}
    for name, _, _, tables in children:
        if name != "StringFileInfo":
            continue
        for _, _, _, entries in tables:
            for k, _, v, _ in entries:
                strings[k] = v.decode("utf-16-le").rstrip("\0")
    split = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    return strings, split(file_ms, file_ls), split(product_ms, product_ls)


class ResourcesTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.exe = exe_path()
        cls.version = os.environ.get("TEVARO_VERSION", "")
        if not cls.version:
            _unavailable("TEVARO_VERSION not set")

    def test_icon_sizes_and_picture(self):
        entries = icon_entries(resource(self.exe, RT_GROUP_ICON, raw=False))
        self.assertEqual({w for w, _, _, _ in entries}, ICON_SIZES)
        for w, h, bits, image in entries:
            with self.subTest(size=w):
                self.assertEqual((w, h, bits), (w, w, 32))
                if w == 256:
                    # Windows takes the large size as PNG.
                    self.assertEqual(image[:8], b"\x89PNG\r\n\x1a\n")
                    continue
                # The orb as the Linux icon shows it: the white dot in the middle, the blue
                # ring at 9/48 of the width from it, and clear corners outside the rounded box.
                centre = dib_pixel(image, w, w // 2, w // 2)
                self.assertTrue(all(c > 200 for c in centre), "centre %s" % (centre,))
                ring = dib_pixel(image, w, w // 2 + round(9 * w / 48), w // 2)
                self.assertGreater(ring[3], 150, "ring %s" % (ring,))
                self.assertGreater(ring[2], ring[0] + 60, "ring not blue: %s" % (ring,))
                self.assertEqual(dib_pixel(image, w, 0, 0)[3], 0, "corner drawn")

    def test_version_information(self):
        strings, file_version, product_version = version_info(resource(self.exe, RT_VERSION))
        numbers = tuple(int(p) for p in self.version.split(".")) + (0,)
        self.assertEqual(file_version, numbers)
        self.assertEqual(product_version, numbers)
        self.assertEqual(strings.get("ProductName"), "Tevaro")
        self.assertEqual(strings.get("FileDescription"), "Tevaro reading companion")
        self.assertEqual(strings.get("CompanyName"), "Tevaro maintainers")
        self.assertEqual(strings.get("FileVersion"), self.version)
        self.assertEqual(strings.get("ProductVersion"), self.version)
        self.assertEqual(strings.get("OriginalFilename"), "tevaro.exe")
        self.assertRegex(strings.get("LegalCopyright", ""), r"^© \d{4} Tevaro maintainers")

    def test_manifest(self):
        root = ET.fromstring(resource(self.exe, RT_MANIFEST))
        v1 = "{urn:schemas-microsoft-com:asm.v1}"
        identity = root.find(v1 + "assemblyIdentity")
        self.assertEqual(identity.get("version"), self.version + ".0")
        level = root.find(".//{%s}requestedExecutionLevel" % ASM_V3)
        self.assertEqual(level.get("level"), "asInvoker")
        ids = {e.get("Id") for e in root.iter("{urn:schemas-microsoft-com:compatibility.v1}supportedOS")}
        self.assertIn(WINDOWS_10, ids)
        self.assertIn(WINDOWS_7, ids)
        settings = root.find("{%s}application/{%s}windowsSettings" % (ASM_V3, ASM_V3))
        self.assertIsNotNone(settings, "no windowsSettings")
        # Per-monitor v2 first, per-monitor (what Qt 5.15 asks for) where v2 is missing.
        self.assertEqual(settings.findtext("{%s}dpiAwareness" % SETTINGS_2016).replace(" ", ""),
                         "PerMonitorV2,PerMonitor")
        self.assertEqual(settings.findtext("{%s}dpiAware" % SETTINGS_2005), "true/pm")


if __name__ == "__main__":
    unittest.main()
