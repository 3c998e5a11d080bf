# SPDX-License-Identifier: GPL-3.0-or-later
"""The orb on screen: it rests beside the cursor, splits when flung, merges, then patrols."""

import math
import os
import time
import unittest

from harness.cases import E2ETestCase
from harness.constants import (OFFSET, PATROL_IDLE_S, PATROL_INSET, SPLIT_DIST, SPLIT_DIST_L3,
                               SPLIT_HOLD_S, SPLIT_SPEED_L2, SPLIT_SPEED_L3)
from harness.images import find_dots
from harness.processes import artifacts_dir
from harness.waiting import wait_until

SPLIT_L2, SPLIT_L3 = SPLIT_SPEED_L2, SPLIT_SPEED_L3  # px per 16 ms cursor sample
SPREAD = {2: SPLIT_DIST, 3: SPLIT_DIST_L3}  # px the spread eases to
WAYPOINT0 = (PATROL_INSET, PATROL_INSET)  # the patrol's first corner, in from the desktop's


def dist(a, b):
    return math.hypot(a[0] - b[0], a[1] - b[1])


class MotionTest(E2ETestCase):

    def start(self):
        d = self.display(compositor=True)
        d.move(960, 540)
        app = d.start_program()
        app.window()
        return d, app

    # Holds the pointer at p, kept alive, long enough for the orb to catch up with it from
    # anywhere on the screen; returns the time of the last pointer movement.
    def rest_at(self, d, p):
        return d.rest_orb(p, OFFSET)

    def test_rest_beside_cursor(self):
        rows = [
            ("centre", (940, 500)),
            ("upper_left", (150, 260)),
            ("lower_right", (1700, 950)),
            ("near_left_edge", (30, 600)),
        ]
        d, _ = self.start()
        for name, p in rows:
            with self.subTest(name):
                self.rest_at(d, p)
                img = self.shot(d, "rest-" + name)
                want = (p[0] + OFFSET[0], p[1] + OFFSET[1])
                dots = find_dots(img)
                self.assertEqual(len(dots), 1, "dots %s" % dots)
                self.assertLess(dist(dots[0], want), 1.0, "dot at %s, want %s" % (dots[0], want))
                cx, cy = want
                self.assertGreaterEqual(min(img.pixel(cx, cy)), 235, "centre not white")
                # Beyond the glow (at most 28.4 px) the desktop shows unchanged; the
                # reference is 60 px below or, at the bottom, to the left.
                ref = (cx, cy + 60) if img.contains(cx, cy + 60) else (cx - 60, cy)
                bg = img.pixel(*ref)
                for dx, dy in ((40, 0), (-40, 0), (0, 40), (30, 30)):
                    got = img.pixel(cx + dx, cy + dy)
                    self.assertTrue(all(abs(a - b) <= 3 for a, b in zip(got, bg)),
                                    "pixel %+d,%+d is %s, background %s" % (dx, dy, got, bg))

    # A single jump is one cursor sample of exactly that length.
    def jump_rows(self):
        return [
            ("jump_20_one", (20, 0), 1),
            ("jump_40_two", (40, 0), 2),
            ("jump_57_two", (57, 0), 2),
            ("jump_58_three", (58, 0), 3),
            ("diagonal_41_41_two", (41, 41), 2),    # 57.98 px
            ("diagonal_42_41_three", (42, 41), 3),  # 58.69 px
            ("jump_800_three", (800, 0), 3),
        ]

    def test_fling_splits_then_merges(self):
        d, _ = self.start()
        for name, (jx, jy), want in self.jump_rows():
            with self.subTest(name):
                start = (500, 600)
                end = (start[0] + jx, start[1] + jy)
                region = (start[0] - 20, start[1] - 30, jx + 120, jy + 150)
                for attempt in range(4):
                    self.rest_at(d, start)
                    frames, t_jump = self._frames_after_jump(d, end, region)
                    counts = [len(dots) for _, dots, _ in frames]
                    # Pictures taken too late (the machine was busy) give no verdict.
                    if len(frames) >= 3 or want == 1:
                        break
                self.assertGreaterEqual(len(frames), 1, "no picture during the hold")
                # One picture may catch the compositor mid-flush, showing parts of two frames.
                over = any(a > want and b > want for a, b in zip(counts, counts[1:]))
                self.assertFalse(over, "more orbs than %d: %s" % (want, counts))
                best = [f for f in frames if len(f[1]) == want]
                self.assertTrue(best, "never %d orbs during the hold: %s" % (want, counts))
                _, dots, img = best[-1]
                img.save_png(self._path("fling-" + name))
                if want > 1:
                    self._check_spread(dots, want)
                # Once the hold is over, one orb again, and it stays one. The pointer stirs
                # by a pixel meanwhile, far too slow to split, so that a busy machine's late
                # pictures do not find the orb gone on its patrol.
                self._sleep_until(t_jump + SPLIT_HOLD_S + 0.1)
                stir = [0]

                def one_orb():
                    stir[0] ^= 1
                    d.move(end[0] + stir[0], end[1])
                    return len(find_dots(d.screenshot(region=region))) == 1
                wait_until(one_orb, timeout=5.0, interval=0.1,
                           message="the orbs to merge after " + name)
                for _ in range(3):
                    time.sleep(0.08)
                    self.assertTrue(one_orb(), "split again after merging")

    # Jumps the pointer to end and takes pictures of region from 0.15 s after the jump until
    # the hold is about to end: [(seconds after the jump, dots, image)], and the jump time.
    def _frames_after_jump(self, d, end, region):
        d.move(*end)
        t_jump = time.monotonic()
        self._sleep_until(t_jump + 0.15)  # lets the spread grow so the dots stand apart
        frames = []
        while True:
            img = d.screenshot(region=region)
            at = time.monotonic() - t_jump
            if at > SPLIT_HOLD_S - 0.03:
                break
            frames.append((at, find_dots(img), img))
            time.sleep(0.02)
        return frames, t_jump

    # Sorted by x: the third orb, the main one, then the second one; each next one up and
    # right by (0.7 s, -0.7 s) with the spread s at most SPREAD. The second orb's ring crosses
    # the main dot's edge when two show, which moves that dot's visible centre a little.
    def _check_spread(self, dots, want):
        step = 0.7 * SPREAD[want]
        pairs = list(zip(dots, dots[1:]))
        for a, b in pairs:
            dx, dy = b[0] - a[0], b[1] - a[1]
            self.assertAlmostEqual(dx, -dy, delta=1.5, msg="not on a diagonal: %s" % dots)
            self.assertGreater(dx, 3, "spread too small: %s" % dots)
            self.assertLess(dx, step + 1.5, "spread too large: %s" % dots)
        if want == 3:
            (a, b), (_, c) = pairs
            self.assertAlmostEqual(b[0] - a[0], c[0] - b[0], delta=1.5,
                                   msg="uneven spread: %s" % dots)

    def test_rest_starts_patrol_toward_first_waypoint(self):
        rows = [
            ("from_lower_right", (1500, 850)),
            ("from_lower_left", (300, 900)),
        ]
        d, _ = self.start()
        for name, p in rows:
            with self.subTest(name):
                home = (p[0] + OFFSET[0], p[1] + OFFSET[1])
                seen = dots = None
                for attempt in range(4):
                    t_rest = self.rest_at(d, p)
                    # Before the idle time the orb stays beside the cursor.
                    self._sleep_until(t_rest + 0.9)
                    before = find_dots(d.screenshot())
                    self.assertEqual(len(before), 1, "dots %s" % before)
                    self.assertLess(dist(before[0], home), 1.0, "moved before the idle time")
                    # A few frames into the patrol: on its way, not yet under the bubble that
                    # clamps to the top edge once the orb gets there.
                    self._sleep_until(t_rest + PATROL_IDLE_S + 0.12)
                    img = d.screenshot()
                    late = time.monotonic() - t_rest > PATROL_IDLE_S + 0.4
                    dots = find_dots(img)
                    # Too late (under the bubble) or too early (the program fell behind) gives
                    # no verdict: rest again.
                    if len(dots) == 1 and not late and dist(dots[0], home) > 20:
                        seen = dots[0]
                        break
                img.save_png(self._path("patrol-" + name))
                self.assertIsNotNone(seen, "orb not seen leaving %s: dots %s" % (home, dots))
                moved = dist(seen, home)
                closer = dist(home, WAYPOINT0) - dist(seen, WAYPOINT0)
                self.assertGreater(closer, 0.8 * moved,
                                   "orb at %s does not head for %s" % (seen, WAYPOINT0))

    @staticmethod
    def _sleep_until(t):
        time.sleep(max(0.0, t - time.monotonic()))

    def _path(self, name):
        return os.path.join(artifacts_dir(), self.artifact(name) + ".png")


if __name__ == "__main__":
    unittest.main()
