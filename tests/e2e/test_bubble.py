# SPDX-License-Identifier: GPL-3.0-or-later
"""The speech bubble on screen: where it sits by the orb, that it follows, and what it says."""

import json
import os
import shutil
import tempfile
import time
import unittest

from harness.cases import E2ETestCase
from harness.constants import BUBBLE_ABOVE_ORB, BUBBLE_LEFT_OF_ORB, OFFSET
from harness.images import bubble_box, find_dots, same_size
from harness.processes import artifacts_dir, program_path

def book_line_count(index):
    """Lines of the book entry at index, as the bubble breaks them."""
    path = os.path.join(os.path.dirname(program_path()), "Tevaro_text.json")
    with open(path, encoding="utf-8") as f:
        entries = [e for e in json.load(f)["TEVARO_LINES"] if e and e.strip()]
    return entries[index].strip().count("\n") + 1


class BubbleTest(E2ETestCase):

    def start(self, binary=None, log="tevaro"):
        d = self.display(compositor=True)
        d.move(960, 540)
        app = d.start_program(binary=binary, log=log)
        return d, app

    # Rests the pointer at p; returns the dot and the bubble's box.
    def measure_at(self, d, p, name):
        d.rest_orb(p, OFFSET)
        img = self.shot(d, name)
        dots = find_dots(img)
        self.assertEqual(len(dots), 1, "dots %s" % dots)
        box = bubble_box(img)
        self.assertIsNotNone(box, "no bubble")
        return dots[0], box

    def assert_follow_placement(self, dot, box):
        left, top, w, h = box
        self.assertAlmostEqual(left, dot[0] - BUBBLE_LEFT_OF_ORB, delta=1.5,
                               msg="left edge %s, dot %s" % (left, dot))
        self.assertAlmostEqual(top + h, dot[1] - BUBBLE_ABOVE_ORB, delta=1.5,
                               msg="bottom edge %s, dot %s" % (top + h, dot))

    def test_follow_placement(self):
        rows = [
            ("centre", (700, 600)),
            ("left", (120, 400)),
            ("lower_right", (1300, 950)),
        ]
        d, _ = self.start()
        for name, p in rows:
            with self.subTest(name):
                dot, box = self.measure_at(d, p, "place-" + name)
                self.assert_follow_placement(dot, box)

    def test_follows_the_orb(self):
        rows = [
            ("right_down", (400, 500), (900, 750)),
            ("left_up", (1200, 900), (500, 350)),
        ]
        d, _ = self.start()
        for name, a, b in rows:
            with self.subTest(name):
                dot_a, box_a = self.measure_at(d, a, "follow-%s-a" % name)
                dot_b, box_b = self.measure_at(d, b, "follow-%s-b" % name)
                self.assert_follow_placement(dot_b, box_b)
                self.assertTrue(same_size(box_a, box_b), "size changed: %s, %s" % (box_a, box_b))
                for i in (0, 1):
                    self.assertAlmostEqual(box_b[i] - box_a[i], b[i] - a[i], delta=1.5)

    # From the program's start: (seconds since its window was seen mapped, box, image)
    # for pictures of the area above the orb's start, until `seconds` after the first
    # picture or 0.2 s after the bubble first changed size, whichever comes first (the
    # resting orb starts its patrol 1.2 s after the start and takes the bubble away).
    def watch_start(self, d, app, seconds):
        orb = (960 + OFFSET[0], 540 + OFFSET[1])
        region = (orb[0] - 60, orb[1] - 360, 560, 400)
        seen = []
        t0 = t_change = None
        # The program shows its window as it arms the start-up shot, so the times count from
        # then: how late the first frame reaches the screen on a busy machine moves nothing.
        app.window()
        t_map = time.monotonic()
        deadline = t_map + 15
        while time.monotonic() < deadline:
            self.assertTrue(app.running(), app.output())
            img = d.screenshot(region=region)
            now = time.monotonic()
            if t0 is None:
                if not find_dots(img):
                    continue
                t0 = now
            box = bubble_box(img)
            # The window's first paint comes as it is shown, before the first frame says
            # line 0: allow the bubble a few frames to follow the orb.
            if box is None and not seen and now - t0 < 0.1:
                continue
            seen.append((now - t_map, box, img))
            if t_change is None and not same_size(box, seen[0][1]):
                t_change = now - t0
            if now - t0 > seconds or (t_change is not None and now - t0 > t_change + 0.2):
                return seen
        self.fail("the orb never showed")

    def test_first_line_from_first_frame_then_next(self):
        n0, n1 = book_line_count(0), book_line_count(1)
        self.assertGreater(n0, n1, "the test needs a first entry of more lines than the second")
        d, app = self.start()
        seen = self.watch_start(d, app, 1.5)
        first = seen[0][1]
        seen[0][2].save_png(self._path("first-frame"))
        self.assertIsNotNone(first, "no bubble in the first picture with the orb")
        i = next((i for i, (_, box, _) in enumerate(seen) if not same_size(box, first)), None)
        self.assertIsNotNone(i, "the bubble kept its first line: %s" % (first,))
        t = seen[i][0]
        self.assertGreater(t, 0.4, "the first line went too soon")
        # Pictures right at the change may catch the compositor between the flush of the old
        # bubble's area and the new one's (longer on a busy machine); later ones agree.
        _, box, img = seen[-1]
        img.save_png(self._path("next-line"))
        self.assertIsNotNone(box, "the bubble went away at %.2f s" % t)
        self.assertGreater(first[3], box[3], "first %s, next %s" % (first, box))
        odd = [(round(t_, 2), b) for t_, b, _ in seen[i:] if not same_size(b, box)]
        self.assertTrue(all(t_ < t + 0.1 for t_, _ in odd), "after the change: %s" % odd)

    # A copy of the program alone in a folder of its own, and an environment that gives it empty
    # data folders of its own, so that a book installed on this machine is not found:
    # (the copy, the environment).
    def lonely_program(self):
        tmp = tempfile.mkdtemp(prefix="tevaro-nobook-")
        self.addCleanup(shutil.rmtree, tmp, True)
        lonely = os.path.join(tmp, "bin", "tevaro")
        os.makedirs(os.path.dirname(lonely))
        shutil.copy2(program_path(), lonely)
        self.assertFalse(os.path.exists(os.path.join(tmp, "bin", "Tevaro_text.json")))
        user, system = os.path.join(tmp, "user"), os.path.join(tmp, "system")
        os.makedirs(user)
        os.makedirs(system)
        return lonely, {"XDG_DATA_HOME": user, "XDG_DATA_DIRS": system, "HOME": tmp}

    def first_box(self, d, binary=None, env=None, log="tevaro", seconds=0.1):
        d.move(960, 540)
        app = d.start_program(binary=binary, env=env, log=log)
        seen = self.watch_start(d, app, seconds)
        app.kill()
        return seen

    def test_error_card_without_book(self):
        d = self.display(compositor=True)
        book_first = self.first_box(d)[0][1]
        self.assertIsNotNone(book_first)
        lonely, env = self.lonely_program()
        d.move(960, 540)
        app = d.start_program(binary=lonely, env=env, log="tevaro-nobook")
        seen = self.watch_start(d, app, 1.5)
        card = seen[0][1]
        seen[0][2].save_png(self._path("error-card"))
        self.assertIsNotNone(card, "no bubble without the book")
        # "[ERROR]" alone is far narrower than the book's first line.
        self.assertLess(card[2], 0.6 * book_first[2], "card %s, book %s" % (card, book_first))
        # Then the fallback list goes on with its wider second line.
        later = seen[-1][1]
        seen[-1][2].save_png(self._path("error-next"))
        self.assertIsNotNone(later, "the bubble went away")
        self.assertGreater(later[2], card[2] + 20, "card %s, later %s" % (card, later))
        self.assertTrue(app.running())

    def test_book_from_the_data_folders(self):
        # The book in the user's or the system's data folder, as an installed program finds it;
        # a broken one that comes first gives the error card, not the next one's book.
        with open(os.path.join(os.path.dirname(program_path()), "Tevaro_text.json"), "rb") as f:
            book = f.read()
        rows = [
            ("user_folder", {"user": book}, True),
            ("system_folder", {"system": book}, True),
            ("broken_in_user_folder", {"user": book[:-40], "system": book}, False),
        ]
        d = self.display(compositor=True)
        book_first = self.first_box(d)[0][1]
        self.assertIsNotNone(book_first)
        for name, places, shows_book in rows:
            with self.subTest(name):
                lonely, env = self.lonely_program()
                for place, data in places.items():
                    folder = os.path.join(env["XDG_DATA_HOME" if place == "user" else
                                              "XDG_DATA_DIRS"], "tevaro")
                    os.makedirs(folder)
                    with open(os.path.join(folder, "Tevaro_text.json"), "wb") as f:
                        f.write(data)
                seen = self.first_box(d, lonely, env, "tevaro-" + name)
                seen[0][2].save_png(self._path(name))
                box = seen[0][1]
                self.assertIsNotNone(box, "no bubble")
                if shows_book:
                    self.assertTrue(same_size(box, book_first), "%s, book %s" % (box, book_first))
                else:
                    self.assertLess(box[2], 0.6 * book_first[2], "%s, book %s" % (box, book_first))

    def test_own_book_over_the_one_beside_the_program(self):
        # Run from the build folder, where the supplied book lies beside the program: the book
        # in the user's data folder still shows. Six short lines: narrower than the supplied
        # book's first bubble and taller, unlike the error card's one line.
        beside = os.path.join(os.path.dirname(program_path()), "Tevaro_text.json")
        self.assertTrue(os.path.isfile(beside), "no book beside " + program_path())
        d = self.display(compositor=True)
        book_first = self.first_box(d)[0][1]
        self.assertIsNotNone(book_first)
        tmp = tempfile.mkdtemp(prefix="tevaro-own-book-")
        self.addCleanup(shutil.rmtree, tmp, True)
        own = os.path.join(tmp, "data", "tevaro")
        os.makedirs(own)
        with open(os.path.join(own, "Tevaro_text.json"), "w", encoding="utf-8") as f:
            json.dump({"TEVARO_LINES": ["가\n나\n다\n라\n마\n바"]}, f, ensure_ascii=False)
        seen = self.first_box(d, env={"XDG_DATA_HOME": os.path.join(tmp, "data")},
                              log="tevaro-own-book")
        seen[0][2].save_png(self._path("own-book"))
        box = seen[0][1]
        self.assertIsNotNone(box, "no bubble")
        self.assertLess(box[2], 0.6 * book_first[2], "%s, book %s" % (box, book_first))
        self.assertGreater(box[3], book_first[3] + 20, "%s, book %s" % (box, book_first))

    def _path(self, name):
        return os.path.join(artifacts_dir(), self.artifact(name) + ".png")


if __name__ == "__main__":
    unittest.main()
