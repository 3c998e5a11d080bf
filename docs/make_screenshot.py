#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Makes docs/screenshot.png: the companion at work over an ordinary desktop, a window manager
with a compositor and two windows, reciting the supplied book beside the pointer.

    docs/make_screenshot.py [BUILD_DIR]     (default build/; needs tevaro and probe_window built
                                             with tests, and xterm, Xvfb, openbox, xcompmgr)
"""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests"))

from harness.display import Display  # noqa: E402
from harness.images import find_dots  # noqa: E402

SIZE = (1280, 800)
POINTER = (600, 590)
# The supplied book's third line, the preface, comes 22 s after the first frame.
PREFACE_AFTER_S = 23.5


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    os.environ.setdefault("TEVARO_BIN", os.path.join(build, "tevaro"))
    os.environ.setdefault("PROBE_BIN", os.path.join(build, "tests", "e2e", "probe_window"))
    out = os.path.join(HERE, "screenshot.png")
    with Display(size=SIZE, wm=True, compositor=True, tag="screenshot") as d:
        # A document window and a terminal with the README in it.
        d.start_probe((760, 110, 480, 400), "#e8e4da", title="Notes")
        term = d.start_program(
            ["-geometry", "96x34+30+40", "-fa", "Monospace", "-fs", "10", "-bg", "#1e2430",
             "-fg", "#d8dee9", "-title", "README.md", "-e", "sh", "-c",
             "head -n 33 \"$0\"; exec sleep 600", os.path.join(ROOT, "README.md")],
            binary="xterm", log="xterm")
        term.window(10)
        d.move(*POINTER)
        app = d.start_program()
        start = time.monotonic()
        # The pointer keeps moving a little, so the orb stays by it instead of patrolling.
        d.hold(POINTER[0], POINTER[1], PREFACE_AFTER_S - (time.monotonic() - start))
        img = d.screenshot()
        orb = (POINTER[0] + 34, POINTER[1] + 38)  # px, beside the pointer
        if not app.running() or len(find_dots(img, region=(orb[0] - 40, orb[1] - 40, 80, 80))) != 1:
            sys.exit("the companion is not on the screen: %s" % app.output())
        img.save_png(out)
    print(out)


if __name__ == "__main__":
    main()
