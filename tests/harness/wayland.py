# SPDX-License-Identifier: GPL-3.0-or-later
"""What the Wayland test beds share: a compositor nested in a private Xvfb display, on a
private session bus, with XWayland; the program and click windows in its session, the
pointer moved by XTest on the Xvfb display, and pictures of the nested output.

The compositor's output is a window of the private Xvfb display, so XTest on that display
moves the compositor's pointer and clicks, and a screenshot of the Xvfb root shows what the
compositor composites. Each compositor is a subclass: kwin.KWinSession, gnome.MutterSession,
gnome.GnomeShellSession, sway.SwaySession (beds.BEDS by name)."""

import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time

from .display import Display
from .processes import (Probe, Program, kill_group, probe_path, program_path, read_text, spawn,
                        start_session_bus)
from .session import Session
from .waiting import wait_until


class CompositorCrashed(RuntimeError):
    """The compositor ended by a signal while the test bed started it."""


class ClickWindow(Probe):
    """The e2e probe window as a native Wayland client, reporting window-local places
    (--local). Its stdout lines are collected as they come; its place
    on screen is found by its colour, since a Wayland client cannot know it."""

    def __init__(self, session, proc, log_path, size, color):
        super().__init__(session.xvfb, proc, log_path)
        self.session = session
        self.size = size
        self.rgb = tuple(int(color[i:i + 2], 16) for i in (1, 3, 5))
        self._geometry = None


    @property
    def geometry(self):
        """(x, y, w, h) of the window on the output, found once on screen by its colour, in
        the output's pixels."""
        if self._geometry is None:
            self._geometry = wait_until(self._locate, 10, 0.1,
                                        "click window of %s on screen" % (self.size,))
        return self._geometry

    def _locate(self):
        points = self.session.screenshot().where(self.rgb, self.rgb)
        if not points:
            return None
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        box = (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
        scale = self.session.scale
        return box if box[2:] == (self.size[0] * scale, self.size[1] * scale) else None

    def clicks(self, after=0):
        """(x, y, button) of every click reported among lines[after:], window-local."""
        out = []
        for line in self.lines()[after:]:
            if line.startswith("click "):
                x, y, b = (int(v) for v in line.split()[1:4])
                out.append((x, y, b))
        return out

    def wait_click(self, after=0, timeout=3.0):
        """The first click reported among lines[after:], waiting for it."""
        return wait_until(lambda: (self.clicks(after) or [None])[0], timeout, 0.02,
                          "a click reported by the click window")



class XTestPointer:
    """The pointer of an X display moved and clicked by XTest, as a real mouse's would:
    nested mutter takes a warp of the X pointer (xdotool's mousemove) for no motion at all
    and tells its clients nothing, which hides what a real mouse does."""

    def __init__(self, display_name):
        x11 = ctypes.CDLL("libX11.so.6")
        xtst = ctypes.CDLL("libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                              ctypes.c_ulong]
        display = x11.XOpenDisplay(display_name.encode())
        if not display:
            raise RuntimeError("no X connection to " + display_name)
        self._x11, self._xtst, self._display = x11, xtst, display

    def move(self, x, y):
        self._xtst.XTestFakeMotionEvent(self._display, -1, int(x), int(y), 0)
        self._x11.XFlush(self._display)

    def click_at(self, x, y, button=1):
        """Moves to (x, y) and clicks in one request."""
        self._xtst.XTestFakeMotionEvent(self._display, -1, int(x), int(y), 0)
        self._xtst.XTestFakeButtonEvent(self._display, button, 1, 0)
        self._xtst.XTestFakeButtonEvent(self._display, button, 0, 0)
        self._x11.XFlush(self._display)

    def close(self):
        self._x11.XCloseDisplay(self._display)


class NestedSession(Session):
    """A Wayland compositor nested in a private Xvfb display of size, on a private session
    bus, with XWayland; every process it starts ends with close(). A subclass names its
    compositor (KIND, the tools it needs, its desktop's name) and starts it (_start_desktop,
    by default _start_compositor, once more on a crash)."""

    KIND = None
    DESKTOP = None  # XDG_CURRENT_DESKTOP of the session
    TOOLS = ()      # executables the bed needs on PATH
    scale = 1       # output pixels per logical pixel (a KWin session may scale)

    def __init__(self, size=(1280, 720), tag="wayland"):
        self.kind = self.KIND
        self.width, self.height = size
        self.tag = tag
        self.procs = []
        self._windows = []
        self.program_logs = []
        self.programs = []  # the program's processes, for the state a failure reports
        self.xvfb = None
        self.xwayland = ""
        self.xauthority = ""
        self._pointer = None
        self._tmp = tempfile.mkdtemp(prefix=self._folder_prefix())
        self.runtime_dir = os.path.join(self._tmp, "runtime")
        os.makedirs(self.runtime_dir, mode=0o700)
        self._prepare_folders()
        self._register()  # its output's picture is its Xvfb display's, described there
        try:
            self.xvfb = Display(size=self._output_size(), tag=tag + "-xvfb")
            self._start_bus()
            self._start_desktop()
        except BaseException:
            self.close()
            raise

    @classmethod
    def missing_tools(cls):
        """Executables the bed needs that are not on PATH, plus the probe window when it is
        not built."""
        missing = [t for t in cls.TOOLS if shutil.which(t) is None]
        if not os.environ.get("PROBE_BIN"):
            missing.append("PROBE_BIN (the built probe_window)")
        return missing

    # -- what a subclass may change ----------------------------------------------------

    def _folder_prefix(self):
        return "tevaro-wl-"

    def _prepare_folders(self):
        """Called once the session's folders exist, before anything starts."""

    def _output_size(self):
        """The Xvfb display's size: the compositor's output window fills it."""
        return (self.width, self.height)

    def _start_desktop(self):
        self._start_again_on_crash(self._start_compositor)

    def _start_compositor(self, attempt):
        raise NotImplementedError

    def _more_state(self):
        """Lines of the compositor's own for state_report."""
        return []

    def _spawn(self, argv, env, log_path, **kwargs):
        """Starts a process of the session (spawn), ended with the session."""
        proc = spawn(argv, env, log_path, **kwargs)
        self.procs.append(proc)
        return proc

    def _run(self, argv, env, timeout=20):
        """Runs a command of the session to its end; its CompletedProcess."""
        return subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout)

    # -- starting ----------------------------------------------------------------------

    def _base_env(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY", "DISPLAY",
                            "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_TYPE",
                            "XDG_CURRENT_DESKTOP", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                            "QT_WAYLAND_SHELL_INTEGRATION", "KDE_FULL_SESSION")}
        env.update(XDG_RUNTIME_DIR=self.runtime_dir, HOME=self._tmp,
                   XDG_CONFIG_HOME=os.path.join(self._tmp, "config"),
                   XDG_DATA_HOME=os.path.join(self._tmp, "data"),
                   XDG_CACHE_HOME=os.path.join(self._tmp, "cache"))
        return env

    def _start_bus(self):
        # Started as the session's own processes are: a session bus lets only its own user
        # in.
        socket_path = os.path.join(self._tmp, "bus")
        self.bus = "unix:path=" + socket_path
        start_session_bus(socket_path, self._base_env(), self._log("dbus"), run=self._spawn)

    def _start_again_on_crash(self, start, tries=3):
        """start(), once more (up to tries in all) when the compositor crashes while it
        starts. The program has not run yet then, so such a crash is the compositor's own:
        nested GNOME Shell 43 was seen to die of SIGSEGV right after its first log line, once
        in a CI run (never in 105 starts in a row here)."""
        for attempt in range(1, tries + 1):
            try:
                return start(attempt)
            except CompositorCrashed as e:
                if attempt == tries:
                    raise
                sys.stderr.write("test bed: %s; starting it again\n" % str(e).split("\n")[0])
                self.procs.remove(self.compositor)
                try:
                    os.killpg(self.compositor.pid, 9)  # its XWayland, if still there
                except ProcessLookupError:
                    pass

    def _check_compositor(self, name):
        """Raises when the compositor has ended; CompositorCrashed when a signal ended it."""
        code = self.compositor.poll()
        if code is None:
            return
        error = CompositorCrashed if code < 0 else RuntimeError
        raise error("%s ended with status %s, log %s\n%s"
                    % (name, code, self._compositor_log, self.compositor_log()))

    def compositor_log_path(self):
        return self._compositor_log

    def compositor_log(self):
        return read_text(self._compositor_log)

    # -- environments ------------------------------------------------------------------

    def session_env(self):
        """Environment of a program started in this Wayland session, as a desktop would
        start it: both displays, the session bus, the session type."""
        env = self._base_env()
        env.update(WAYLAND_DISPLAY=self.wayland, DISPLAY=self.xwayland,
                   DBUS_SESSION_BUS_ADDRESS=self.bus, XDG_SESSION_TYPE="wayland",
                   XDG_CURRENT_DESKTOP=self.DESKTOP)
        if self.xauthority:
            env["XAUTHORITY"] = self.xauthority
        return env

    def wayland_env(self):
        """Environment of a native Wayland Qt client without decorations of its own."""
        env = self.session_env()
        env.pop("DISPLAY", None)
        env.pop("XAUTHORITY", None)
        env.update(QT_QPA_PLATFORM="wayland", QT_WAYLAND_DISABLE_WINDOWDECORATION="1")
        return env

    # -- processes ---------------------------------------------------------------------

    def start_program(self, args=(), env=None, binary=None, log="tevaro"):
        """Starts the program (binary, default TEVARO_BIN) in the session with extra env."""
        full = self.session_env()
        full.update(env or {})
        log_path = self._log(log)
        proc = self._spawn([binary or program_path()] + list(args), full, log_path,
                           cwd=self._tmp)
        self.program_logs.append(log_path)
        self.programs.append(proc)
        return Program(self.xvfb, proc, log_path)

    def start_click_window(self, size=(400, 300), color="#20a040", title="tevaro-click"):
        """Starts the probe window as a native Wayland client (ClickWindow) and returns once it
        has painted."""
        argv = [probe_path(), "--local", "--geometry",
                "%dx%d+0+0" % size, "--color", color, "--title", title]
        log_path = self._log("click-window")
        proc = self._spawn(argv, self.wayland_env(), log_path, cwd=self._tmp, pipe_stdout=True)
        win = ClickWindow(self, proc, log_path, size, color)
        self._windows.append(win)
        win.wait_line("shown ", 15.0)
        return win

    def start_x11_probe(self, geometry, color="#a04020", title="tevaro-x11-probe"):
        """Starts the e2e probe window (PROBE_BIN), an XWayland client, at geometry
        (x, y, w, h) of its client area; returns it once it printed where it is shown."""
        x, y, w, h = geometry
        argv = [probe_path(), "--geometry", "%dx%d+%d+%d" % (w, h, x, y),
                "--color", color, "--title", title]
        env = self.session_env()
        env["QT_QPA_PLATFORM"] = "xcb"
        log_path = self._log("x11-probe")
        proc = self._spawn(argv, env, log_path, cwd=self._tmp, pipe_stdout=True)
        probe = Probe(self.xvfb, proc, log_path)
        self._windows.append(probe)
        probe.wait_line("shown ", 15.0)
        return probe

    # -- input and pictures, on the nested output --------------------------------------

    def _xtest(self):
        if self._pointer is None:
            self._pointer = XTestPointer(self.xvfb.name)
        return self._pointer

    def move(self, x, y):
        """Moves the compositor's pointer to output position (x, y) and waits for it."""
        self._xtest().move(x, y)
        wait_until(lambda: self.pointer() == (int(x), int(y)), 2, 0.005,
                   "pointer at %s" % ((x, y),))

    def click(self, x, y, button=1):
        self.click_at(x, y, button)

    def click_at(self, x, y, button=1):
        """Moves the pointer to (x, y) and clicks in one request, so that nothing on screen
        moves in between (the orb follows the pointer a frame later)."""
        self._xtest().click_at(x, y, button)

    def key(self, name):
        self.xvfb.key(name)

    def pointer(self):
        """The compositor's pointer: it follows the pointer of the Xvfb display one to one."""
        return self.xvfb.pointer()

    def screenshot(self, name=None, region=None):
        return self.xvfb.screenshot(name, region)

    def state_report(self):
        """What the artifacts of a failure cannot show, read at the failure: whether each
        program still runs and uses the CPU, whether the output's picture still changes, the
        windows of the XWayland display with the properties of the program's, and under GNOME
        Shell its window actors. An orb standing still while the program draws on is a
        compositor holding the overlay's frames (its _XWAYLAND_ALLOW_COMMITS at 0)."""
        def cpu_ticks():
            ticks = []
            for proc in self.programs:
                try:
                    with open("/proc/%d/stat" % proc.pid) as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                    ticks.append((proc.pid, fields[0], int(fields[11]) + int(fields[12])))
                except (OSError, IndexError, ValueError):
                    ticks.append((proc.pid, "gone", 0))
            return ticks

        def run(argv, env):
            try:
                r = subprocess.run(argv, env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, timeout=20)
                return r.stdout.decode(errors="replace")
            except (OSError, subprocess.TimeoutExpired) as e:
                return "%s: %s\n" % (argv[0], e)

        lines = []
        before = cpu_ticks()
        pictures = []
        for _ in range(3):  # 1 s in all: frames that reach the output change the picture
            try:
                pictures.append(bytes(self.screenshot().rgb))
            except Exception as e:  # the server may be gone: its log says why
                pictures.append(repr(e))
            time.sleep(0.5)
        after = cpu_ticks()
        lines.append("programs (pid, state, CPU ticks) over 1.5 s: %s -> %s" % (before, after))
        lines.append("the output's picture over 1 s: %s" % (
            "unchanged" if len(set(pictures)) == 1 else "changing"))
        env = dict(os.environ, DISPLAY=self.xwayland)
        if self.xauthority:
            env["XAUTHORITY"] = self.xauthority
        tree = run(["xwininfo", "-root", "-tree"], env)
        lines.append("== XWayland's windows\n" + tree)
        for line in tree.splitlines():
            words = line.split()
            if words and words[0].startswith("0x") and '"tevaro' in line:
                lines.append("== xprop -id %s\n%s" % (words[0], run(["xprop", "-id", words[0]],
                                                                      env)))
        lines += self._more_state()
        return "\n".join(lines) + "\n"
    # -- the session bus ---------------------------------------------------------------

    def dbus_call(self, dest, path, method, *args, check=True, timeout=10):
        """Calls method ("interface.Method") of dest at path with dbus-send's typed args
        ("string:x", "int32:3"); returns dbus-send's printed reply."""
        env = dict(self._base_env(), DBUS_SESSION_BUS_ADDRESS=self.bus)
        r = self._run(["dbus-send", "--session", "--print-reply", "--dest=" + dest, path,
                       method] + list(args), env, timeout)
        if check and r.returncode != 0:
            raise RuntimeError("dbus-send %s %s failed: %s"
                               % (dest, method, r.stderr.decode(errors="replace")))
        return r.stdout.decode(errors="replace")

    def bus_names(self):
        """The names on the session bus."""
        out = self.dbus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus.ListNames")
        return [line.split('"')[1] for line in out.splitlines() if line.strip().startswith(
            "string ")]

    # -- cleaning up -------------------------------------------------------------------

    def close(self):
        """Stops everything started here, last started first."""
        self._unregister()
        for proc in reversed(self.procs):
            kill_group(proc)
        for win in self._windows:
            win.kill()
        self.procs = []
        self._windows = []
        if self._pointer:
            self._pointer.close()
            self._pointer = None
        if self.xvfb:
            self.xvfb.close()
            self.xvfb = None
        shutil.rmtree(self._tmp, ignore_errors=True)


