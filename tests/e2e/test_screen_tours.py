"""The patrol on several monitors of different sizes (Xorg's dummy outputs placed with
xrandr): left alone, the orb tours the corners and centre of the pointer's monitor, and in
every picture of a whole tour the orb and its bubble are on it. A test file of its own, beside
test_screens, since each tour takes over a minute of the program's own pace."""

import time
import unittest

from test_bubble import bubble_box
from test_screens import (REACHED, THREE, TWO, ScreensCase, box_inside, dist, find_orb,
                          follow_point, holds, monitor_of, waypoints)


class ScreenToursTest(ScreensCase):

    # The mouse rests on monitor `home`: the orb tours that monitor's corners and centre, and
    # in every picture of the whole tour the orb and its bubble are on it.
    def tour(self, layout, pointer, home):
        d, _ = self.start(layout, pointer)
        monitors = self.monitors(d)
        want = follow_point(monitors, pointer)
        self.settle(d, pointer, want)
        route = waypoints(monitors[home])
        todo = [1, 2, 3, 4, 0]  # reached in this order; the first is the start
        # 72.8 s a tour at 62.5 frames a second; a slower machine draws fewer frames.
        deadline = time.monotonic() + 240
        pictures = 0
        last = None
        while todo:
            img = d.screenshot()
            box = bubble_box(img)
            orb, exact = find_orb(img, box)
            pictures += 1
            self.assertIsNotNone(orb, "no orb in picture %d (%s left, last at %s)"
                                 % (pictures, todo, last))
            self.assertEqual(monitor_of(monitors, orb), home,
                             "orb at %s off monitor %s, picture %d" % (orb, home, pictures))
            if not exact:
                self.assertTrue(holds(monitors[home], orb), "orb at %s" % (orb,))
            self.assertIsNotNone(box, "no bubble in picture %d" % pictures)
            self.assertTrue(box_inside(monitors[home], box),
                            "bubble %s off monitor %s, orb %s" % (box, monitors[home], orb))
            last = orb
            if dist(orb, route[todo[0]]) < REACHED:
                todo.pop(0)
            self.assertLess(time.monotonic(), deadline,
                            "tour unfinished: waypoints %s of %s left, orb at %s"
                            % ([route[i] for i in todo], route, orb))
        self.assertGreater(pictures, 100, "too few pictures to cover a tour")

    def test_patrol_tour_two_monitors(self):
        # On the smaller monitor, whose top corners lie below the bounding rectangle's.
        self.tour(TWO, (1700, 500), 1)

    def test_patrol_tour_three_monitors(self):
        # On the right one, away from both dead top corners of the bounding rectangle.
        self.tour(THREE, (3300, 600), 2)



if __name__ == "__main__":
    unittest.main()
