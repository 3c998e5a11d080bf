# SPDX-License-Identifier: GPL-3.0-or-later
"""A book whose one entry is a million characters without a space: the orb, or the bubble over
it, goes on following the pointer from the start, and Escape ends the program at once."""

import json
import os
import shutil
import tempfile
import time
import unittest

from harness.cases import E2ETestCase
from harness.constants import BUBBLE_LEFT_OF_ORB, BUBBLE_MARGIN, BUBBLE_MAX_W, OFFSET
from harness.images import bubble_box, find_dots
from harness.processes import program_path

N_CHARS = 1_000_000
FIRST_MOVE_S = 1.0   # frames must follow the pointer this soon after the program starts
QUIT_WITHIN_S = 1.0

# (row name, first code point, how many follow it): scripts whose text has no blanks.
ROWS = [
    ("hangul", 0xAC00, 11172),
    ("chinese", 0x4E00, 20000),
]


def book_dir(first, span):
    """A directory with a copy of the program and a book of one entry of N_CHARS characters."""
    tmp = tempfile.mkdtemp(prefix="tevaro-long-")
    shutil.copy2(program_path(), os.path.join(tmp, "tevaro"))
    text = "".join(chr(first + (i * 7) % span) for i in range(N_CHARS))
    with open(os.path.join(tmp, "Tevaro_text.json"), "w", encoding="utf-8") as f:
        json.dump({"TEVARO_LINES": [text]}, f, ensure_ascii=False)
    return tmp


def orb_x(img):
    """(x of the orb's centre, box of the bubble's dark inside in img or None): the dot while
    it is uncovered, else from the bubble over it, whose left edge is 12 px left of it."""
    box = bubble_box(img, least=20001)
    if box:
        return box[0] + BUBBLE_LEFT_OF_ORB, box
    dots = find_dots(img)
    if len(dots) == 1:
        return dots[0][0], None
    return None, None


class LongPassageTest(E2ETestCase):

    def test_frames_and_escape_with_a_million_characters(self):
        d = self.display(compositor=True)
        for name, first, span in ROWS:
            with self.subTest(name):
                tmp = book_dir(first, span)
                self.addCleanup(shutil.rmtree, tmp, True)
                d.move(960, 540)
                started = time.monotonic()
                app = d.start_program(binary=os.path.join(tmp, "tevaro"), log="tevaro-" + name)
                app.window(timeout=20)
                start_x = 960 + OFFSET[0]
                goal_x = 560 + OFFSET[0]
                d.move(560, 540)
                # Frames run and follow the pointer: the orb (or the bubble) is seen well on
                # its way within a second of the program's start. A band across the orb's
                # path is enough, and quick to read.
                band = (0, 540 + OFFSET[1] - 60, d.width, 120)
                seen = []
                while time.monotonic() - started < FIRST_MOVE_S:
                    x, box = orb_x(d.screenshot(region=band))
                    seen.append((round(time.monotonic() - started, 2), x))
                    if x is not None and x < start_x - 100:
                        break
                self.shot(d, name + "-moving")
                x = seen[-1][1] if seen else None
                self.assertTrue(x is not None and x < start_x - 100,
                                "not following within %.1f s of the start: %s"
                                % (FIRST_MOVE_S, seen[-5:]))
                # It comes to rest beside the pointer, the bubble over the orb when it shows.
                deadline = time.monotonic() + 3
                box = None
                while time.monotonic() < deadline:
                    x, box = orb_x(d.screenshot())
                    if x is not None and abs(x - goal_x) <= 3 and box is not None:
                        break
                    d.move(560 + (1 if int(time.monotonic() * 4) % 2 else 0), 540)  # not at rest
                self.shot(d, name + "-bubble")
                self.assertIsNotNone(box, "no bubble for the long passage")
                self.assertAlmostEqual(x, goal_x, delta=3, msg="bubble %s" % (box,))
                left, top, w, h = box
                self.assertAlmostEqual(top, BUBBLE_MARGIN, delta=1.5, msg="bubble %s" % (box,))
                self.assertGreaterEqual(top + h, d.height, "the bubble ends inside: %s" % (box,))
                # The text, its 9 px padding each side and the pen.
                self.assertTrue(400 < w <= BUBBLE_MAX_W + 18 + 2, "width %s" % (box,))
                # Escape ends it at once, with status 0.
                t0 = time.monotonic()
                d.xdotool("keydown", "Escape")
                gone = None
                try:
                    while time.monotonic() - t0 < QUIT_WITHIN_S + 1:
                        if not app.running():
                            gone = time.monotonic() - t0
                            break
                        time.sleep(0.01)
                finally:
                    d.xdotool("keyup", "Escape")
                self.assertIsNotNone(gone, "still running after Escape:\n%s" % app.output())
                self.assertEqual(app.wait(timeout=1), 0, app.output())
                self.assertLess(gone, QUIT_WITHIN_S, "took %.2f s" % gone)


if __name__ == "__main__":
    unittest.main()
