# SPDX-License-Identifier: GPL-3.0-or-later
"""tevaro.exe under wine on a desktop of two monitors of different sizes, as a Windows user
with a laptop and a larger monitor has it: Xorg with the dummy driver, its outputs placed with
xrandr, which wine reports to Windows programs as their monitors; xcompmgr for translucency.

No window manager, as on Windows: wine marks a window over every monitor full screen on all
of them (_NET_WM_FULLSCREEN_MONITORS), which openbox does not know, and openbox shrinks such a
window to the one monitor under the pointer.

Environment as test_wine_program's; without it the test is skipped, and fails under CI=true.
"""

import math
import os
import unittest

from harness import screens
from harness import wine as wp
from harness.constants import PATROL_IDLE_S, program_constant
from harness.images import find_dots
from harness.waiting import wait_until

WINE = wp.WINE

# One patrol tour: five segments, each of the frames that PATROL_SPEED (a segment's fraction
# per frame) takes to reach its end; at full speed a frame comes every 1000 / FPS ms,
# truncated to whole ms as the program's frame timer has it.
TOUR_FRAMES = 5 * math.ceil(1 / program_constant("PATROL_SPEED"))
FRAME_MS = int(1000.0 / program_constant("FPS"))
TOUR_S = TOUR_FRAMES * FRAME_MS / 1000.0  # 72.8 s
# Under wine every frame uploads the whole translucent window over both monitors, and the
# frame rate falls well below full speed (18 to 23 frames a second measured here): the tour is
# allowed a fifth of full speed.
SLOWEST_RATE = 0.2
# s: wine's start (the loader, Qt's libraries, the first frame) on a loaded machine.
FIRST_FRAME_S = 120


def setUpModule():
    wp.find_tools()
    WINE["env"] = wp.make_outline_fonts_prefix()


def tearDownModule():
    wp.tear_down()


class WineScreensTest(screens.ScreensCase):

    def open_display(self, layout):
        d = self.display(monitors=layout, compositor=True)
        # After the failure picture, before the display closes: nothing of the prefix
        # outlives its X server.
        self.before_close(wp.stop_wineserver, WINE["env"])
        wp.start_session(d, WINE["env"])
        return d

    # Lines "NAME X Y W H" of wine_helper's output, as [(x, y, w, h)] for NAME.
    def helper_rects(self, d, mode, name):
        helper = d.start_program([WINE["helper"], mode], env=WINE["env"], binary=WINE["wine"],
                                 cwd=WINE["work"], log="helper-" + mode)
        self.assertEqual(helper.wait(wp.WINE_TIMEOUT_S), 0, helper.output())
        return [tuple(int(v) for v in line.split()[1:]) for line in helper.output().splitlines()
                if line.startswith(name + " ")]

    def test_patrol_tour_two_monitors(self):
        d = self.open_display(screens.TWO)
        monitors = self.monitors(d)
        bounds = (0, 0, d.width, d.height)
        # Wine takes its monitors from the server: Windows reports both, the primary first,
        # and the virtual screen over them.
        self.assertEqual(self.helper_rects(d, "monitors", "monitor"), monitors)
        self.assertEqual(self.helper_rects(d, "monitors", "virtual"), [bounds])

        # On the smaller monitor, whose top corners lie below the bounding rectangle's.
        pointer, home = (1700, 500), 1
        d.move(*pointer)
        folder = WINE["folder"]
        app = d.start_program([os.path.join(folder, "tevaro.exe")], env=WINE["env"],
                              binary=WINE["wine"], cwd=folder, log="tevaro")
        wait_until(lambda: app.running() and find_dots(d.screenshot()), FIRST_FRAME_S, 0.1,
                   "the orb painted")
        # One window over both monitors.
        self.assertEqual(self.helper_rects(d, "overlay", "window"), [bounds])
        want = screens.follow_point(monitors, pointer)
        _, orb, _, _ = self.settle(d, pointer, want, patience=30.0)
        self.assertIsNotNone(orb, "no orb beside the pointer")

        pictures, hidden, took = self.check_tour(d, home, TOUR_S / SLOWEST_RATE)
        # What a reader sees of the frame rate: the tour's frames over its time (the pointer
        # rests PATROL_IDLE_MS before it starts).
        rest_s = PATROL_IDLE_S
        print("patrol tour under wine: %.1f s (%.1f s at full speed), %.1f frames/s, %d pictures"
              ", the orb hidden under the bubble in %d"
              % (took - rest_s, TOUR_S, TOUR_FRAMES / (took - rest_s), pictures, hidden))
        self.assertTrue(app.running(), app.output())
        self.assertEqual(app.output(), "", "tevaro.exe wrote to standard output or error")


if __name__ == "__main__":
    unittest.main()
