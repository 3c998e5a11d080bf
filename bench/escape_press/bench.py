#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Which Escape presses the real program sees: for each press length, the share of presses
that end it, on a private Xvfb display (bare, or with openbox and xcompmgr), each press one
start of the program. Prints a table in Markdown; RESULTS.md keeps the last one."""
import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests"))

from harness.display import Display  # noqa: E402
from harness.images import find_dots  # noqa: E402
from harness.waiting import wait_until  # noqa: E402

XK_ESCAPE = 0xFF1B
ENDS_WITHIN_S = 1.0  # after the release: 25 polls


def one_press(d, code, hold_ms, binary):
    app = d.start_program(binary=binary, log="tevaro")
    app.window()
    # The orb painted: the event loop, and with it the watcher, runs.
    wait_until(lambda: find_dots(d.screenshot(region=(400, 300, 300, 300))), 10, 0.05, "orb")
    # A random phase against the 40 ms poll, as a reader's press has.
    time.sleep((time.monotonic_ns() % 40000) / 1e6)
    d.x.fake_key(code, True)
    time.sleep(hold_ms / 1000.0)
    d.x.fake_key(code, False)
    d.x.input_focus()  # a round trip: both are in
    try:
        wait_until(lambda: not app.running(), ENDS_WITHIN_S, 0.01, "end")
        return True
    except AssertionError:
        app.kill()
        return False


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--bin", default=os.environ.get("TEVARO_BIN"), required=False)
    ap.add_argument("--holds", default="8,15,20,25,30,35,41,50", help="ms, comma-separated")
    ap.add_argument("-n", type=int, default=10, help="presses per length")
    ap.add_argument("--desktop", choices=("bare", "openbox"), default="bare")
    args = ap.parse_args()
    if not args.bin:
        sys.exit("--bin or TEVARO_BIN: the program to press Escape at")
    holds = [float(h) for h in args.holds.split(",")]
    wm = args.desktop == "openbox"
    print("| press (ms) | seen | share | a 40 ms poll alone would see |")
    print("|---|---|---|---|")
    with Display(size=(1024, 768), wm=wm, compositor=wm, tag="escape-press") as d:
        d.move(500, 400)
        code = d.x.keycode(XK_ESCAPE)
        for hold in holds:
            seen = sum(one_press(d, code, hold, args.bin) for _ in range(args.n))
            print("| %g | %d/%d | %.0f %% | %.0f %% |" % (
                hold, seen, args.n, 100.0 * seen / args.n, min(100.0, 100.0 * hold / 40.0)),
                flush=True)


if __name__ == "__main__":
    main()
