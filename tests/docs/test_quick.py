# SPDX-License-Identifier: GPL-3.0-or-later
"""The quick tier as the README's contributing section gives it: it passes on this machine,
installing nothing, and ran the unit tests and the end-to-end tests it names."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from doc_commands import ROOT, distinct, guarded_env, matching, read, run_shell


def suite_build_to_reuse():
    """The build folder these tests run in, when the quick tier would make the same build
    there (the toolkit it takes by default, not sanitized): the tier then runs its tests
    without building them a second time. None otherwise, and the tier builds its own."""
    build = os.environ.get("TEVARO_BUILD_DIR")
    if not build:
        return None
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            cache = dict(re.findall(r"^(\w+):\w+=(.*)$", f.read(), re.M))
    except OSError:
        return None
    r = subprocess.run(["bash", "-c", 'source scripts/toolkit.sh && default_toolkit'], cwd=ROOT,
                       stdout=subprocess.PIPE, text=True)
    same = (cache.get("TEVARO_QT_MAJOR") == r.stdout.strip()
            and cache.get("TEVARO_SANITIZE", "OFF") == "OFF"
            and cache.get("CMAKE_BUILD_TYPE") == "RelWithDebInfo"
            and cache.get("BUILD_TESTING") == "ON")
    return build if same else None


class QuickTierTest(unittest.TestCase):
    COVERS = [r"scripts/quick-test\.sh( --qt[56])?$"]

    def test_passes_and_runs_its_tests(self):
        found = matching(self.COVERS[0])
        self.assertTrue(found, "no scripts/quick-test.sh command in the documents")
        for c in distinct(found):
            with self.subTest(command=c.text, doc="%s:%d" % (c.doc, c.line)):
                tmp = tempfile.mkdtemp(prefix="tevaro-docs-")
                self.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
                env, log = guarded_env(tmp)
                reuse = suite_build_to_reuse()
                if reuse:
                    env["TEVARO_QUICK_BUILD_DIR"] = reuse
                status, out = run_shell(c.text, env, timeout=3000)
                self.assertEqual(read(log), "", "it tried to install:\n" + out)
                self.assertEqual(status, 0, out[-6000:])
                self.assertIn("] all passed", out)
                # Both ctest runs ran tests, and none failed.
                runs = re.findall(r"100% tests passed, 0 tests failed out of (\d+)", out)
                self.assertEqual(len(runs), 2, out[-6000:])
                self.assertGreaterEqual(int(runs[0]), 20, "unit tests")
                self.assertEqual(int(runs[1]), 4, "end-to-end tests")


if __name__ == "__main__":
    unittest.main()
