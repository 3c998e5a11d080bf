# SPDX-License-Identifier: GPL-3.0-or-later
"""A minimal X11 protocol client of our own: the requests the tests read the screen and the
windows with, over a display's local socket."""

import socket
import struct

from .images import Image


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

    def mapped_windows_of(self, pid):
        """(window, (x, y, w, h)) of every mapped top-level window carrying _NET_WM_PID pid,
        largest first, each geometry read with the list. One asked about just as its program
        destroys it (the program's windows change with the screens) is left out."""
        found = []
        for w in self.top_levels():
            try:
                if self.cardinal(w, "_NET_WM_PID") != pid:
                    continue
                mapped, _ = self.attributes(w)
                if not mapped:
                    continue
                g = self.geometry(w)
            except XError:
                continue  # went away meanwhile
            found.append((g[2] * g[3], w, g))
        found.sort(reverse=True)
        return [(w, g) for _, w, g in found]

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

    def _keycodes(self, keysym):
        # Every keycode whose symbols hold keysym, in order, and the symbols per keycode.
        first, count = 8, 248
        r = self._request(101, 0, struct.pack("<BBxx", first, count))  # GetKeyboardMapping
        per = r[1]
        n = struct.unpack("<I", r[4:8])[0]
        syms = struct.unpack("<%dI" % n, r[32:32 + 4 * n])
        return sorted({first + i // per for i, s in enumerate(syms) if s == keysym}), per

    def keycode(self, keysym):
        """The first keycode whose symbols hold keysym, or 0."""
        codes, _ = self._keycodes(keysym)
        return codes[0] if codes else 0

    def unmap_keysym(self, keysym):
        """Maps every keycode carrying keysym to no symbol at all; returns those keycodes once
        the server has made the change."""
        codes, per = self._keycodes(keysym)
        for code in codes:
            body = struct.pack("<BBxx", code, per) + b"\0\0\0\0" * per
            self._request(100, 1, body, reply=False)  # ChangeKeyboardMapping
        self.input_focus()  # a round trip: the change is done
        return codes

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


