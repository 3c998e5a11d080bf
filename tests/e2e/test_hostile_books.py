# SPDX-License-Identifier: GPL-3.0-or-later
"""Hostile books on the real program: pictures that are pipes under odd names, huge in bytes,
in pixels or in size, and books that are no files at all. With each the program keeps drawing
and following the pointer, opens a picture at most once, and ends within a second of SIGTERM."""

import ctypes
import json
import os
import shutil
import signal
import struct
import tempfile
import time
import unittest
import zlib

from harness.cases import E2ETestCase
from harness.constants import OFFSET
from harness.processes import program_path
from harness.waiting import wait_until

SIZE = (1024, 768)
PROBE_HEX = "#20a040"
PROBE = bytes((0x20, 0xA0, 0x40))
ORB_R = 14            # px around the orb's centre that the orb itself may paint
BUBBLE_FROM_ORB = 40  # px: anything painted farther than this from the orb is the bubble's
QUIT_WITHIN_S = 1.0
PEAK_RSS_MAX_KB = 1 << 20  # 1 GB: far above the program's own, far below a picture unbounded
IN_OPEN = 0x20
IN_CLOSE = 0x08 | 0x10  # IN_CLOSE_WRITE | IN_CLOSE_NOWRITE


def png(path, width, height, depth, colour, rows):
    """Writes a PNG of the given size, bit depth and colour type, its rows from rows()
    (each without the filter byte), compressed as it goes."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data)))
    z = zlib.compressobj(0 if colour == 2 else 9)
    body = bytearray()
    for row in rows():
        body += z.compress(b"\0" + row)
    body += z.flush()
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n"
                + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0))
                + chunk(b"IDAT", bytes(body)) + chunk(b"IEND", b""))


def noise_png(path):
    """About 20 MB of RGB noise, which does not compress, as a 2600 x 2600 picture."""
    png(path, 2600, 2600, 8, 2, lambda: (os.urandom(2600 * 3) for _ in range(2600)))
    return path


def huge_png(path):
    """20000 x 20000 pixels of one grey in about 50 kB: 1.6 GB once drawn."""
    row = bytes(20000 // 8)
    png(path, 20000, 20000, 1, 0, lambda: (row for _ in range(20000)))
    return path


class OpenCounter:
    """Counts the opens of files through inotify, whoever makes them. Closes are watched too:
    inotify merges an event with an identical one still unread before it, so two opens in a
    row would count once, an open and its close in between never do."""

    def __init__(self, paths):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.watches = {}
        for p in paths:
            wd = self.libc.inotify_add_watch(self.fd, os.fsencode(p), IN_OPEN | IN_CLOSE)
            if wd < 0:
                raise OSError(ctypes.get_errno(), "inotify_add_watch " + p)
            self.watches[wd] = p
        self.opens = {p: 0 for p in paths}

    def read(self):
        """The opens of each path so far."""
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return dict(self.opens)
            i = 0
            while i + 16 <= len(data):
                wd, mask, _, length = struct.unpack_from("iIII", data, i)
                if mask & IN_OPEN and wd in self.watches:
                    self.opens[self.watches[wd]] += 1
                i += 16 + length

    def close(self):
        os.close(self.fd)


# (row name, setup(dir) -> (book entry or None, special book form or None, pictures whose
#  opens are counted)). The book holds the entry; a form replaces the book file.
def pipe_named(odd):
    """A pipe under a name that, read as a URL, names another file (what follows # or ? is
    dropped, %31 is decoded), which is not there."""
    def setup(d):
        literal = os.path.join(d, odd)
        os.mkfifo(literal)
        return ('pipe <img src="%s" width="40">' % literal, None, [literal])
    return setup


def picture(make, name):
    def setup(d):
        path = make(os.path.join(d, name))
        return ('picture <img src="%s" width="40" height="40">' % path, None, [path])
    return setup


def markup(entry):
    return lambda d: (entry, None, [])


def book_form(form):
    return lambda d: (None, form, [])


ROWS = [
    ("picture_pipe_hash", pipe_named("p#1")),
    ("picture_pipe_question_mark", pipe_named("p?1")),
    ("picture_pipe_percent_31", pipe_named("p%31")),
    ("picture_20_mb", picture(noise_png, "noise.png")),
    ("picture_20000x20000", picture(huge_png, "huge.png")),
    ("tall_picture_through_the_shape",
     markup('tall<br><img src="x" width="1" height="30000000">')),
    ("wide_picture_in_a_long_passage",
     # Over 2,048 characters of markup but a few lines of text: a band across the screen
     # above the orb, whose picture is made off the frame loop; a gigabyte if not clipped.
     markup('wide<br><img src="x" width="1000000" height="1"><br>' + "<b></b>" * 300
            + "<br>".join("line %d" % i for i in range(14)))),
    ("book_is_a_pipe", book_form("pipe")),
    ("book_is_a_link_to_dev_zero", book_form("zero")),
]


def foreign(img, area):
    """Positions in area (x, y, w, h), clipped to the screen, that do not show the probe."""
    x, y, w, h = area
    x, y = max(x, 0), max(y, 0)
    w, h = min(w, img.width - x), min(h, img.height - y)
    out = []
    for yy in range(y, y + h):
        i = (yy * img.width + x) * 3
        row = img.rgb[i:i + 3 * w]
        if row == PROBE * w:
            continue
        out += [(x + k, yy) for k in range(w) if row[3 * k:3 * k + 3] != PROBE]
    return out


def peak_rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM for pid %d" % pid)


class HostileBooksTest(E2ETestCase):

    def book_dir(self, entry, form):
        tmp = tempfile.mkdtemp(prefix="tevaro-hostile-")
        self.addCleanup(shutil.rmtree, tmp, True)
        shutil.copy2(program_path(), os.path.join(tmp, "tevaro"))
        book = os.path.join(tmp, "Tevaro_text.json")
        if form == "pipe":
            os.mkfifo(book)
        elif form == "zero":
            os.symlink("/dev/zero", book)
        else:
            with open(book, "w", encoding="utf-8") as f:
                json.dump({"TEVARO_LINES": [entry]}, f)
        return tmp

    def assert_drawing_at(self, d, cursor, away_from=None):
        """Waits until the orb is drawn beside cursor (something painted within ORB_R of its
        centre) and, when away_from is given, gone from beside that earlier cursor: frames go
        on and follow the pointer. Returns the screenshot."""
        d.move(*cursor)
        orb = (cursor[0] + OFFSET[0], cursor[1] + OFFSET[1])
        box = (orb[0] - ORB_R, orb[1] - ORB_R, 2 * ORB_R, 2 * ORB_R)

        def seen():
            img = d.screenshot()
            if not foreign(img, box):
                return None
            if away_from is not None:
                old = (away_from[0] + OFFSET[0], away_from[1] + OFFSET[1])
                if foreign(img, (old[0] - ORB_R, old[1] - ORB_R, 2 * ORB_R, 2 * ORB_R)):
                    return None
            return img
        return wait_until(seen, 15, 0.05, "the orb drawn beside %s" % (cursor,))

    def test_program_keeps_drawing_and_quits(self):
        d = self.display(size=SIZE)
        d.start_probe((0, 0) + SIZE, PROBE_HEX)
        for name, setup in ROWS:
            with self.subTest(name):
                tmp = tempfile.mkdtemp(prefix="tevaro-pictures-")
                self.addCleanup(shutil.rmtree, tmp, True)
                entry, form, watched = setup(tmp)
                counter = OpenCounter(watched)
                self.addCleanup(counter.close)
                books = self.book_dir(entry, form)
                a, b = (200, 560), (700, 600)
                d.move(*a)
                app = d.start_program(binary=os.path.join(books, "tevaro"), log="tevaro-" + name)
                try:
                    self.check_row(d, app, name, a, b, counter)
                finally:
                    app.kill()  # a failed row must not draw over the next ones

    def check_row(self, d, app, name, a, b, counter):
        app.window(timeout=20)
        self.assert_drawing_at(d, a)
        # The bubble (the passage, or the fallback card for a book that is no file).
        orb = (a[0] + OFFSET[0], a[1] + OFFSET[1])
        bubble = wait_until(
            lambda: [p for p in foreign(d.screenshot(), (orb[0] - 100, 0, 600, orb[1]))
                     if abs(p[0] - orb[0]) + abs(p[1] - orb[1]) > BUBBLE_FROM_ORB],
            15, 0.05, "a bubble above the orb")
        self.assertTrue(bubble)
        # Back and forth: each move repaints the bubble where it goes.
        self.assert_drawing_at(d, b, away_from=a)
        self.assert_drawing_at(d, a, away_from=b)
        self.shot(d, name)
        opens = counter.read()
        for path, n in opens.items():
            self.assertLessEqual(n, 1, "%s opened %d times" % (path, n))
        peak = peak_rss_kb(app.pid)
        self.assertLess(peak, PEAK_RSS_MAX_KB, "peak resident memory %d kB" % peak)
        self.assertTrue(app.running(), app.output())
        t0 = time.monotonic()
        os.kill(app.pid, signal.SIGTERM)
        gone = wait_until(lambda: not app.running() and time.monotonic() - t0,
                          QUIT_WITHIN_S + 4, 0.01, "the program gone after SIGTERM")
        self.assertEqual(app.wait(timeout=1), 0, app.output())
        self.assertLess(gone, QUIT_WITHIN_S, "took %.2f s after SIGTERM" % gone)


if __name__ == "__main__":
    unittest.main()
