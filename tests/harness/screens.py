# SPDX-License-Identifier: GPL-3.0-or-later
"""A desktop of several monitors (Xorg's dummy outputs): where the program puts the orb and
its bubble there, how to find an orb hidden under its bubble, and the patrol's tour checked
picture by picture (ScreensCase, the base of the tests on such desktops)."""

import math
import time

from .cases import E2ETestCase
from .constants import (BUBBLE_ABOVE_ORB, BUBBLE_LEFT_OF_ORB, BUBBLE_MARGIN, OFFSET,
                        PATROL_INSET as INSET)
from .images import blobs, bubble_box, find_dots

# Within this of a waypoint the orb has reached it: it lags its target by about 12 px on the
# fastest segment and cuts the corners, and pictures come a few frames apart.
REACHED = 40       # px
# The orb under the bubble (near a screen's top edge) is found by its dimmed blue, less
# exactly than by its dot.
DIM_TOLERANCE = 6  # px
# An orb this far outside the bubble's box still shows: its ring is 13 px out, its glow
# further, and dim_orb looks 30 px around the box.
HIDDEN_REACH = 30  # px

TWO = ["1280x1024+0+0", "1024x768+1280+256"]
THREE = ["1024x768+0+312", "1920x1080+1024+0", "1280x1024+2944+56"]


def holds(m, p):
    x, y, w, h = m
    return x <= p[0] < x + w and y <= p[1] < y + h


def monitor_of(monitors, p):
    for i, m in enumerate(monitors):
        if holds(m, p):
            return i
    return None


def follow_point(monitors, cursor):
    """Where the orb rests beside the cursor: 34 px right of and 38 px below it, unless no
    monitor shows that point; then held inside the cursor's monitor, 40 px in from its
    edges."""
    p = (cursor[0] + OFFSET[0], cursor[1] + OFFSET[1])
    if monitor_of(monitors, p) is not None:
        return p
    x, y, w, h = monitors[monitor_of(monitors, cursor)]
    return (max(x + INSET, min(p[0], x + w - 1 - INSET)),
            max(y + INSET, min(p[1], y + h - 1 - INSET)))


