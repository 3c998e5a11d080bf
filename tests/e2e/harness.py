# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end harness: the real program on a private Xvfb display, driven and looked at.

Python 3 standard library only. The API, kept small and stable for every e2e test:

    with Display(size=(1920, 1080), wm=True, compositor=True) as d:
        probe = d.start_probe((200, 150, 600, 400), "#20a040")
        app = d.start_program(["--some-arg"])
        d.move(500, 400)
        img = d.screenshot("moment")          # saved as moment.png in the artifacts dir
        r, g, b = img.pixel(534, 438)
        wait_until(lambda: probe.has_line("click"), timeout=3, message="no click")

Module level:
    spawn(argv, env, log_path=None, ...), kill_group(proc)   a process in its own group,
                              killed with this one; stopped with its group
    start_xvfb(args, log_path, number=None) -> Popen with .display, or None; makes the
                              servers' socket folder first (ensure_x_socket_dir) and takes
                              no server that made no socket file
    start_xorg(args, log_path, number) -> the same for Xorg (the dummy monitors' server)
    parse_monitor("WxH+X+Y") -> (x, y, w, h)
    client_env(display, runtime_dir)   environment for a client of that display
    artifacts_dir()           directory for screenshots and logs (env TEVARO_E2E_ARTIFACTS,
                              set by CTest; else tevaro-e2e-artifacts in the temp dir)
    program_path(), probe_path()   env TEVARO_BIN and PROBE_BIN
    wait_until(fn, timeout, interval, message)  polls fn until truthy; returns its value or
                              raises WaitTimeout (an AssertionError) naming the last value
                              and, for every open session, its pictures, processes and logs
                              (describe_sessions)
    find_dots(img, scale=1), DOT_*   the orb's centre dots in a picture, with their ring
                              checked; scale: the program's QT_SCALE_FACTOR
    foreign_pixels(img, area, colour)   positions in area whose colour is not colour
    E2ETestCase               unittest base: names artifacts after the test, saves a
                              screenshot of every open display when a test fails

Display (context manager; close() kills everything it started, by process group):
    .name (":N"), .env (environment for clients), .x (XConnection), .width, .height
    Display(monitors=["1280x1024+0+0", "1024x768+1280+256"], ...): a desktop of several
    monitors instead (Xorg with the dummy video driver, its own config in a temp folder; the
    first monitor is the primary); both toolkits see each monitor as a screen.
    set_monitors(layout, outputs=None): places the monitors anew with xrandr (adds, removes,
    moves, resizes), on the dummy outputs of those numbers (default the first ones), waits
    until the server reports them and the root window has their bounding size
    monitors() -> [(x, y, w, h)] as the server reports them; monitor_at(x, y) -> index or None
    start_program(args=(), env=None, binary=None, cwd=None) -> Program
    sanitizer_reports() -> report lines in the started programs' logs (E2ETestCase fails on any)
    start_probe(geometry, color, title="tevaro-probe", raise_after_ms=None) -> Probe
    move(x, y), hold(x, y, seconds, step=1), click(x, y, button=1), key(name), xdotool(*args),
    pointer(), rest_orb(p, offset, scale=1): holds the pointer at p until the orb is beside it
    screenshot(name=None, region=None) -> Image
    windows_of(pid) -> [window ids, mapped ones first, largest first]
    geometries_of(pid) -> [(x, y, w, h) of those windows]
    geometry(window) -> (x, y, w, h) in root coordinates
    focused_window() -> window id

Program: .proc (Popen), .pid, .log_path, .output(), .wait(timeout) -> exit status,
    .running(), .window(timeout) -> the largest mapped window of the process
Probe (a Program): .lines(), .has_line(prefix), .wait_line(prefix, timeout) -> line,
    .geometry -> (x, y, w, h) of its client area as it printed it once shown

Image: .x0, .y0 (root position of its top-left), .width, .height, .rgb (packed bytes),
    .pixel(x, y) in root coordinates, .where(lo, hi, region=None) -> [(x, y)],
    .crop(x, y, w, h), .save_png(path)
"""

import ctypes
import math
import os
import random
import re
import shlex
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

__all__ = [
    "artifacts_dir", "program_path", "probe_path", "wait_until", "WaitTimeout",
    "XConnection", "XError", "Image", "Display", "Program", "Probe", "find_dots",
    "foreign_pixels", "blobs", "is_ring_blue", "E2ETestCase", "DOT_MIN", "spawn", "kill_group",
    "start_xvfb", "client_env", "ensure_x_socket_dir", "describe_sessions", "start_xorg",
    "parse_monitor", "program_constant",
]

# ---------------------------------------------------------------------------------------
# Paths and waiting


def artifacts_dir():
    """Directory for screenshots and logs; created on first use."""
    # Not the working directory: tests run from the source tree.
    path = (os.environ.get("TEVARO_E2E_ARTIFACTS")
            or os.path.join(tempfile.gettempdir(), "tevaro-e2e-artifacts"))
    os.makedirs(path, exist_ok=True)
    return path


def program_path():
    """The program under test, from env TEVARO_BIN (set by CTest)."""
    path = os.environ.get("TEVARO_BIN")
    if not path:
        raise RuntimeError("TEVARO_BIN is not set: point it at the built tevaro binary")
    return path


SETTINGS_H = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tevaro",
                          "settings.h")


def program_constant(name):
    """A number the program is built with, as tevaro/settings.h writes it out ("inline
    constexpr T NAME = 60;"): a test that needs one reads it there instead of restating it."""
    with open(SETTINGS_H, encoding="utf-8") as f:
        m = re.search(r"inline constexpr \w+ %s = ([0-9.]+);" % re.escape(name), f.read())
    if not m:
        raise RuntimeError("%s is not written out as a number in %s" % (name, SETTINGS_H))
    return float(m.group(1)) if "." in m.group(1) else int(m.group(1))


def probe_path():
    """The probe window program, from env PROBE_BIN (set by CTest)."""
    path = os.environ.get("PROBE_BIN")
    if not path:
        raise RuntimeError("PROBE_BIN is not set: point it at the built probe_window binary")
    return path


class WaitTimeout(AssertionError):
    """A polled condition did not come true in time; a test failure, not an error."""


# Every Session not yet closed, oldest first: a timed-out wait describes them all.
_open_sessions = []


def wait_until(condition, timeout=5.0, interval=0.02, message="condition"):
    """Calls condition() every interval seconds until it returns a truthy value, which is
    returned. Raises WaitTimeout after timeout seconds; exceptions from condition propagate.
    The failure names the last value seen and, for every session still open, its last
    picture (saved), its processes' exit status and their logs, so that one failed run is
    enough to find the cause."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise WaitTimeout("timed out after %.1f s waiting for: %s\nlast seen: %s%s"
                              % (timeout, message, _short(repr(value)), describe_sessions()))
        time.sleep(interval)


def _short(text, limit=300):
    return text if len(text) <= limit else text[:limit] + "..."


def describe_sessions():
    """What every open session shows and runs, one block each; empty without any."""
    out = []
    for s in list(_open_sessions):
        try:
            out.append(s.describe())
        except Exception as e:  # a description is a courtesy; the failure is reported anyway
            out.append("%s: no description (%s)" % (getattr(s, "tag", "?"), e))
    return "".join("\n" + block for block in out)


def _log_tail(path, lines=6):
    try:
        with open(path, "rb") as f:
            f.seek(0, os.SEEK_END)
            f.seek(max(0, f.tell() - 4096))
            text = f.read().decode(errors="replace")
    except OSError:
        return []
    return text.splitlines()[-lines:]


# ---------------------------------------------------------------------------------------
# A minimal X11 protocol client: just the requests the tests read the screen with.


class XError(Exception):
    """An error packet from the X server."""

    def __init__(self, code, request):
        super().__init__("X error %d on request %d" % (code, request))
        self.code = code
        self.request = request


def _pad(n):
    return (4 - n % 4) % 4


X_SOCKET_DIR = "/tmp/.X11-unix"


def x_socket_path(number):
    return "%s/X%d" % (X_SOCKET_DIR, number)


def _x_socket(number, timeout):
    # The way Xlib and xcb reach a local server on Linux: the abstract socket first, then
    # the file; so the harness reaches every server the program and xdotool reach.
    error = None
    for address in ("\0" + x_socket_path(number), x_socket_path(number)):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.settimeout(timeout)
        try:
            sock.connect(address)
            return sock
        except OSError as e:
            sock.close()
            error = e
    raise error


class XConnection:
    """One connection to display number n over its local socket, without authentication
    (the harness starts its servers without any). Not thread-safe.

    Our own client rather than python3-xlib or python3-xcffib: the tests make a dozen kinds
    of request, the harness runs under whichever Python 3 CMake found (not always Debian's,
    which alone sees those packages), and neither is faster at the request made most, a
    picture of the screen many times a second. Measured on a 1920x1080 display: this client
    about 9 ms for the raw reply, python3-xlib 19 to 35 ms, python3-xcffib 245 ms."""

    def __init__(self, number, timeout=5.0):
        self.sock = _x_socket(number, timeout)
        self.sock.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
        head = self._recv(8)
        status, _, _, _, extra = struct.unpack("<BBHHH", head)
        data = self._recv(extra * 4)
        if status != 1:
            raise RuntimeError("X connection refused: %r" % data)
        (_, self.resource_base, _, _, vendor_len, _, n_screens, n_formats, self.byte_order,
         _, _, _, _, _) = struct.unpack("<IIIIHHBBBBBBBBxxxx", data[:32])
        self._last_id = 0
        off = 32 + vendor_len + _pad(vendor_len)
        self.formats = {}
        for _ in range(n_formats):
            depth, bpp, _ = struct.unpack("<BBB5x", data[off:off + 8])
            self.formats[depth] = bpp
            off += 8
        (self.root, _, _, _, _, self.width, self.height, _, _, _, _, self.root_visual, _, _,
         self.depth, _) = struct.unpack("<IIIIIHHHHHHIBBBB", data[off:off + 40])
        self.seq = 0
        self._atoms = {}

    def close(self):
        self.sock.close()

    def _recv(self, n):
        # Into one buffer: a full-screen picture is 8 MB, which piecewise joining copies over
        # and over.
        buf = bytearray(n)
        view = memoryview(buf)
        got = 0
        while got < n:
            k = self.sock.recv_into(view[got:], n - got)
            if not k:
                raise ConnectionError("X server closed the connection")
            got += k
        return bytes(buf)

    def _request(self, opcode, data1, body, reply=True):
        length = 1 + (len(body) + 3) // 4
        packet = struct.pack("<BBH", opcode, data1, length) + body + b"\0" * _pad(len(body))
        self.sock.sendall(packet)
        self.seq = (self.seq + 1) & 0xFFFF
        if not reply:
            return None
        while True:
            head = self._recv(32)
            kind = head[0]
            if kind == 0:
                raise XError(head[1], head[10])
            if kind == 1:
                extra = struct.unpack("<I", head[4:8])[0]
                seq = struct.unpack("<H", head[2:4])[0]
                rest = self._recv(extra * 4) if extra else b""
                if seq == self.seq:
                    return head + rest
            # Events are never selected; anything else is skipped.

    def atom(self, name, only_if_exists=False):
        """The atom for name; 0 when only_if_exists and it does not exist."""
        if name in self._atoms:
            return self._atoms[name]
        raw = name.encode()
        r = self._request(16, 1 if only_if_exists else 0, struct.pack("<Hxx", len(raw)) + raw)
        atom = struct.unpack("<I", r[8:12])[0]
        if atom:
            self._atoms[name] = atom
        return atom

    def selection_owner(self, name):
        """The window owning selection name, 0 for none."""
        atom = self.atom(name)
        r = self._request(23, 0, struct.pack("<I", atom))
        return struct.unpack("<I", r[8:12])[0]

    def get_image(self, x, y, w, h, drawable=None):
        """The pixels of a rectangle of drawable (the root by default) as an Image."""
        drawable = drawable or self.root
        r = self._request(73, 2, struct.pack("<IhhHHI", drawable, x, y, w, h, 0xFFFFFFFF))
        depth = r[1]
        bpp = self.formats.get(depth)
        if bpp != 32 or self.byte_order != 0:
            raise RuntimeError("unsupported pixel format: depth %d, %s bits, order %d"
                               % (depth, bpp, self.byte_order))
        data = r[32:32 + w * h * 4]
        n = w * h
        rgb = bytearray(n * 3)
        rgb[0::3] = data[2::4]
        rgb[1::3] = data[1::4]
        rgb[2::3] = data[0::4]
        return Image(x, y, w, h, bytes(rgb))

    def refresh_root_size(self):
        """Reads the root window's size again (RandR changes it); returns (w, h)."""
        r = self._request(14, 0, struct.pack("<I", self.root))
        self.width, self.height = struct.unpack("<HH", r[16:20])
        return self.width, self.height

    def query_pointer(self):
        """The pointer's (x, y) on the root."""
        r = self._request(38, 0, struct.pack("<I", self.root))
        return struct.unpack("<hh", r[16:20])

    def input_focus(self):
        """The focus window id (0 none, 1 PointerRoot)."""
        r = self._request(43, 0, b"")
        return struct.unpack("<I", r[8:12])[0]

    def set_full_screen(self, window, on):
        """Asks the window manager, as a pager would, to add or remove window's full-screen
        state: a _NET_WM_STATE client message sent to the root."""
        remove, add, client_message = 0, 1, 33
        substructure = 0x180000  # SubstructureRedirect | SubstructureNotify
        body = struct.pack("<BBHII", client_message, 32, 0, window, self.atom("_NET_WM_STATE"))
        body += struct.pack("<5I", add if on else remove,
                            self.atom("_NET_WM_STATE_FULLSCREEN"), 0, 1, 0)
        # SendEvent(propagate no, destination root, masks, event)
        self._request(25, 0, struct.pack("<II", self.root, substructure) + body, reply=False)
        self.input_focus()  # a round trip: the request has reached the server

    def children(self, window=None):
        """Child windows of window (the root by default), bottom to top."""
        r = self._request(15, 0, struct.pack("<I", window or self.root))
        n = struct.unpack("<H", r[16:18])[0]
        return list(struct.unpack("<%dI" % n, r[32:32 + 4 * n]))

    def attributes(self, window):
        """(mapped, override_redirect) of window; map state viewable counts as mapped."""
        r = self._request(3, 0, struct.pack("<I", window))
        map_state = r[26]
        override = r[27]
        return map_state == 2, bool(override)

    def geometry(self, window):
        """(x, y, w, h) of window's inside in root coordinates."""
        r = self._request(14, 0, struct.pack("<I", window))
        w, h = struct.unpack("<HH", r[16:20])
        t = self._request(40, 0, struct.pack("<IIhh", window, self.root, 0, 0))
        x, y = struct.unpack("<hh", t[12:16])
        return x, y, w, h

    def property(self, window, name, long_length=1024):
        """(type atom, format, raw bytes) of a window property, or None when absent."""
        atom = self.atom(name, only_if_exists=True)
        if not atom:
            return None
        r = self._request(20, 0, struct.pack("<IIIII", window, atom, 0, 0, long_length))
        fmt = r[1]
        ptype, _, n_items = struct.unpack("<III", r[8:20])
        if ptype == 0:
            return None
        size = n_items * (fmt // 8)
        return ptype, fmt, r[32:32 + size]

    def cardinal(self, window, name):
        """First 32-bit value of a property, or None."""
        p = self.property(window, name)
        if not p or p[1] != 32 or len(p[2]) < 4:
            return None
        return struct.unpack("<I", p[2][:4])[0]

    def top_levels(self):
        """Every top-level client window: the root's children and, under a window manager,
        the windows inside their frames, bottom to top."""
        out = []
        for w in self.children():
            out.append(w)
            try:
                out.extend(self.children(w))
            except XError:
                pass
        return out

    def parent(self, window):
        """The parent of window; 0 for the root."""
        r = self._request(15, 0, struct.pack("<I", window))  # QueryTree
        return struct.unpack("<I", r[12:16])[0]

    def top_level_of(self, window):
        """The root's child that holds window: under a window manager, the window's frame."""
        while True:
            up = self.parent(window)
            if up in (0, self.root):
                return window
            window = up

    def create_window(self, x, y, w, h):
        """A plain InputOutput window on the root, left unmapped; returns its id."""
        self._last_id += 1
        wid = self.resource_base | self._last_id
        # CreateWindow: depth, visual and attributes all from the parent.
        body = struct.pack("<IIhhHHHHII", wid, self.root, x, y, w, h, 0, 1, 0, 0)
        self._request(1, 0, body, reply=False)
        return wid

    def map_window(self, window):
        self._request(8, 0, struct.pack("<I", window), reply=False)

    def destroy_window(self, window):
        self._request(4, 0, struct.pack("<I", window), reply=False)

    def extension_opcode(self, name):
        """The major opcode of extension name, or 0 where the server lacks it."""
        raw = name.encode()
        r = self._request(98, 0, struct.pack("<Hxx", len(raw)) + raw)  # QueryExtension
        present, opcode = r[8], r[9]
        return opcode if present else 0

    def keycode(self, keysym):
        """The first keycode whose symbols hold keysym, or 0."""
        first, count = 8, 248
        r = self._request(101, 0, struct.pack("<BBxx", first, count))  # GetKeyboardMapping
        per = r[1]
        n = struct.unpack("<I", r[4:8])[0]
        syms = struct.unpack("<%dI" % n, r[32:32 + 4 * n])
        return next((first + i // per for i, s in enumerate(syms) if s == keysym), 0)

    def fake_key(self, keycode, down):
        """Presses (down) or releases keycode through XTEST, as xdotool does, sent at once
        without waiting for the server: the caller times the press by when each goes out."""
        opcode = getattr(self, "_xtest", None) or self.extension_opcode("XTEST")
        if not opcode:
            raise RuntimeError("the server has no XTEST")
        self._xtest = opcode
        # FakeInput: type (KeyPress 2, KeyRelease 3), detail, time 0 (now), root None.
        body = struct.pack("<BBxxII8xhh7xB", 2 if down else 3, keycode, 0, 0, 0, 0, 0)
        self._request(opcode, 2, body, reply=False)


# ---------------------------------------------------------------------------------------
# Pictures


class Image:
    """An RGB picture of a rectangle of the screen, addressed in root coordinates."""

    def __init__(self, x0, y0, width, height, rgb):
        self.x0, self.y0, self.width, self.height, self.rgb = x0, y0, width, height, rgb

    def contains(self, x, y):
        return self.x0 <= x < self.x0 + self.width and self.y0 <= y < self.y0 + self.height

    def pixel(self, x, y):
        """(r, g, b) at root position (x, y)."""
        x, y = int(x), int(y)
        if not self.contains(x, y):
            raise IndexError("pixel (%d, %d) outside the picture" % (x, y))
        i = ((y - self.y0) * self.width + (x - self.x0)) * 3
        return tuple(self.rgb[i:i + 3])

    def where(self, lo, hi=(255, 255, 255), region=None):
        """Root positions of the pixels with lo <= (r, g, b) <= hi channel by channel, in
        region (x, y, w, h) or everywhere; in row order."""
        img = self.crop(*region) if region else self
        n = img.width * img.height
        acc = -1  # all ones: one byte per pixel, 1 where every channel so far is in range
        for c in range(3):
            table = bytes(1 if lo[c] <= v <= hi[c] else 0 for v in range(256))
            acc &= int.from_bytes(img.rgb[c::3].translate(table), "little")
        mask = acc.to_bytes(n, "little")
        out = []
        for m in re.finditer(b"\x01", mask):
            i = m.start()
            out.append((img.x0 + i % img.width, img.y0 + i // img.width))
        return out

    def crop(self, x, y, w, h):
        """The part at root rectangle (x, y, w, h), clipped to the picture."""
        x1, y1 = max(x, self.x0), max(y, self.y0)
        x2 = min(x + w, self.x0 + self.width)
        y2 = min(y + h, self.y0 + self.height)
        if x2 <= x1 or y2 <= y1:
            return Image(x1, y1, 0, 0, b"")
        rows = []
        for yy in range(y1, y2):
            i = ((yy - self.y0) * self.width + (x1 - self.x0)) * 3
            rows.append(self.rgb[i:i + (x2 - x1) * 3])
        return Image(x1, y1, x2 - x1, y2 - y1, b"".join(rows))

    def save_png(self, path):
        """Writes the picture as an 8-bit RGB PNG."""
        stride = self.width * 3
        raw = b"".join(b"\0" + self.rgb[r * stride:(r + 1) * stride] for r in range(self.height))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        png = (b"\x89PNG\r\n\x1a\n"
               + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
               + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
        with open(path, "wb") as f:
            f.write(png)
        return path


def blobs(points):
    """Groups positions into 8-connected clusters; returns lists of positions."""
    left = set(points)
    groups = []
    while left:
        seed = left.pop()
        group, stack = [seed], [seed]
        while stack:
            x, y = stack.pop()
            for dx in (-1, 0, 1):
                for dy in (-1, 0, 1):
                    q = (x + dx, y + dy)
                    if q in left:
                        left.remove(q)
                        group.append(q)
                        stack.append(q)
        groups.append(group)
    return groups


# The orb's dot is white (alpha 250) of radius 3; its ring (radius 9 to 10.6, width 2) is
# (96, 165, 250) at alpha 240, its antialiasing spread over two or three pixels at sub-pixel
# positions. White under a neighbouring orb's glow still counts as white.
DOT_MIN = (205, 225, 235)
RING_MIN_BLUE = 170
RING_MIN_BLUE_OVER_RED = 60


def is_ring_blue(rgb):
    """True for a pixel the orb's ring could have drawn, on a grey or coloured background."""
    r, _, b = rgb
    return b >= RING_MIN_BLUE and b - r >= RING_MIN_BLUE_OVER_RED


def _ray(img, cx, cy, dx, dy, ks):
    for k in ks:
        x, y = math.floor(cx + dx * k), math.floor(cy + dy * k)
        if img.contains(x, y):
            yield img.pixel(x, y)


def foreign_pixels(img, area, colour):
    """Positions in area (x, y, w, h) of img whose colour differs from colour (r, g, b)."""
    x, y, w, h = area
    want = bytes(colour) * w
    out = []
    for yy in range(y, y + h):
        i = ((yy - img.y0) * img.width + (x - img.x0)) * 3
        row = img.rgb[i:i + 3 * w]
        if row == want:
            continue
        for k in range(w):
            if row[3 * k:3 * k + 3] != want[3 * k:3 * k + 3]:
                out.append((x + k, yy))
    return out


def find_dots(img, region=None, ring_check=True, scale=1):
    """Centres (x, y) of the orbs' white dots in img, sorted by x: root coordinates as the
    program draws in, where pixel (x, y) covers [x, x + 1) x [y, y + 1).
    A dot is a filled, roughly round cluster of near-white pixels 3 to 8 px across; with
    ring_check it also needs, in all four axis directions, no white 4 to 6 px out and
    ring-blue 7 to 13 px out, so white text is not taken for dots. White-on-blue things such
    as a window manager's title bar buttons can pass: leave them out with region.
    scale: the factor the program draws at (its QT_SCALE_FACTOR); every size above and the
    distances of the ring check grow with it."""
    found = []
    axes = ((1, 0), (-1, 0), (0, 1), (0, -1))
    lo, hi = 3 * scale, 8 * scale
    for group in blobs(img.where(DOT_MIN, region=region)):
        xs = [p[0] for p in group]
        ys = [p[1] for p in group]
        w = max(xs) - min(xs) + 1
        h = max(ys) - min(ys) + 1
        if not (lo <= w <= hi and lo <= h <= hi and abs(w - h) <= 2 * scale
                and len(group) >= 10 * scale * scale and len(group) >= 0.6 * w * h):
            continue
        # Pixel (x, y) covers [x, x + 1): its centre is half a pixel further.
        cx = sum(xs) / len(xs) + 0.5
        cy = sum(ys) / len(ys) + 0.5
        if ring_check:
            white = lambda p: all(v >= m for v, m in zip(p, DOT_MIN))
            clear = [k * scale for k in (4, 5, 6)]
            ring = [k * scale for k in range(7, 14)]
            if any(any(white(p) for p in _ray(img, cx, cy, dx, dy, clear))
                   or not any(is_ring_blue(p) for p in _ray(img, cx, cy, dx, dy, ring))
                   for dx, dy in axes):
                continue
        found.append((cx, cy))
    found.sort()
    return found


# ---------------------------------------------------------------------------------------
# Processes


try:
    _prctl = ctypes.CDLL(None, use_errno=True).prctl
except (OSError, AttributeError):
    _prctl = None
_SIGKILL = int(signal.SIGKILL)


def _die_with_parent():
    # A killed test (CTest's timeout) must not leave servers or programs behind. Runs in the
    # child between fork and exec: only the call looked up beforehand, nothing to import.
    if _prctl is not None:
        _prctl(1, _SIGKILL)  # PR_SET_PDEATHSIG


def spawn(argv, env, log_path=None, cwd=None, pipe_stdout=False, pass_fds=()):
    """Starts argv in a process group of its own, output to log_path; the Popen keeps its
    .log_path, for a failure's description."""
    if log_path:
        open(log_path, "wb").close()
    # Appending, so that lines others add to the log (a probe's stdout) are not overwritten.
    log = open(log_path, "ab") if log_path else subprocess.DEVNULL
    try:
        proc = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE if pipe_stdout else log,
                                stderr=log if pipe_stdout else subprocess.STDOUT,
                                start_new_session=True, preexec_fn=_die_with_parent,
                                pass_fds=pass_fds)
    finally:
        if log_path:
            log.close()
    proc.log_path = log_path
    return proc


def kill_group(proc, grace=2.0):
    if proc is None or proc.poll() is not None:
        return
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5.0)):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            return
        try:
            proc.wait(timeout=wait)
            return
        except subprocess.TimeoutExpired:
            continue


def ensure_x_socket_dir():
    """Makes the X servers' socket folder, world-writable and sticky, unless it exists.

    On a machine that has never run an X server, servers started at the same moment race to
    make it; a loser logs "Cannot create /tmp/.X11-unix", makes no socket file, listens on
    the abstract socket only, and still reports itself ready. Made before any server starts,
    it is never raced for."""
    old = os.umask(0)
    try:
        os.mkdir(X_SOCKET_DIR, 0o1777)
    except FileExistsError:
        pass
    finally:
        os.umask(old)


def start_xvfb(args, log_path, number=None, timeout=15.0):
    """Starts Xvfb with args on display `number`, or on one it picks itself when None, and
    waits until it accepts clients on its socket file as well as on the abstract socket.
    Returns its Popen with .display (":N") and .number set, or None."""
    # A server that could not make its socket file still reports ready; clients that look
    # for the file (and other tools) would not find it. It is never taken as ready.
    return _start_server(["Xvfb"] + list(args), log_path, number, timeout)


def _start_server(argv, log_path, number, timeout):
    # The server writes its display number to the pipe once it accepts clients.
    ensure_x_socket_dir()
    rfd, wfd = os.pipe()
    argv = argv[:1] + ([":%d" % number] if number is not None else []) + list(argv[1:])
    proc = spawn(argv + ["-displayfd", str(wfd)], dict(os.environ), log_path, pass_fds=(wfd,))
    os.close(wfd)
    got = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and proc.poll() is None and b"\n" not in got:
        ready, _, _ = select.select([rfd], [], [], 0.1)
        if ready:
            chunk = os.read(rfd, 64)
            if not chunk:
                break
            got += chunk
    os.close(rfd)
    if b"\n" not in got or proc.poll() is not None:
        kill_group(proc)
        return None
    proc.number = int(got.strip())
    proc.display = ":%d" % proc.number
    if not os.path.exists(x_socket_path(proc.number)):
        with open(log_path, "ab") as f:
            f.write(b"harness: no socket file %s; server not taken\n"
                    % x_socket_path(proc.number).encode())
        kill_group(proc)
        return None
    return proc


# The server binary itself: Debian's Xorg command is a wrapper that gives it root's rights
# and a console, which a test server needs neither of.
XORG_BINARIES = ("/usr/lib/xorg/Xorg", "/usr/libexec/Xorg")

# Xorg with the dummy video driver: 16 outputs (DUMMY0 to DUMMY15) that xrandr places
# anywhere on a framebuffer of up to 8192 x 4096 px; no input devices but the server's own
# core pointer and keyboard, which XTEST (xdotool) drives.
XORG_DUMMY_CONFIG = """\
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "AllowEmptyInput" "true"
  Option "DontVTSwitch" "true"
  Option "PciForceNone" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 262144
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 8192 4096
  EndSubSection
EndSection
"""


def xorg_binary():
    for path in XORG_BINARIES:
        if os.access(path, os.X_OK):
            return path
    return None


def start_xorg(args, log_path, number, folder, timeout=20.0):
    """Starts Xorg with the dummy video driver on display `number`, with a config file, an
    empty config folder and its own log in `folder` (made if missing), and waits as start_xvfb
    does. Returns its Popen with .display and .number, or None; never needs root's rights."""
    binary = xorg_binary()
    if binary is None:
        raise RuntimeError("Xorg is missing: scripts/install-deps.sh --test installs it "
                           "(xserver-xorg-core, xserver-xorg-video-dummy)")
    os.makedirs(folder, exist_ok=True)
    config = os.path.join(folder, "xorg.conf")
    with open(config, "w") as f:
        f.write(XORG_DUMMY_CONFIG)
    os.makedirs(os.path.join(folder, "conf.d"), exist_ok=True)
    argv = [binary, "-config", config, "-configdir", os.path.join(folder, "conf.d"),
            "-logfile", os.path.join(folder, "Xorg.log"), "-novtswitch", "-sharevts",
            "-nolisten", "tcp", "-noreset", "-dpi", "96"] + list(args)
    proc = _start_server(argv, log_path, number, timeout)
    if proc is None:
        # Its own log says why; kept beside the harness's.
        try:
            shutil.copy(os.path.join(folder, "Xorg.log"), log_path + ".Xorg.log")
        except OSError:
            pass
        return None
    return proc


def parse_monitor(geometry):
    """(x, y, w, h) of a monitor written as xrandr writes it, "WxH+X+Y"."""
    m = re.fullmatch(r"(\d+)x(\d+)([+-]\d+)([+-]\d+)", geometry)
    if not m:
        raise ValueError("not a monitor: %r" % geometry)
    w, h, x, y = (int(v) for v in m.groups())
    return x, y, w, h


def client_env(display, runtime_dir):
    """This process's environment for a client of display, without the settings that would
    send it elsewhere (Wayland, another platform) or scale what it draws."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY",
                        "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS")}
    env.update(DISPLAY=display, XDG_RUNTIME_DIR=runtime_dir)
    return env


class Program:
    """A process started on a Display, in its own process group, output logged."""

    def __init__(self, display, proc, log_path):
        self.display = display
        self.proc = proc
        self.pid = proc.pid
        self.log_path = log_path

    def running(self):
        return self.proc.poll() is None

    def wait(self, timeout=5.0):
        """Exit status once the process ended; raises subprocess.TimeoutExpired."""
        return self.proc.wait(timeout=timeout)

    def output(self):
        """Everything the process wrote so far to its log."""
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    def window(self, timeout=10.0):
        """The largest mapped top-level window of this process, once there is one."""
        def find():
            if not self.running():
                raise AssertionError("process %d ended with status %s:\n%s"
                                     % (self.pid, self.proc.returncode, self.output()))
            ws = self.display.windows_of(self.pid)
            return ws[0] if ws else None
        return wait_until(find, timeout, 0.05, "a mapped window of pid %d" % self.pid)

    def kill(self):
        kill_group(self.proc)


class Probe(Program):
    """The probe window; its stdout lines are collected as they come."""

    def __init__(self, display, proc, log_path):
        super().__init__(display, proc, log_path)
        self._lines = []
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        # Each line goes to the log too, beside the probe's stderr, so that a failure's
        # report (which shows the end of each log) shows what the probe saw last.
        log = open(self.log_path, "ab") if self.log_path else None
        try:
            with self.proc.stdout:
                for raw in self.proc.stdout:
                    line = raw.decode(errors="replace").rstrip("\n")
                    with self._lock:
                        self._lines.append(line)
                    if log:
                        log.write(raw if raw.endswith(b"\n") else raw + b"\n")
                        log.flush()
        finally:
            if log:
                log.close()

    def kill(self):
        super().kill()
        self._reader.join(timeout=5)

    def output(self):
        # The log holds the printed lines too (see _read).
        return super().output() if self.log_path else "\n".join(self.lines()) + "\n"

    def lines(self):
        """Every line printed so far."""
        with self._lock:
            return list(self._lines)

    def has_line(self, prefix):
        return any(line.startswith(prefix) for line in self.lines())

    def wait_line(self, prefix, timeout=5.0, after=0):
        """The first line starting with prefix among lines[after:], waiting for it."""
        def find():
            for line in self.lines()[after:]:
                if line.startswith(prefix):
                    return line
            return None
        return wait_until(find, timeout, 0.02, "probe line %r" % prefix)

    @property
    def geometry(self):
        """(x, y, w, h) of the probe's client area in root coordinates, as last printed."""
        line = [l for l in self.lines() if l.startswith("shown ")]
        if not line:
            line = [self.wait_line("shown ", 10.0)]
        return tuple(int(v) for v in line[-1].split()[1:5])


# ---------------------------------------------------------------------------------------
# The display


# What AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer print on a fault.
SANITIZER_MARKERS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                     "SUMMARY: UndefinedBehaviorSanitizer")


class Session:
    """What a test starts and must end: close() at the end of a with block; each process
    logs to a file of the artifacts folder named after the session's tag. A subclass gives
    move(x, y), which hold() steps the pointer with."""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _log(self, name):
        return os.path.join(artifacts_dir(), "%s-%s.log" % (self.tag, name))

    def hold(self, x, y, seconds, every=0.4, step=1, away=0.05):
        """Keeps the pointer at (x, y) for about seconds while it still counts as moving: every
        `every` s it steps `step` px right (a program drawing at scale factor k needs k px to
        see one) and, `away` s later, back. Returns time.monotonic() of the last step back, so
        a caller can time how long the pointer has rested since."""
        self.move(x, y)
        last = time.monotonic()
        end = last + seconds
        while True:
            time.sleep(max(0.0, min(every, end - time.monotonic())))
            if time.monotonic() >= end:
                return last
            self.move(x + step, y)
            time.sleep(away)  # > one 16 ms cursor sample, so the step is seen
            self.move(x, y)
            last = time.monotonic()

    def _register(self):
        _open_sessions.append(self)

    def _unregister(self):
        if self in _open_sessions:
            _open_sessions.remove(self)

    def describe(self):
        """The session's last picture (saved to the artifacts folder) and each of its
        processes: running or its exit status, its log and the log's last lines."""
        lines = ["-- %s" % self.tag]
        for what, picture in (("last picture", self.last_picture()),
                              ("screen now", self.screen_now())):
            if picture is None:
                continue
            path = os.path.join(artifacts_dir(), "%s-%s.png" % (self.tag, what.replace(" ", "-")))
            picture.save_png(path)
            lines.append("   %s (%d,%d %dx%d): %s" % (
                what, picture.x0, picture.y0, picture.width, picture.height, path))
        for proc in self.procs:
            status = proc.poll()
            state = "running" if status is None else "ended with status %d" % status
            name = os.path.basename(str(proc.args[0] if isinstance(proc.args, list)
                                        else proc.args))
            lines.append("   %s (pid %d): %s; log %s" % (name, proc.pid, state,
                                                         getattr(proc, "log_path", None)))
            lines += ["      | " + l for l in _log_tail(getattr(proc, "log_path", None) or "")]
        return "\n".join(lines)

    def last_picture(self):
        """The last picture taken of this session's screen, or None."""
        return None

    def screen_now(self):
        """A picture of the whole screen as it is now, or None."""
        return None

    def sanitizer_reports(self):
        """Lines of sanitizer reports in the logs of the programs started here (program_logs;
        a sanitized build writes them to standard error)."""
        found = []
        for path in self.program_logs:
            try:
                with open(path, "rb") as f:
                    text = f.read().decode(errors="replace")
            except OSError:
                continue
            found += ["%s: %s" % (os.path.basename(path), line) for line in text.splitlines()
                      if any(m in line for m in SANITIZER_MARKERS)]
        return found


# The window managers a Display can start besides openbox: argv ({cfg} the configuration
# folder, XDG_CONFIG_HOME), configuration files under it (under the home folder for "~/"),
# extra environment, and whether it composites by itself. Each gets a home folder of its own.
WINDOW_MANAGERS = {
    "i3": {
        "argv": ["i3", "-c", "{cfg}/i3/config"],
        # No bar, no start-up wizard; the focus moves by clicks and activation only.
        "files": {"i3/config": "# i3 config file (v4)\nfont pango:monospace 8\n"
                               "focus_follows_mouse no\n"},
    },
    # A style without a wallpaper: the default one's setter reports the picture it cannot
    # show in a window of its own, which takes the focus. Without its version the file is
    # taken for an old one and replaced by the system's.
    "fluxbox": {"argv": ["fluxbox"],
                "files": {"~/.fluxbox/init": (
                    "session.configVersion: 13\n"
                    "session.screen0.toolbar.visible: false\n"
                    "session.styleFile: /usr/share/fluxbox/styles/BlueFlux\n")}},
    "icewm": {"argv": ["icewm"]},
    "awesome": {"argv": ["awesome"]},
    # Both composite by themselves, as their desktops ship them; each runs with a session bus
    # of its own, where their settings services would be.
    "xfwm4": {"argv": ["dbus-run-session", "--", "xfwm4", "--compositor=on",
                       "--sm-client-disable"], "composites": True},
    "kwin_x11": {"argv": ["dbus-run-session", "--", "kwin_x11", "--replace"],
                 "env": {"KWIN_COMPOSE": "O2"}, "composites": True},
}


class Display(Session):
    """A private Xvfb display of size (w, h) and depth, optionally with openbox as window
    manager (wm=True, or one of WINDOW_MANAGERS by name) and xcompmgr as compositing manager
    (compositor=True, or "picom"), both started before the method returns and ready. Every
    process it starts dies with close().

    With monitors (a list of "WxH+X+Y", the first the primary), the display is instead a
    desktop of those monitors: Xorg with the dummy video driver, whose outputs xrandr places.
    Xvfb's own monitors (xrandr --setmonitor) are several screens to Qt 6 only, and Xephyr's
    Xinerama screens to Qt 5 only; the dummy's outputs are real RandR outputs to both. size
    is then the monitors' bounding size. server_args go to Xvfb after its own (for example
    "-extension", "MIT-SHM": a server without shared memory, as a remote one is)."""

    # Displays tried, away from the low numbers desktops and other tools use.
    FIRST, LAST = 300, 5900
    # The dummy driver's outputs.
    OUTPUTS = ["DUMMY%d" % i for i in range(16)]

    def __init__(self, size=(1920, 1080), depth=24, wm=False, compositor=False, tag="display",
                 monitors=None, server_args=()):
        self.width, self.height = size
        self._server_args = list(server_args)
        self._monitor_layout = list(monitors or [])
        self._outputs_on = 0
        self._modes = set()  # (output, mode name) added
        self.depth = depth
        self.tag = tag
        self.procs = []
        self._probes = []
        self.program_logs = []
        self.x = None
        self._tmp = tempfile.mkdtemp(prefix="tevaro-e2e-")
        self.env = None
        self._last_image = None
        self._register()
        try:
            self._start_server()
            if self._monitor_layout:
                self.set_monitors(self._monitor_layout)
            if wm:
                self._start_wm("openbox" if wm is True else wm)
            if compositor:
                self._start_compositor("xcompmgr" if compositor is True else compositor)
        except BaseException:
            self.close()
            raise

    def _start_server(self):
        rng = random.Random(os.getpid() ^ int(time.time() * 1000))
        if self._monitor_layout:
            server, log = "Xorg", self._log("xorg")
            args = ["-depth", str(self.depth)]

            def start(n):
                return start_xorg(args, log, n, os.path.join(self._tmp, "xorg"))
        else:
            server, log = "Xvfb", self._log("xvfb")
            args = ["-screen", "0", "%dx%dx%d" % (self.width, self.height, self.depth),
                    "+extension", "Composite", "+extension", "RENDER", "-nolisten", "tcp",
                    "-noreset", "-dpi", "96"] + self._server_args

            def start(n):
                return start_xvfb(args, log, number=n)
        for _ in range(40):
            n = rng.randrange(self.FIRST, self.LAST)
            if os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists(x_socket_path(n)):
                continue
            proc = start(n)
            if proc:  # else it lost the race for n, or failed: try another
                self.number = n
                self.name = ":%d" % n
                self.procs.append(proc)
                break
        else:
            raise RuntimeError("could not start %s; see %s" % (server, log))
        runtime = os.path.join(self._tmp, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = client_env(self.name, runtime)
        env["HOME"] = env.get("HOME") or self._tmp
        # The reader's own book, in the user's data folder, would win over the one under test.
        env["XDG_DATA_HOME"] = os.path.join(self._tmp, "data")
        self.env = env
        self.x = wait_until(self._connect, 10, 0.05, "X connection to " + self.name)

    def _connect(self):
        try:
            return XConnection(self.number)
        except OSError:
            return None

    def xrandr(self, *args):
        """Runs xrandr with args on this display; returns its stdout."""
        r = subprocess.run(["xrandr"] + [str(a) for a in args], env=self.env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
        if r.returncode != 0:
            raise RuntimeError("xrandr %s failed: %s" % (" ".join(map(str, args)),
                                                         r.stderr.decode(errors="replace")))
        return r.stdout.decode()

    def _mode_for(self, output, w, h):
        # A mode of our own per size, 60 Hz with short blanking; the dummy shows any mode its
        # monitor's ranges allow.
        name = "tevaro-%dx%d" % (w, h)
        if not any(m == name for _, m in self._modes):
            htotal, vtotal = w + 160, h + 30
            clock = htotal * vtotal * 60 / 1e6  # MHz
            self.xrandr("--newmode", name, "%.2f" % clock, w, w + 48, w + 80, htotal,
                        h, h + 3, h + 8, vtotal, "-hsync", "+vsync")
        if (output, name) not in self._modes:
            self.xrandr("--addmode", output, name)
            self._modes.add((output, name))
        return name

    def set_monitors(self, layout, timeout=10.0, outputs=None):
        """Places the monitors `layout` ("WxH+X+Y", the first the primary) with xrandr, turns
        the other outputs off, and waits until the server reports exactly those monitors and
        the root window has their bounding size. outputs: the dummy outputs' numbers the
        monitors go to, in order; by default the first ones (a toolkit told factors per output
        name scales the same output alike)."""
        if not self._monitor_layout:
            raise RuntimeError("set_monitors needs a Display made with monitors")
        want = [parse_monitor(m) for m in layout]
        if not want or len(want) > len(self.OUTPUTS):
            raise ValueError("between 1 and %d monitors: %r" % (len(self.OUTPUTS), layout))
        outputs = list(range(len(want))) if outputs is None else list(outputs)
        if len(outputs) != len(want) or len(set(outputs)) != len(outputs):
            raise ValueError("one output each: %r for %r" % (outputs, layout))
        placed_on = dict(zip(outputs, want))
        # The full probe: until it, the dummy's outputs but the first count as disconnected
        # and the toolkit leaves them out.
        self.xrandr("-q")
        argv = []
        for i, output in enumerate(self.OUTPUTS):
            if i in placed_on:
                x, y, w, h = placed_on[i]
                argv += ["--output", output, "--mode", self._mode_for(output, w, h),
                         "--pos", "%dx%d" % (x, y)] + (["--primary"] if i == outputs[0] else [])
            elif i < self._outputs_on:
                argv += ["--output", output, "--off"]
        self.xrandr(*argv)
        self._outputs_on = max(self._outputs_on, max(outputs) + 1)
        size = (max(x + w for x, _, w, _ in want), max(y + h for _, y, _, h in want))

        def placed():
            got = self.monitors()
            return sorted(got) == sorted(want) and self.x.refresh_root_size() == size
        wait_until(placed, timeout, 0.05, "monitors %s" % layout)
        self.width, self.height = size
        self._monitor_layout = list(layout)
        self._monitors = want

    def monitors(self):
        """The monitors as the server reports them, [(x, y, w, h)], the primary first."""
        out = []
        for line in self.xrandr("--listmonitors").splitlines()[1:]:
            m = re.search(r"(\d+)/\d+x(\d+)/\d+([+-]\d+)([+-]\d+)", line)
            if m:
                w, h, x, y = (int(v) for v in m.groups())
                entry = (x, y, w, h)
                out.insert(0, entry) if "*" in line.split()[1] else out.append(entry)
        return out

    def monitor_at(self, x, y):
        """Index in the last placed monitors of the one holding root point (x, y), or None."""
        for i, (mx, my, mw, mh) in enumerate(getattr(self, "_monitors", [])):
            if mx <= x < mx + mw and my <= y < my + mh:
                return i
        return None

    def _start_wm(self, name):
        cfg = os.path.join(self._tmp, "config")
        os.makedirs(cfg, exist_ok=True)
        env = dict(self.env, XDG_CONFIG_HOME=cfg)
        if name != "openbox":
            return self._start_other_wm(name, cfg, env)
        # Owning WM_S0 is not ready: openbox takes the selection early in its start, and a
        # window mapped between then and its event loop was never managed, so it stayed
        # unmapped (a Qt 6 probe, about 1 start in 40 on two busy CPUs). --startup runs its
        # command once openbox manages windows.
        ready = os.path.join(self._tmp, "openbox-ready")
        argv = ["openbox", "--sm-disable", "--startup", "touch " + shlex.quote(ready)]
        self.procs.append(spawn(argv, env, self._log("openbox")))
        wait_until(lambda: os.path.exists(ready), 15, 0.02, "openbox running its startup command")
        if not self.x.selection_owner("WM_S0"):
            raise RuntimeError("openbox started but does not own WM_S0")

    def _start_other_wm(self, name, cfg, env):
        if name not in WINDOW_MANAGERS:
            raise ValueError("no window manager %r; known: %s" % (name, sorted(WINDOW_MANAGERS)))
        wm = WINDOW_MANAGERS[name]
        # Their settings and state go to a home of their own, not the user's.
        home = os.path.join(self._tmp, "home")
        os.makedirs(home, exist_ok=True)
        env = dict(env, HOME=home, **wm.get("env", {}))
        for path, text in wm.get("files", {}).items():
            full = (os.path.join(home, path[2:]) if path.startswith("~/")
                    else os.path.join(cfg, path))
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text.replace("{cfg}", cfg))
        argv = [a.replace("{cfg}", cfg) for a in wm["argv"]]
        self.procs.append(spawn(argv, env, self._log(name)))
        self.wait_managing(name)
        if wm.get("composites"):
            wait_until(lambda: self.x.selection_owner("_NET_WM_CM_S0"), 30, 0.05,
                       "%s compositing (owning _NET_WM_CM_S0)" % name)

    def wait_managing(self, name, timeout=30.0):
        """Waits until the window manager manages windows: a window mapped now gets its
        WM_STATE. Owning WM_S0 is not enough (see openbox above), and not every one has a
        start-up hook."""
        probe = self.x.create_window(0, 0, 64, 48)
        self.x.map_window(probe)
        try:
            wait_until(lambda: self.x.property(probe, "WM_STATE") is not None, timeout, 0.05,
                       "%s managing a new window (its WM_STATE)" % name)
        finally:
            self.x.destroy_window(probe)
            self.x.input_focus()  # a round trip: the window is gone before the test goes on

    def _start_compositor(self, name="xcompmgr"):
        argv = {"xcompmgr": ["xcompmgr"],
                # No configuration of the user's; picom's own default effects are all off.
                "picom": ["picom", "--config", "/dev/null", "--backend", "xrender"]}[name]
        self.procs.append(spawn(argv, self.env, self._log(name)))
        wait_until(lambda: self.x.selection_owner("_NET_WM_CM_S0"), 15, 0.05,
                   "%s owning _NET_WM_CM_S0" % name)

    def start_program(self, args=(), env=None, binary=None, cwd=None, log="tevaro"):
        """Starts the program (binary, default TEVARO_BIN) with args and extra env."""
        full = dict(self.env)
        full.update(env or {})
        path = binary or program_path()
        log_path = self._log(log)
        proc = spawn([path] + list(args), full, log_path, cwd=cwd or self._tmp)
        p = Program(self, proc, log_path)
        self.procs.append(proc)
        self.program_logs.append(log_path)
        return p

    def start_probe(self, geometry, color, title="tevaro-probe", raise_after_ms=None):
        """Starts the probe window at geometry (x, y, w, h) filled with color ("#rrggbb");
        raise_after_ms raises and activates it after that delay. Returns once it printed
        where it is shown."""
        x, y, w, h = geometry
        argv = [probe_path(), "--geometry", "%dx%d+%d+%d" % (w, h, x, y), "--color", color,
                "--title", title]
        if raise_after_ms is not None:
            argv += ["--raise-after", str(raise_after_ms)]
        log_path = self._log("probe")
        proc = spawn(argv, self.env, log_path, cwd=self._tmp, pipe_stdout=True)
        probe = Probe(self, proc, log_path)
        self.procs.append(proc)
        self._probes.append(probe)
        probe.wait_line("shown ", 15.0)
        return probe

    def xdotool(self, *args):
        """Runs xdotool with args on this display; returns its stdout."""
        r = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10)
        if r.returncode != 0:
            raise RuntimeError("xdotool %s failed: %s" % (args, r.stderr.decode(errors="replace")))
        return r.stdout.decode()

    def move(self, x, y):
        """Moves the pointer to root position (x, y) and waits until the server has it."""
        self.xdotool("mousemove", int(x), int(y))
        wait_until(lambda: self.pointer() == (int(x), int(y)), 2, 0.005, "pointer at %s" % ((x, y),))

    def click(self, x, y, button=1):
        self.move(x, y)
        self.xdotool("click", button)

    def key(self, name):
        self.xdotool("key", name)

    def pointer(self):
        return tuple(self.x.query_pointer())

    def focused_window(self):
        return self.x.input_focus()

    def geometry(self, window):
        return self.x.geometry(window)

    def rest_orb(self, p, offset, scale=1, patience=20.0):
        """Holds the pointer at p, alive, until the orb has caught up with it: one dot within
        `scale` px of p + scale * offset, in two pictures in a row. The orb eases by frames,
        and a loaded machine draws fewer of them, so the wait is on the orb, for up to
        `patience` s; the caller's own checks then report what shows if it never came.
        Returns time.monotonic() of the last pointer step, as hold() does."""
        want = (p[0] + scale * offset[0], p[1] + scale * offset[1])
        r = int(60 * scale)
        x0, y0 = max(0, int(want[0]) - r), max(0, int(want[1]) - r)
        x1, y1 = min(self.width, int(want[0]) + r), min(self.height, int(want[1]) + r)
        step = math.ceil(scale)
        last = self.hold(p[0], p[1], 1.3, step=step)
        deadline = time.monotonic() + patience
        settled = 0
        while time.monotonic() < deadline:
            dots = find_dots(self.screenshot(region=(x0, y0, x1 - x0, y1 - y0)), scale=scale)
            settled = settled + 1 if len(dots) == 1 and math.dist(dots[0], want) < scale else 0
            if settled == 2:
                break
            if settled == 0:
                # Still on its way: the pointer stirs as hold() stirs it, so no patrol starts.
                self.move(p[0] + step, p[1])
                time.sleep(0.05)
                self.move(p[0], p[1])
                last = time.monotonic()
                time.sleep(0.1)
        return last

    def _mapped_of(self, pid):
        # (window, geometry) of pid's mapped top-level windows, largest first. One asked about
        # just as the program destroys it (its windows change with the screens) is left out.
        found = []
        for w in self.x.top_levels():
            try:
                if self.x.cardinal(w, "_NET_WM_PID") != pid:
                    continue
                mapped, _ = self.x.attributes(w)
                if not mapped:
                    continue
                g = self.x.geometry(w)
            except XError:
                continue  # went away meanwhile
            found.append((g[2] * g[3], w, g))
        found.sort(reverse=True)
        return [(w, g) for _, w, g in found]

    def windows_of(self, pid):
        """Mapped top-level windows carrying _NET_WM_PID pid, largest first."""
        return [w for w, _ in self._mapped_of(pid)]

    def geometries_of(self, pid):
        """(x, y, w, h) of each window windows_of(pid) lists, in the same order, each read
        with the list: asking about them afterwards can find one gone."""
        return [g for _, g in self._mapped_of(pid)]

    def screenshot(self, name=None, region=None):
        """The screen (or root rectangle region) as an Image; saved as name.png in the
        artifacts dir when name is given."""
        x, y, w, h = region or (0, 0, self.x.width, self.x.height)
        img = self.x.get_image(x, y, w, h)
        self._last_image = img
        if name:
            img.save_png(os.path.join(artifacts_dir(), "%s.png" % name))
        return img

    def last_picture(self):
        return self._last_image

    def screen_now(self):
        if not self.x:
            return None
        last = self._last_image
        try:
            return self.screenshot()
        except (OSError, XError):
            return None  # the server is gone: its log and status say why
        finally:
            self._last_image = last

    def close(self):
        """Stops everything started here, last started first."""
        self._unregister()
        for proc in reversed(self.procs):
            kill_group(proc)
        for probe in self._probes:
            probe.kill()  # also ends its reader
        self.procs = []
        self._probes = []
        if self.x:
            try:
                self.x.close()
            except OSError:
                pass
            self.x = None
        shutil.rmtree(self._tmp, ignore_errors=True)


# ---------------------------------------------------------------------------------------
# unittest glue


class E2ETestCase(unittest.TestCase):
    """Base for e2e tests: self.display(**Display arguments) opens a Display closed after the
    test; self.shot(display, name) saves a screenshot as <Class.test>.<name>.png; when the
    test (or one of its subtests) failed, the screen of every display still open is saved as
    <Class.test>.failure-<n>.png before it is closed (and before what before_close stops)."""

    def setUp(self):
        self._displays = []
        self._before_close = []
        self._problems_before = self._problem_count()
        self.addCleanup(self._close_displays)

    def before_close(self, fn, *args):
        """Runs fn(*args) after the test, once the failure screenshots are taken and before
        the displays close: what a test started on a display is stopped there, and its
        failure picture still shows it as it was."""
        self._before_close.append((fn, args))

    def artifact(self, name):
        """Artifact file name prefixed by the test's name."""
        return "%s.%s" % (self.id().split(".", 1)[-1], name)

    def display(self, **kwargs):
        kwargs.setdefault("tag", self.artifact("%d" % len(self._displays)))
        d = Display(**kwargs)
        self._displays.append(d)
        return d

    def shot(self, display, name, region=None):
        return display.screenshot(self.artifact(name), region)

    def _problem_count(self):
        result = getattr(getattr(self, "_outcome", None), "result", None)
        return len(result.failures) + len(result.errors) if result is not None else 0

    def _failed(self):
        # Python 3.11 reports failures to the result at once; older ones keep them on the
        # outcome until the cleanups have run.
        outcome = getattr(self, "_outcome", None)
        pending = [e for _, e in getattr(outcome, "errors", []) if e is not None]
        return bool(pending) or self._problem_count() > getattr(self, "_problems_before", 0)

    def _close_displays(self):
        failed = self._failed()
        for i, d in enumerate(self._displays):
            if failed and d.x:
                try:
                    d.screenshot(self.artifact("failure-%d" % i))
                except Exception as e:  # the picture is a courtesy; the failure is reported
                    sys.stderr.write("no failure screenshot: %s\n" % e)
        while self._before_close:
            fn, args = self._before_close.pop()
            fn(*args)
        for d in self._displays:
            d.close()
        # A sanitized build's report fails the test even when the program went on running.
        reports = [line for d in self._displays for line in d.sanitizer_reports()]
        if reports:
            self.fail("sanitizer report from the program:\n" + "\n".join(reports[:20]))
