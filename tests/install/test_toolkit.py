# SPDX-License-Identifier: GPL-3.0-or-later
"""Which toolkit a plain configure builds against: the one the installed layer shell is built
for, since without the layer shell KWin on Wayland gives the overlay every click. Read off the
installed LayerShellQt's own version file, not off a table of Debian releases."""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def installed_layer_shell_major():
    """The major version of the LayerShellQt whose CMake package is installed, or None."""
    for path in glob.glob("/usr/lib/*/cmake/LayerShellQt/LayerShellQtConfigVersion.cmake") + \
            glob.glob("/usr/lib/cmake/LayerShellQt/LayerShellQtConfigVersion.cmake"):
        with open(path) as f:
            m = re.search(r'set\(PACKAGE_VERSION "(\d+)\.', f.read())
        if m:
            return int(m.group(1))
    return None


def qt_installed(major):
    pattern = "Qt5Widgets" if major == 5 else "Qt6Widgets"
    return bool(glob.glob("/usr/lib/*/cmake/%s/%sConfig.cmake" % (pattern, pattern)))


def configure(*args):
    """The status lines of a configure of the program alone, in a folder of its own."""
    work = tempfile.mkdtemp(prefix="tevaro-toolkit-")
    try:
        out = subprocess.run(["cmake", "-S", ROOT, "-B", work, "-DBUILD_TESTING=OFF"] + list(args),
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             timeout=120)
        return out.returncode, out.stdout
    finally:
        shutil.rmtree(work, ignore_errors=True)


class ToolkitTest(unittest.TestCase):
    def test_plain_configure_takes_the_layer_shells_toolkit(self):
        layer = installed_layer_shell_major()
        if layer is None:
            if os.environ.get("CI") == "true":
                self.fail("no LayerShellQt installed: scripts/install-deps.sh --test installs it")
            self.skipTest("no LayerShellQt installed")
        status, log = configure()
        self.assertEqual(status, 0, log)
        self.assertIn("Building against Qt %d" % layer, log)
        # The point of the choice: the layer surface is built in.
        self.assertNotIn("LayerShellQt for Qt", log)
        self.assertIn("painted into the program's own shared-memory buffers", log)

    def test_the_other_toolkit_says_what_it_lacks(self):
        layer = installed_layer_shell_major()
        other = 6 if layer == 5 else 5
        if layer is None or not qt_installed(other):
            if os.environ.get("CI") == "true":
                self.fail("needs a LayerShellQt and the other toolkit (scripts/install-deps.sh "
                          "--test --qt5 --qt6)")
            self.skipTest("needs a LayerShellQt and the other toolkit")
        status, log = configure("-DTEVARO_QT_MAJOR=%d" % other)
        self.assertEqual(status, 0, log)
        self.assertIn("Building against Qt %d" % other, log)
        self.assertIn("LayerShellQt for Qt %d not found" % other, log)


if __name__ == "__main__":
    unittest.main()