def waypoints(m):
    """The patrol's five points on monitor m: its corners 40 px in, then its centre."""
    x, y, w, h = m
    r, b = x + w - 1, y + h - 1  # the inclusive edges
    return [(x + INSET, y + INSET), (r - INSET, y + INSET), (r - INSET, b - INSET),
            (x + INSET, b - INSET), ((x + r) // 2, (y + b) // 2)]


def box_inside(m, box, margin=0):
    x, y, w, h = m
    left, top, bw, bh = box
    return (left >= x + margin and top >= y + margin and left + bw <= x + w - margin
            and top + bh <= y + h - margin)


def under(box, p):
    """Whether an orb centred at p lies under the bubble's box, as far as its glow reaches."""
    left, top, w, h = box
    return (left - HIDDEN_REACH <= p[0] < left + w + HIDDEN_REACH
            and top - HIDDEN_REACH <= p[1] < top + h + HIDDEN_REACH)


def dim_orb(img, box):
    """The centre of the orb hidden under the bubble's box: the middle of the largest patch of
    bluish pixels there (ring and glow, darkened by the box; the box and its white text are
    grey), or None."""
    left, top, w, h = box
    region = img.crop(left - 30, top - 30, w + 60, h + 60)
    rgb = region.rgb
    bluish = []
    for i in range(region.width * region.height):
        r, g, b = rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]
        if b - r >= 10 and b >= g:
            bluish.append((region.x0 + i % region.width, region.y0 + i // region.width))
    groups = [g for g in blobs(bluish) if len(g) >= 30]
    if not groups:
        return None
    biggest = max(groups, key=len)
    xs = [p[0] for p in biggest]
    ys = [p[1] for p in biggest]
    return ((min(xs) + max(xs) + 1) / 2, (min(ys) + max(ys) + 1) / 2)


def find_orb(img, box):
    """(centre, exact) of the one orb in img: by its dot where it shows, else under the
    bubble's box; (None, False) when neither finds it."""
    dots = find_dots(img)
    if len(dots) == 1:
        return dots[0], True
    if not dots and box:
        orb = dim_orb(img, box)
        if orb:
            return orb, False
    return None, False


class ScreensCase(E2ETestCase):
    """What the tests on several monitors share; the tests themselves are in ScreensTest and
    in test_screen_tours."""

    def start(self, layout, pointer):
        d = self.display(monitors=layout, compositor=True)
        d.move(*pointer)
        app = d.start_program()
        app.window()
        return d, app

    def monitors(self, d):
        return d.outputs.placed

    # Keeps the pointer alive at p until the orb rests at want, seen so in two pictures in a
    # row; returns the last picture, the orb's centre, whether its dot showed, and the box.
    def settle(self, d, p, want, patience=20.0):
        # The pointer stirs by a pixel, inward at a monitor's right edge: the server keeps it
        # on the monitors.
        step = 1 if monitor_of(self.monitors(d), (p[0] + 1, p[1])) is not None else -1
        d.hold(p[0], p[1], 1.3, step=step)
        deadline = time.monotonic() + patience
        settled = 0
        while True:
            img = d.screenshot()
            box = bubble_box(img)
            orb, exact = find_orb(img, box)
            near = orb is not None and math.dist(orb, want) < (1.0 if exact else DIM_TOLERANCE)
            settled = settled + 1 if near else 0
            if settled == 2 or time.monotonic() > deadline:
                return img, orb, exact, box
            if not near:
                d.move(p[0] + step, p[1])
                time.sleep(0.05)
                d.move(p[0], p[1])

    # The pointer rests on monitor `home` of d: the orb tours that monitor's corners and
    # centre, and in every picture of the whole tour the orb and its bubble are on it.
    # The bubble's text block is all but opaque, so near a monitor's top edge, where the
    # bubble is held down over the orb, the orb can be wholly hidden behind a passage of
    # several lines. A picture without the orb counts only when its bubble is on `home` and
    # the orb was last seen, and is next seen, under that bubble: the orb runs straight
    # between waypoints of `home`, so from one place on that rectangle to another it stays on
    # it. Fails when the tour is not done within deadline_s;
    # returns the pictures taken, those that hid the orb, and the tour's seconds.
    def check_tour(self, d, home, deadline_s):
        monitors = self.monitors(d)
        m = monitors[home]
        route = waypoints(m)
        todo = [1, 2, 3, 4, 0]  # reached in this order; the first is the start
        t0 = time.monotonic()
        deadline = t0 + deadline_s
        pictures = hidden = 0
        last = hiding = None
        while todo:
            img = d.screenshot()
            box = bubble_box(img)
            orb, exact = find_orb(img, box)
            pictures += 1
            self.assertIsNotNone(box, "no bubble in picture %d (orb %s)" % (pictures, orb))
            self.assertTrue(box_inside(m, box),
                            "bubble %s off monitor %s, orb %s" % (box, m, orb))
            if orb is None:
                self.assertTrue(last is None or under(box, last),
                                "no orb in picture %d, last seen at %s, away from the bubble "
                                "%s (%s left)" % (pictures, last, box, todo))
                hidden += 1
                hiding = box
            else:
                self.assertEqual(monitor_of(monitors, orb), home,
                                 "orb at %s off monitor %s, picture %d" % (orb, home, pictures))
                if not exact:
                    self.assertTrue(holds(m, orb), "orb at %s" % (orb,))
                self.assertTrue(hiding is None or under(hiding, orb),
                                "orb back at %s in picture %d, away from the bubble %s that "
                                "hid it" % (orb, pictures, hiding))
                hiding = None
                last = orb
                if math.dist(orb, route[todo[0]]) < REACHED:
                    todo.pop(0)
            self.assertLess(time.monotonic(), deadline,
                            "tour unfinished: waypoints %s of %s left, orb last at %s"
                            % ([route[i] for i in todo], route, last))
        self.assertGreater(pictures, 100, "too few pictures to cover a tour")
        self.assertLess(hidden, pictures / 2, "the orb was hidden in most pictures")
        return pictures, hidden, time.monotonic() - t0

    # The bubble is inside the orb's monitor, its margins kept, and beside the orb: its left
    # edge 12 px left of the orb and its bottom 70 px above it, where the monitor leaves room.
    def assert_bubble_beside(self, monitors, orb, box, tolerance=1.5):
        self.assertIsNotNone(box, "no bubble")
        home = monitor_of(monitors, orb)
        self.assertIsNotNone(home, "orb at %s is on no monitor" % (orb,))
        m = monitors[home]
        self.assertTrue(box_inside(m, box, BUBBLE_MARGIN - 1),
                        "bubble %s not inside monitor %s, orb %s" % (box, m, orb))
        x, y, w, h = m
        left, top, bw, bh = box
        placed_x = (abs(left - (orb[0] - BUBBLE_LEFT_OF_ORB)) <= tolerance
                    or abs(left + bw - (x + w - BUBBLE_MARGIN)) <= 1.5
                    or abs(left - (x + BUBBLE_MARGIN)) <= 1.5)
        placed_y = (abs(top + bh - (orb[1] - BUBBLE_ABOVE_ORB)) <= tolerance
                    or abs(top - (y + BUBBLE_MARGIN)) <= 1.5)
        self.assertTrue(placed_x and placed_y,
                        "bubble %s not beside the orb %s on %s" % (box, orb, m))
