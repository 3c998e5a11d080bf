# SPDX-License-Identifier: GPL-3.0-or-later
"""The numbers the program is built with, read from its source: a test that needs one takes
it from here instead of restating it, so that a changed constant cannot leave a test checking
the old one."""

import os
import re

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tevaro")


def source_constant(path, name):
    """The number a constexpr of the program's source (path under tevaro/) is initialised
    with, as written out there ("constexpr T NAME = 60;", inline or not)."""
    full = os.path.join(SOURCE, path)
    with open(full, encoding="utf-8") as f:
        m = re.search(r"\bconstexpr \w+ %s = (-?[0-9.]+);" % re.escape(name), f.read())
    if not m:
        raise RuntimeError("%s is not written out as a number in %s" % (name, full))
    return float(m.group(1)) if "." in m.group(1) else int(m.group(1))


def program_constant(name):
    """A setting of tevaro/settings.h ("inline constexpr T NAME = 60;")."""
    return source_constant("settings.h", name)


# px, the orb's centre right of and below the cursor
OFFSET = (program_constant("CURSOR_OFFSET_X"), program_constant("CURSOR_OFFSET_Y"))
# px, the widest text the bubble breaks its lines at
BUBBLE_MAX_W = program_constant("BUBBLE_MAX_W")
# s of rest before the orb leaves the cursor and patrols
PATROL_IDLE_S = program_constant("PATROL_IDLE_MS") / 1000.0
# s a split holds after the last fast sample
SPLIT_HOLD_S = program_constant("SPLIT_HOLD_MS") / 1000.0
# s between two lines of the manual's fallback list
MANUAL_GAP_S = program_constant("MANUAL_GAP_MS") / 1000.0
# px, the patrol's corners from a screen's edges
PATROL_INSET = source_constant("companion/companion.cpp", "inset")
# px, the bubble's left edge left of the orb's centre, its bottom edge above it, and the
# margin it keeps from its area's edges
BUBBLE_LEFT_OF_ORB = source_constant("narration/bubble.cpp", "LEFT_OF_ORB_PX")
BUBBLE_ABOVE_ORB = source_constant("narration/bubble.cpp", "ABOVE_ORB_PX")
BUBBLE_MARGIN = source_constant("narration/bubble.cpp", "EDGE_MARGIN_PX")
# px per cursor sample from which the orb splits in two and in three, and the spreads the
# copies ease to (the three orbs' spread made as settings.h's split_dist_l3_from makes it)
SPLIT_SPEED_L2 = program_constant("SPLIT_SPEED_L2")
SPLIT_SPEED_L3 = program_constant("SPLIT_SPEED_L3")
SPLIT_DIST = program_constant("SPLIT_DIST")
SPLIT_DIST_L3 = int(SPLIT_DIST * 1.8)
