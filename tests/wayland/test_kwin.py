"""The companion under KWin on Wayland: clicks pass through, the orb follows KWin's cursor
over every window, flings split it, and Quit and SIGTERM end it with KWin's script gone."""

import os
import unittest

from wayland_cases import CursorEverywhere, WaylandCases, WaylandTestCase


class KWinTest(WaylandCases, CursorEverywhere, WaylandTestCase):
    KIND = "kwin"

    def require_click_through(self):
        if os.environ.get("TEVARO_LAYER_SHELL") != "ON":
            # Built without LayerShellQt for its Qt: the overlay stays on XWayland, where KWin
            # gives it every click. Said at configure time; under CI a missing tool.
            message = "built without LayerShellQt: KWin gives the XWayland overlay the clicks"
            if os.environ.get("CI") == "true":
                self.fail(message)
            self.skipTest(message)


if __name__ == "__main__":
    unittest.main()
