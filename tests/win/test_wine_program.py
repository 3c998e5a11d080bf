# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows program as a user gets it: tevaro.exe from the folder scripts/build-windows.sh
writes, run under wine in a prefix made for this test, on Xvfb with openbox and xcompmgr.

Environment: TEVARO_WINDOWS_DIR (the folder with tevaro.exe), WINE (wine binary), MINGW_CXX.
Without them the tests are skipped, and fail under CI=true.
"""

import os
import shutil
import subprocess
import time
import unittest

from harness.constants import BUBBLE_LEFT_OF_ORB, MANUAL_GAP_S, OFFSET
from harness.images import bubble_box, find_dots, same_size
from harness.processes import artifacts_dir
from harness.waiting import wait_until
from harness.wine import (QUIT_WITHIN_S, WINE, WINE_TIMEOUT_S, WineCase, find_tools,
                          make_outline_fonts_prefix, make_prefix, outline_emoji_family, reg_add,
                          start_session, stop_wineserver, tear_down, unavailable)

CLICKS_COLOR = (32, 160, 64)
EMOJI_PX = 18            # px, an emoji's cell at the bubble's 12 pt
# s: the book's error card comes back after the fallback list's other two lines (22 s each),
# and the program's first frame under wine may come late; a wait for a given bubble allows that.
CYCLE_S = 2 * MANUAL_GAP_S + 30


def is_card(box):
    """The error card's bubble: "[ERROR]" alone, one short line."""
    return box[2] < 160 and box[3] < 60


def setUpModule():
    find_tools()
    wine, helper = WINE["wine"], WINE["helper"]
    env = make_outline_fonts_prefix()
    # Qt for Windows looks for emoji in "Segoe UI Emoji" and a few other Windows fonts only,
    # never in the rest; under this name wine hands out an outline emoji font in its place.
    emoji = outline_emoji_family()
    if not emoji:
        unavailable("no outline emoji font (Debian: fonts-symbola)")
    reg_add(dict(os.environ, **env), r"HKCU\Software\Wine\Fonts\Replacements",
             "Segoe UI Emoji", "REG_SZ", emoji)
    WINE["env"] = env
    # Every font of the host, the colour-bitmap emoji font included, as a user's wine has them.
    env = make_prefix("prefix-host-fonts", {})
    WINE["host_fonts_env"] = env
    # Run without a display, so that no console window of it is left on a test's screen.
    headless = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    headless.update(env)
    log = os.path.join(artifacts_dir(), "helper-fonts.log")
    with open(log, "wb") as f:
        r = subprocess.run([wine, helper, "fonts"], env=headless, stdout=subprocess.PIPE,
                           stderr=f, timeout=WINE_TIMEOUT_S)
        subprocess.run([WINE["wineserver"], "-w"], env=headless, timeout=WINE_TIMEOUT_S)
    WINE["bitmap_fonts"] = r.stdout.decode(errors="replace").split("\n") if r.returncode == 0 else []
    WINE["bitmap_fonts"] = [f.strip() for f in WINE["bitmap_fonts"] if f.strip()]
    # What the helper said and how it ended, for the test that needs such a font.
    WINE["fonts_report"] = "wine_helper fonts: status %d, output %r, errors in %s" % (
        r.returncode, r.stdout.decode(errors="replace")[-400:], log)


def tearDownModule():
    tear_down()


