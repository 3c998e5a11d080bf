# SPDX-License-Identifier: GPL-3.0-or-later
"""Pictures of the screen and what the tests find in them: the orb's dots, the bubble's box,
pixels of a colour not expected."""

import math
import re
import struct
import zlib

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




# The bubble's box is black at alpha 180: over the compositor's grey (128) it shows as 38;
# the text's block background (alpha 0.55) that may reach past the box shows as 58.
BOX_MAX = (45, 45, 45)


def bubble_box(img, region=None, least=200):
    """(left, top, width, height) of the bubble's box from its dark inside, the 1 px pen
    added back on each side; None when no bubble shows: fewer than `least` dark pixels (a
    few are no bubble)."""
    dark = img.where((0, 0, 0), BOX_MAX, region=region)
    if len(dark) < least:
        return None
    xs = [p[0] for p in dark]
    ys = [p[1] for p in dark]
    left, top = min(xs) - 1, min(ys) - 1
    return left, top, max(xs) + 2 - left, max(ys) + 2 - top


def same_size(a, b, tol=2):
    """True for two boxes (or two Nones) of the same size within tol px."""
    if a is None or b is None:
        return a is b
    return abs(a[2] - b[2]) <= tol and abs(a[3] - b[3]) <= tol
