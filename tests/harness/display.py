# SPDX-License-Identifier: GPL-3.0-or-later
"""A private X display for a test: its server, window manager and compositing manager, the
program and probe windows on it, the pointer and keys, and pictures of its screen."""

import math
import os
import shutil
import subprocess
import tempfile
import time

from .images import find_dots
from .monitors import DummyMonitors
from .processes import Probe, Program, artifacts_dir, kill_group, probe_path, program_path, spawn
from .session import Session
from .waiting import wait_until
from .window_managers import start_compositor, start_window_manager
from .xproto import XConnection, XError
from .xserver import client_env, start_on_free_number, start_xorg, start_xvfb


class Display(Session):
    """A private Xvfb display of size (w, h) and depth, optionally with openbox as window
    manager (wm=True, or one of window_managers.WINDOW_MANAGERS by name) and xcompmgr as
    compositing manager (compositor=True, or "picom"), both started before the method returns
    and ready. Every process it starts dies with close().

    With monitors (a list of "WxH+X+Y", the first the primary), the display is instead a
    desktop of those monitors: Xorg with the dummy video driver, whose outputs xrandr places
    (.outputs, a DummyMonitors). Xvfb's own monitors (xrandr --setmonitor) are several screens
    to Qt 6 only, and Xephyr's Xinerama screens to Qt 5 only; the dummy's outputs are real
    RandR outputs to both. size is then the monitors' bounding size. server_args go to Xvfb
    after its own (for example "-extension", "MIT-SHM": a server without shared memory, as a
    remote one is)."""

    def __init__(self, size=(1920, 1080), depth=24, wm=False, compositor=False, tag="display",
                 monitors=None, server_args=()):
        self.width, self.height = size
        self.depth = depth
        self.tag = tag
        self.procs = []
        self._probes = []
        self.program_logs = []
        self.x = None
        self.outputs = None
        self.folder = tempfile.mkdtemp(prefix="tevaro-e2e-")
        self.env = None
        self._last_image = None
        self._register()
        try:
            self._start_server(bool(monitors), list(server_args))
            if monitors:
                self.outputs = DummyMonitors(self.env, self.x)
                self.set_monitors(monitors)
            if wm:
                start_window_manager(self, "openbox" if wm is True else wm)
            if compositor:
                start_compositor(self, "xcompmgr" if compositor is True else compositor)
        except BaseException:
            self.close()
            raise

    def _start_server(self, dummy, server_args):
        if dummy:
            server, log = "Xorg", self._log("xorg")
            args = ["-depth", str(self.depth)]

            def start(n):
                return start_xorg(args, log, n, os.path.join(self.folder, "xorg"))
        else:
            server, log = "Xvfb", self._log("xvfb")
            args = ["-screen", "0", "%dx%dx%d" % (self.width, self.height, self.depth),
                    "+extension", "Composite", "+extension", "RENDER", "-nolisten", "tcp",
                    "-noreset", "-dpi", "96"] + server_args

            def start(n):
                return start_xvfb(args, log, number=n)
        proc = start_on_free_number(start, server, log)
        self.number = proc.number
        self.name = proc.display
        self.procs.append(proc)
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = client_env(self.name, runtime)
        env["HOME"] = env.get("HOME") or self.folder
        # The reader's own book, in the user's data folder, would win over the one under test.
        env["XDG_DATA_HOME"] = os.path.join(self.folder, "data")
        self.env = env
        self.x = wait_until(self._connect, 10, 0.05, "X connection to " + self.name)

    def _connect(self):
        try:
            return XConnection(self.number)
        except OSError:
            return None

    # -- monitors ----------------------------------------------------------------------

    def set_monitors(self, layout, timeout=10.0, outputs=None):
        """Places the monitors anew (DummyMonitors.place); the display's size follows."""
        if self.outputs is None:
            raise RuntimeError("set_monitors needs a Display made with monitors")
        self.width, self.height = self.outputs.place(layout, timeout, outputs)

    def monitors(self):
        """The monitors as the server reports them, [(x, y, w, h)], the primary first."""
        return self.outputs.reported()

    # -- programs ----------------------------------------------------------------------

    def start_program(self, args=(), env=None, binary=None, cwd=None, log="tevaro"):
        """Starts the program (binary, default TEVARO_BIN) with args and extra env."""
        full = dict(self.env)
        full.update(env or {})
        path = binary or program_path()
        log_path = self._log(log)
        proc = spawn([path] + list(args), full, log_path, cwd=cwd or self.folder)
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
        proc = spawn(argv, self.env, log_path, cwd=self.folder, pipe_stdout=True)
        probe = Probe(self, proc, log_path)
        self.procs.append(proc)
        self._probes.append(probe)
        probe.wait_line("shown ", 15.0)
        return probe

    def windows_of(self, pid):
        """Mapped top-level windows carrying _NET_WM_PID pid, largest first."""
        return [w for w, _ in self.x.mapped_windows_of(pid)]

    def geometries_of(self, pid):
        """(x, y, w, h) of each window windows_of(pid) lists, in the same order, each read
        with the list: asking about them afterwards can find one gone."""
        return [g for _, g in self.x.mapped_windows_of(pid)]

    def focused_window(self):
        return self.x.input_focus()

    def geometry(self, window):
        return self.x.geometry(window)

    # -- the pointer and keys ----------------------------------------------------------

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

    # -- pictures ----------------------------------------------------------------------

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
        shutil.rmtree(self.folder, ignore_errors=True)
