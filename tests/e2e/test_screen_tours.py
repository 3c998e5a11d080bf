# SPDX-License-Identifier: GPL-3.0-or-later
"""The patrol on several monitors of different sizes (Xorg's dummy outputs placed with
xrandr): left alone, the orb tours the corners and centre of the pointer's monitor, and in
every picture of a whole tour the orb and its bubble are on it. A test file of its own, beside
test_screens, since each tour takes over a minute of the program's own pace."""

import unittest

from harness.screens import THREE, TWO, ScreensCase, follow_point


class ScreenToursTest(ScreensCase):

    # The mouse rests on monitor `home`: the orb tours that monitor's corners and centre, and
    # in every picture of the whole tour the orb and its bubble are on it.
    def tour(self, layout, pointer, home):
        d, _ = self.start(layout, pointer)
        monitors = self.monitors(d)
        want = follow_point(monitors, pointer)
        self.settle(d, pointer, want)
        # 72.8 s a tour at 62.5 frames a second; a slower machine draws fewer frames.
        self.check_tour(d, home, 240)

    def test_patrol_tour_two_monitors(self):
        # On the smaller monitor, whose top corners lie below the bounding rectangle's.
        self.tour(TWO, (1700, 500), 1)

    def test_patrol_tour_three_monitors(self):
        # On the right one, away from both dead top corners of the bounding rectangle.
        self.tour(THREE, (3300, 600), 2)



if __name__ == "__main__":
    unittest.main()