class WineProgramTest(WineCase):

    def open_display(self, env=None):
        d = self.display(wm=True, compositor=True)
        # After the failure picture, before the display closes: nothing of the prefix
        # outlives its X server.
        self.before_close(stop_wineserver, env or WINE["env"])
        start_session(d, env or WINE["env"])
        return d

    # wait_orb False returns at once: the first entry shows for only 0.9 s, and finding the
    # orb on the whole screen takes a while.
    def start_tevaro(self, d, folder=None, log="tevaro", env=None, wait_orb=True):
        folder = folder or WINE["folder"]
        app = d.start_program([os.path.join(folder, "tevaro.exe")], env=env or WINE["env"],
                              binary=WINE["wine"], cwd=folder, log=log)
        if wait_orb:
            wait_until(lambda: self.running_and(app, lambda: find_dots(d.screenshot())), 60,
                       0.1, "the orb painted")
        return app

    def running_and(self, app, fn):
        self.assertTrue(app.running(), "tevaro.exe ended (status %s):\n%s"
                        % (app.proc.returncode, app.output()))
        return fn()

    def assert_silent(self, app):
        self.assertEqual(app.output(), "", "tevaro.exe wrote to standard output or error")

    def helper(self, d, *args, log="helper"):
        return d.start_program([WINE["helper"]] + list(args), env=WINE["env"],
                               binary=WINE["wine"], cwd=WINE["work"], log=log)

    def test_follows_the_pointer_and_reads_the_book(self):
        d = self.open_display()
        d.move(960, 540)
        app = self.start_tevaro(d, wait_orb=False)
        # The book's second entry: one line, an emoji and Korean; it shows from 0.9 s on for
        # 22 s. (The first, shown before it, may not reach the screen: under wine the first
        # frame also loads the fallback fonts, which can take longer than 0.9 s.)
        one_line = self.steady_bubble(d, app, lambda b: b[3] < 60, 60, "the one-line entry")
        t_second = time.monotonic()
        img = self.shot(d, "second-entry")
        self.assert_text(img, one_line)

        rows = [
            ("centre", (700, 600)),
            ("left", (150, 420)),
            ("lower_right", (1500, 900)),
        ]
        for name, p in rows:
            with self.subTest(name):
                dot, box, img = self.dot_at(d, p, "orb-" + name)
                self.assertAlmostEqual(dot[0], p[0] + OFFSET[0], delta=1.5, msg="dot %s" % (dot,))
                self.assertAlmostEqual(dot[1], p[1] + OFFSET[1], delta=1.5, msg="dot %s" % (dot,))
                # The bubble rides along, book text and all; looked for clear of the gear
                # ring, whose dark dashes can flash around the orb.
                self.assertIsNotNone(box, "no bubble by the orb")
                self.assertAlmostEqual(box[0], dot[0] - BUBBLE_LEFT_OF_ORB, delta=1.5)
                self.assert_text(img, box)

        with self.subTest("NonRudeHWND"):
            helper = self.helper(d, "overlay")
            self.assertEqual(helper.wait(60), 0, helper.output())
            props = dict(line.split(" ", 1) for line in helper.output().splitlines())
            self.assertEqual(props.get("NonRudeHWND"), "1", helper.output())
            self.assertEqual(props.get("window"), "0 0 %d %d" % (d.width, d.height))
            # Over everything, and mouse input goes through it.
            self.assertEqual(props.get("topmost"), "1", helper.output())
            self.assertEqual(props.get("transparent"), "1", helper.output())

        # The third entry, of several lines, follows 22 s after the second.
        wait = 22.0 - (time.monotonic() - t_second) + 1.5
        d.hold(700, 600, max(0.0, wait))
        img = self.shot(d, "third-entry")
        dot = find_dots(img)
        self.assertEqual(len(dot), 1, "dots %s" % (dot,))
        box = bubble_box(img, region=(int(dot[0][0]) - 40, 0, 520, int(dot[0][1]) - 45))
        self.assertIsNotNone(box, "no bubble by the orb")
        self.assertGreater(box[3], 3 * one_line[3], "third %s, second %s" % (box, one_line))
        self.assert_text(img, box, emoji=False)

        self.assertTrue(app.running(), app.output())
        self.assert_silent(app)

    def assert_text(self, img, box, emoji=True):
        """White text inside the box; with emoji, the entry's first character, an emoji, drawn
        as a glyph: an empty box in its place has nearly all its pixels on its rim."""
        left, top, w, h = box
        # Clear of the box's light pen and its rounded corners (radius 14 px).
        inner = (left + 6, top + 6, w - 12, h - 12)
        white = img.where((200, 200, 200), region=inner)
        self.assertGreater(len(white), 150, "no text in the bubble %s" % (box,))
        if not emoji:
            return
        x0 = min(p[0] for p in white)
        y0 = min(p[1] for p in white)
        first = [p for p in white if p[0] < x0 + EMOJI_PX and p[1] < y0 + EMOJI_PX]
        xs = [p[0] for p in first]
        ys = [p[1] for p in first]
        rim = [p for p in first if p[0] in (min(xs), max(xs)) or p[1] in (min(ys), max(ys))]
        self.assertGreater(len(first), 60, "no emoji glyph at the start: %d px" % len(first))
        self.assertLess(len(rim), 0.5 * len(first), "an empty box in the emoji's place")

    # Polls the bubble above the orb's start (the pointer at (960, 540)) until want(box) is
    # true of a box seen the same in two pictures in a row: one caught while the compositor
    # is midway through an update can show half a bubble. The pointer keeps stirring by a
    # pixel, so that the orb does not start its patrol and take the bubble away.
    # The region ends above the orb, clear of its gear ring's dark dashes, and a box must lie
    # inside it: the window can show black all over before its first frame is drawn.
    def steady_bubble(self, d, app, want, timeout, message):
        rx, ry, rw, rh = region = (960 + OFFSET[0] - 60, 540 + OFFSET[1] - 360, 620, 315)
        seen = []

        def inside(b):
            return b[0] > rx and b[1] > ry and b[0] + b[2] < rx + rw and b[1] + b[3] < ry + rh
        last_move = [0.0, 0]

        def poll():
            if time.monotonic() - last_move[0] > 0.3:
                last_move[1] ^= 1
                d.move(960 + last_move[1], 540)
                last_move[0] = time.monotonic()
            box = self.running_and(app, lambda: bubble_box(d.screenshot(region=region)))
            seen.append(box)
            steady = len(seen) > 1 and box and same_size(box, seen[-2]) and inside(box)
            return box if steady and want(box) else None
        return wait_until(poll, timeout, 0.02, message)

    # The first steady bubble for which want(box) holds, seen again in a whole picture.
    # Returns its box and that picture.
    def next_bubble(self, d, app, want, name, timeout):
        second = self.steady_bubble(d, app, want, timeout, "the bubble after the card")
        # The whole picture, for the text; taken again while it caught a frame half uploaded.
        around = (second[0] - 10, second[1] - 10, second[2] + 20, second[3] + 20)
        for attempt in range(5):
            if attempt:
                d.move(960 + attempt % 2, 540)  # stirred, so that no patrol starts
                time.sleep(0.1)
            img = d.screenshot()
            box = bubble_box(img, region=around)
            if same_size(box, second):
                break
        img.save_png(os.path.join(artifacts_dir(), self.artifact(name + "-second.png")))
        self.assertTrue(same_size(box, second), "%s, then %s" % (second, box))
        return second, img

    def test_host_fonts_with_colour_emoji_font(self):
        # Wine offers the host's colour-bitmap emoji font as one without outline metrics,
        # which Qt's GDI font engine used to read from an uninitialised buffer on the first
        # emoji; the program must lay out and show the book all the same.
        env = WINE["host_fonts_env"]
        d = self.open_display(env)
        if not WINE["bitmap_fonts"]:
            # Without such a font this test shows nothing the others do not.
            _unavailable("wine offers no font with a character map but no outlines "
                         "(Debian: fonts-noto-color-emoji); " + WINE["fonts_report"])
        d.move(960, 540)
        app = self.start_tevaro(d, env=env, wait_orb=False)
        # The first entry is laid out on the first frame, the second at 0.9 s; both begin
        # with an emoji. Wine draws nothing of colour-bitmap glyphs: they show as boxes here.
        box = self.steady_bubble(d, app, lambda b: True, 60, "a bubble")
        img = self.shot(d, "host-fonts-bubble")
        self.assert_text(img, box, emoji=False)
        d.hold(700, 600, 1.0)
        self.assertTrue(app.running(), app.output())
        self.assert_silent(app)

    def test_error_card_without_book(self):
        lonely = os.path.join(WINE["work"], "nobook")
        shutil.rmtree(lonely, ignore_errors=True)
        shutil.copytree(WINE["folder"], lonely)
        os.remove(os.path.join(lonely, "Tevaro_text.json"))
        d = self.open_display()
        d.move(960, 540)
        app = self.start_tevaro(d, lonely, log="tevaro-nobook", wait_orb=False)
        # Each bubble is told by what it shows, not by when it came: "[ERROR]" alone is one
        # short line, the two lines of the fallback list after it are wider. The card shows
        # from the first frame for 0.9 s, and again after the other two, 44 s later: under
        # wine the first frame can reach the screen after the card has gone.
        card = self.steady_bubble(d, app, is_card, CYCLE_S, "the error card")
        self.shot(d, "error-first")
        later, img = self.next_bubble(d, app, lambda b: not is_card(b), "error", CYCLE_S)
        self.assertLess(card[2], 160, "card %s" % (card,))
        self.assertLess(card[3], 60, "card %s" % (card,))
        self.assertGreater(later[2], card[2] + 40, "card %s, later %s" % (card, later))
        self.assertLess(later[3], 60, "one line: card %s, later %s" % (card, later))
        self.assert_text(img, later, emoji=False)
        self.assert_silent(app)

    def test_click_goes_through_and_escape_ends_it(self):
        d = self.open_display()
        clicks = os.path.join(WINE["work"], "clicks.log")
        if os.path.exists(clicks):
            os.remove(clicks)
        geometry = (300, 250, 700, 500)
        program = self.helper(d, "clicks", clicks, *[str(v) for v in geometry], log="clicks")
        def lines():
            if not os.path.exists(clicks):
                return []
            with open(clicks) as f:
                return f.read().splitlines()
        wait_until(lambda: any(l.startswith("shown ") for l in lines()), 60, 0.1,
                   "the clicks window shown")
        d.move(960, 540)
        app = self.start_tevaro(d)

        point = (500, 420)
        dot, _, img = self.dot_at(d, point, "over-clicks-window")
        # The orb was found on the window's colour, so the overlay is above it; the window
        # shows beside the orb.
        self.assertEqual(img.pixel(dot[0], dot[1] + 60), CLICKS_COLOR)
        d.xdotool("click", 1)
        wait_until(lambda: "click %d %d" % point in lines(), 5, 0.05,
                   "the click at %s in the window beneath: %s" % (point, lines()))
        wait_until(lambda: "focus 0 0" in lines(), 5, 0.05, "the clicks window focused")
        self.assertTrue(program.running())

        t0 = time.monotonic()
        d.xdotool("keydown", "Escape")
        try:
            status = app.wait(QUIT_WITHIN_S + 5)
        finally:
            d.xdotool("keyup", "Escape")
        took = time.monotonic() - t0
        self.assertEqual(status, 0)
        self.assertLess(took, QUIT_WITHIN_S, "Escape took %.2f s" % took)
        # The other program goes on.
        self.assertTrue(program.running())
        self.assert_silent(app)

    def test_second_start_ends_at_once(self):
        d = self.open_display()
        d.move(960, 540)
        first = self.start_tevaro(d, log="tevaro-first")
        second = self.start_tevaro(d, log="tevaro-second", wait_orb=False)
        # Under wine the start itself (the loader, the Qt libraries) takes a while; the bound is
        # on that, not on anything of the program's.
        self.assertEqual(second.wait(WINE_TIMEOUT_S), 0, second.output())
        self.assertTrue(first.running(), first.output())
        # The first goes on drawing, beside the pointer where it moves next.
        point = (700, 450)
        dot, _, _ = self.dot_at(d, point, "first-after-second")
        want = (point[0] + OFFSET[0], point[1] + OFFSET[1])
        self.assertLess(max(abs(dot[0] - want[0]), abs(dot[1] - want[1])), 1.5, "dot %s" % (dot,))
        self.assertTrue(first.running(), first.output())
        # (Escape after a second start is the X11 test's: wine shows GetAsyncKeyState a key
        # only while one of its windows has the focus, which the clicks test arranges.)
        self.assert_silent(second)


if __name__ == "__main__":
    unittest.main()