def require_tools(testcase, bed):
    """Skips testcase when the tools bed (a NestedSession class) needs are missing; under
    CI=true that is a failure."""
    missing = bed.missing_tools()
    if not missing:
        return
    message = "%s test bed needs: %s" % (bed.KIND, ", ".join(missing))
    if os.environ.get("CI") == "true":
        testcase.fail(message)
    testcase.skipTest(message)


class ReportingSession(NestedSession):
    """A compositor that starts a command of ours once XWayland is up (KWin, mutter): the
    command writes down the session's environment, which is where DISPLAY (and, for mutter,
    XAUTHORITY) come from. A subclass gives the compositor's command line and what it waits
    for once the session is up."""

    def _compositor_argv(self, script, env):
        """The compositor's command line, starting script once XWayland is up; it may add
        to env."""
        raise NotImplementedError

    def _when_up(self):
        """Called once the compositor reported its session."""

    def _start_compositor(self, attempt=1):
        env = self._base_env()
        env.update(DISPLAY=self.xvfb.name, DBUS_SESSION_BUS_ADDRESS=self.bus)
        report = os.path.join(self._tmp, "session.env")
        pid_file = os.path.join(self._tmp, "compositor.pid")
        for name in (report, pid_file):  # a crashed try's, which would pass for this one's
            try:
                os.remove(name)
            except FileNotFoundError:
                pass
        script = os.path.join(self._tmp, "report-session.sh")
        with open(script, "w") as f:
            # Started by the compositor once XWayland is up, with the session's environment.
            # It stays as long as the compositor (mutter ends with the command it started),
            # whose pid the test bed writes down once it has it; KWin detaches it from itself.
            f.write("#!/bin/sh\nenv > '%s.tmp' && mv '%s.tmp' '%s'\n"
                    "while [ ! -e '%s' ] && [ -d '%s' ]; do sleep 0.2; done\n"
                    "while kill -0 \"$(cat '%s' 2>/dev/null)\" 2>/dev/null; do sleep 1; done\n"
                    % (report, report, report, pid_file, self._tmp, pid_file))
        os.chmod(script, 0o755)
        self._attempt = attempt
        self.wayland = "tevaro-wl-%d-%d" % (os.getpid(), attempt)
        argv = self._compositor_argv(script, env)
        self._compositor_log = self._log(self.kind if attempt == 1
                                         else "%s-%d" % (self.kind, attempt))
        self.compositor = self._spawn(argv, env, self._compositor_log)
        with open(pid_file + ".tmp", "w") as f:
            f.write("%d\n" % self.compositor.pid)
        os.rename(pid_file + ".tmp", pid_file)

        def reported():
            self._check_compositor(self.kind)
            if not os.path.exists(report):
                return None
            with open(report) as f:
                return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        seen = wait_until(reported, 60, 0.05, "%s with XWayland up" % self.kind)
        self.xwayland = seen.get("DISPLAY", "")
        self.xauthority = seen.get("XAUTHORITY", "")
        if not self.xwayland:
            raise RuntimeError("%s started no XWayland:\n%s" % (self.kind, self.compositor_log()))
        self._when_up()
