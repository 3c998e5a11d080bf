# SPDX-License-Identifier: GPL-3.0-or-later
"""The monitors of a desktop on Xorg's dummy video driver: its outputs placed, moved,
resized and turned off with xrandr, and the monitors as the server reports them."""

import re
import subprocess

from .waiting import wait_until
from .xserver import parse_monitor


class DummyMonitors:
    """The dummy driver's outputs of one display (env: its clients' environment; x: an
    XConnection to it, whose root size follows the layout)."""

    # The dummy driver's outputs.
    OUTPUTS = ["DUMMY%d" % i for i in range(16)]

    def __init__(self, env, x):
        self.env = env
        self.x = x
        self.layout = []   # as last placed, "WxH+X+Y", the primary first
        self.placed = []   # the same as (x, y, w, h)
        self._outputs_on = 0
        self._modes = set()  # (output, mode name) added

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

    def place(self, layout, timeout=10.0, outputs=None):
        """Places the monitors `layout` ("WxH+X+Y", the first the primary) with xrandr, turns
        the other outputs off, and waits until the server reports exactly those monitors and
        the root window has their bounding size, which it returns. outputs: the dummy
        outputs' numbers the monitors go to, in order; by default the first ones (a toolkit
        told factors per output name scales the same output alike)."""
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
            got = self.reported()
            return sorted(got) == sorted(want) and self.x.refresh_root_size() == size
        wait_until(placed, timeout, 0.05, "monitors %s" % layout)
        self.layout = list(layout)
        self.placed = want
        return size

    def reported(self):
        """The monitors as the server reports them, [(x, y, w, h)], the primary first."""
        out = []
        for line in self.xrandr("--listmonitors").splitlines()[1:]:
            m = re.search(r"(\d+)/\d+x(\d+)/\d+([+-]\d+)([+-]\d+)", line)
            if m:
                w, h, x, y = (int(v) for v in m.groups())
                entry = (x, y, w, h)
                out.insert(0, entry) if "*" in line.split()[1] else out.append(entry)
        return out

    def at(self, x, y):
        """Index in the last placed monitors of the one holding root point (x, y), or None."""
        for i, (mx, my, mw, mh) in enumerate(self.placed):
            if mx <= x < mx + mw and my <= y < my + mh:
                return i
        return None
