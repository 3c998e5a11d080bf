#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs the long-passage benchmark on a private Xvfb display with a compositing manager and
writes RESULTS.md."""
import argparse
import datetime
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests"))

from harness.display import Display  # noqa: E402

NOTES = """
How to read it. Each passage is said straight into the bubble and stays for the hold; the
frame timer runs every 16 ms and the Escape poll every 40 ms, so those are the shortest
gaps there can be. "bubble after" is the time from the passage being said to the first frame
that shows it: until then the orb shows alone. A passage of more than 2,048 characters
(markup included) is laid out and drawn off the frame loop, and only down to the window's
bottom ("cut"); the frame loop copies its picture. Shorter ones are laid out and drawn on
the frame loop as they always were, so a tall one costs in proportion to its area, and its
first frame pays for every glyph not drawn before.

"longest gaps end at" shows where in the hold the two longest gaps fell. On a shared host
they fall at any time, with the book passage too: they are the host's scheduling, not the
passage. Before this change, as measured when the fault was reported, a passage of 1,000,000
Hangul syllables without spaces held the frame loop for over two minutes, and one of 1,000,000
Chinese characters for 2.7 s, then took
87 % of a core for as long as it showed.
"""

FRAME_GAP_GOAL_MS = 50.0
SHARE_GOAL = 2.0  # times the book passage's share of a core


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--bench", default=os.path.join(ROOT, "build-bench", "tests", "hardening",
                                                    "bench_long_passages"))
    ap.add_argument("--hold", type=float, default=4.0, help="seconds each passage shows")
    ap.add_argument("--size", default="1920x1080")
    ap.add_argument("--out", default=os.path.join(HERE, "RESULTS.md"))
    ap.add_argument("--command", default="bench/long_passages/run.sh")
    args = ap.parse_args()
    w, h = (int(v) for v in args.size.split("x"))
    with Display(size=(w, h), compositor=True, tag="long-passages") as d:
        xvfb = d.procs[0].pid
        r = subprocess.run([args.bench, str(args.hold), str(xvfb)], env=d.env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=600)
    table = r.stdout.decode()
    if r.returncode != 0 or not table.strip():
        sys.exit("the benchmark failed with status %d" % r.returncode)
    rows = [l.split("|")[1:-1] for l in table.splitlines()[2:] if l.startswith("|")]
    book = [float(c[4]) for c in rows if c[0].strip() == "book passage"]
    base = min(book)
    frame_gap = max(float(c[2]) for c in rows)
    poll_gap = max(float(c[3]) for c in rows)
    # The passages laid out the new way, cut to what can show; the others are laid out and
    # drawn as they always were, and a tall one costs in proportion to its area.
    cut = [c for c in rows if c[8].strip() == "yes"]
    share = max(float(c[4]) for c in cut)
    whole = [c for c in rows if c[8].strip() == "no" and c[0].strip() != "book passage"]
    whole_share = max(float(c[4]) for c in whole)
    head = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                          stdout=subprocess.PIPE).stdout.decode().strip()
    load = os.getloadavg()[0]
    cpu = ""
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    out = []
    out.append("# Long passages: the frame loop while they show\n")
    out.append("Measured %s on %s, %d CPUs, load %.1f at the end; commit %s; desktop %s with "
               "xcompmgr; each passage shows %.0f s while the pointer rests (the orb patrols, "
               "the bubble moving with it).\n"
               % (datetime.date.today(), cpu or "this machine", os.cpu_count(), load, head,
                  args.size, args.hold))
    out.append("Command: `%s`\n" % args.command)
    out.append(table)
    out.append("| check | measured | goal | result |\n|---|--:|--:|---|")
    out.append("| longest gap between frames, any passage | %.1f ms | <= %.0f ms | %s |"
               % (frame_gap, FRAME_GAP_GOAL_MS, "pass" if frame_gap <= FRAME_GAP_GOAL_MS else "FAIL"))
    out.append("| longest gap between Escape polls, any passage | %.1f ms | <= %.0f ms | %s |"
               % (poll_gap, FRAME_GAP_GOAL_MS, "pass" if poll_gap <= FRAME_GAP_GOAL_MS else "FAIL"))
    arrival = [[float(v) for v in c[11].split(",")] for c in rows]
    arrival_frame = max(a[0] for a in arrival)
    arrival_poll = max(a[1] for a in arrival)
    book_poll = max(float(c[3]) for c in rows if c[0].strip() == "book passage")
    out.append("| longest gap between Escape polls, book passage alone (the host's own jitter) | "
               "%.1f ms | | - |" % book_poll)
    out.append("| longest gap between frames, first 0.5 s of any passage (while it is laid out) "
               "| %.1f ms | <= %.0f ms | %s |" % (arrival_frame, FRAME_GAP_GOAL_MS,
                                                  "pass" if arrival_frame <= FRAME_GAP_GOAL_MS else "FAIL"))
    out.append("| longest gap between Escape polls, first 0.5 s of any passage | %.1f ms | <= %.0f ms "
               "| %s |" % (arrival_poll, FRAME_GAP_GOAL_MS,
                           "pass" if arrival_poll <= FRAME_GAP_GOAL_MS else "FAIL"))
    out.append("| highest share of a core, cut passages / the book passage's (%.1f %%) | %.2f | "
               "<= %.1f | %s |" % (base, share / base, SHARE_GOAL,
                                   "pass" if share <= SHARE_GOAL * base else "FAIL"))
    out.append("| highest share of a core, passages laid out whole (up to 2048 characters, drawn "
               "as before) / the book passage's | %.2f | (shown, not checked) | - |"
               % (whole_share / base))
    out.append(NOTES)
    text = "\n".join(out) + "\n"
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)
    print(text)


if __name__ == "__main__":
    main()
