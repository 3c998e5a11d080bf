# SPDX-License-Identifier: GPL-3.0-or-later
"""Wayland test bed for sway: nested in a private Xvfb (wlroots' X11 backend), on a private
session bus, with XWayland and swaybar, all run as an unprivileged user of its own.

sway refuses to run as root, so the bed makes a system user once (SWAY_USER, idempotent) and
runs sway, the session bus, the program and the click windows as that user, with a runtime
folder and a HOME of the user's own. The output is a window of the Xvfb display at (0, 0):
XTest on that display moves sway's pointer and clicks, and a picture of the Xvfb root is
what sway shows (output coordinates are root coordinates). sway runs `exec` lines once its
IPC and XWayland are up; one of them writes down the session's environment, which is where
WAYLAND_DISPLAY, SWAYSOCK and DISPLAY come from.

    with SwaySession() as s:
        win = s.start_click_window((400, 300), "#20a040")   # floating, at the centre
        app = s.start_program()
        s.swaymsg("[title=tevaro-click]", "fullscreen", "enable")

Everything testbed.Session offers for input, pictures and the bus works here too (move,
click_at, key, screenshot, dbus_call, bus_names); swaymsg(...) is sway's own command line.
"""

import os
import pwd
import shutil
import subprocess
import sys
import tempfile

import testbed  # first: it makes the harness importable
import harness  # noqa: E402
from harness import wait_until  # noqa: E402

SWAY_USER = "tevaro-sway"
TOOLS = ("sway", "swaymsg", "swaybar", "Xwayland", "Xvfb", "xdotool", "dbus-daemon",
         "dbus-send", "useradd", "setpriv")
# How sway is to lay out the bed: no borders, the test bed's windows floating (sway tiles
# everything else, which would give the click window another size than it asked for), a bar
# that hosts the tray but shows only while its modifier is held (so that it takes no room
# from the windows), and the report of the environment once the IPC is up.
CONFIG = """output * mode {w}x{h} position 0 0
default_border none
default_floating_border none
focus_follows_mouse no
for_window [title="^tevaro-"] floating enable
xwayland enable
bar {{
    position top
    mode hide
    tray_output *
}}
exec {report}
"""


def missing_tools():
    """What this machine lacks for the sway bed."""
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if not os.environ.get("PROBE_BIN"):
        missing.append("PROBE_BIN (the built probe_window)")
    if os.geteuid() != 0:
        missing.append("root (to run sway as a user of its own)")
    return missing


def require_tools(testcase):
    """Skips the test when tools are missing; under CI=true that is a failure."""
    missing = missing_tools()
    if not missing:
        return
    message = "sway test bed needs: %s" % ", ".join(missing)
    if os.environ.get("CI") == "true":
        testcase.fail(message)
    testcase.skipTest(message)


def ensure_user(name=SWAY_USER):
    """(uid, gid) of the bed's user, made once as a system user without a home or login."""
    try:
        entry = pwd.getpwnam(name)
    except KeyError:
        r = subprocess.run(["useradd", "--system", "--user-group", "--no-create-home",
                            "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin", name],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        try:
            entry = pwd.getpwnam(name)
        except KeyError:  # not made by a bed beside this one either
            raise RuntimeError("useradd %s failed: %s" % (name, r.stdout.decode(errors="replace")))
    return entry.pw_uid, entry.pw_gid


def _children_of(pids):
    """Every process below pids, by their parents in /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
    found, frontier = set(), set(pids)
    while frontier:
        frontier = {p for p, pp in parents.items() if pp in frontier and p not in found}
        found |= frontier
    return found


class SwaySession(testbed.Session):
    """sway nested in a private Xvfb display of size, run as SWAY_USER with everything it
    needs; close() ends every process it started, and theirs."""

    def __init__(self, size=(1280, 720), tag="sway"):  # noqa: super().__init__ starts KWin
        self.kind = "sway"
        self.extension = None
        self.compositor_env = {}
        self.width, self.height = size
        self.scale = 1
        self.outputs = 1
        self.tag = tag
        self.procs = []
        self._windows = []
        self.program_logs = []
        self.programs = []
        self.xvfb = None
        self._xtest_display = None
        self.xwayland = ""
        self.xauthority = ""
        self.uid, self.gid = ensure_user()
        self._tmp = tempfile.mkdtemp(prefix="tevaro-sway-")
        # The user's own: its HOME, runtime folder (sway insists on 0700) and sockets.
        os.chown(self._tmp, self.uid, self.gid)
        self.runtime_dir = os.path.join(self._tmp, "runtime")
        os.makedirs(self.runtime_dir, mode=0o700)
        os.chown(self.runtime_dir, self.uid, self.gid)
        self._register()
        try:
            self.xvfb = harness.Display(size=size, tag=tag + "-xvfb")
            self._start_bus()
            self._start_sway()
        except BaseException:
            self.close()
            raise

    # -- processes as the bed's user -----------------------------------------------------

    def _as_user(self, argv):
        # setpriv changes the credentials, which clears the parent-death signal the harness
        # set; it sets it again, so that a killed test leaves nothing behind.
        return ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.gid, "--clear-groups",
                "--pdeathsig=KILL", "--"] + list(argv)

    def _spawn(self, argv, env, log_path, **kwargs):
        proc = harness.spawn(self._as_user(argv), env, log_path, cwd=self._tmp, **kwargs)
        self.procs.append(proc)
        return proc

    def _run(self, argv, env, timeout=20):
        return subprocess.run(self._as_user(argv), env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout, cwd=self._tmp)

    def _start_bus(self):
        # As the user: a session bus lets only its own user in.
        socket_path = os.path.join(self._tmp, "bus")
        self.bus = "unix:path=" + socket_path
        proc = self._spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                            "--address=" + self.bus], self._base_env(), self._log("dbus"))

        def ready():
            if proc.poll() is not None:
                raise RuntimeError("dbus-daemon ended; see " + self._log("dbus"))
            return os.path.exists(socket_path)
        wait_until(ready, 10, 0.02, "the session bus at " + socket_path)

    def _start_sway(self):
        report = os.path.join(self._tmp, "session.env")
        script = os.path.join(self._tmp, "report-session.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\nenv > '%s.tmp' && mv '%s.tmp' '%s'\n" % (report, report, report))
        os.chmod(script, 0o755)
        config = os.path.join(self._tmp, "config")
        with open(config, "w") as f:
            f.write(CONFIG.format(w=self.width, h=self.height, report=script))
        env = self._base_env()
        env.update(DISPLAY=self.xvfb.name, DBUS_SESSION_BUS_ADDRESS=self.bus,
                   # wlroots' X11 backend draws into a window of the Xvfb, in software.
                   WLR_BACKENDS="x11", WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1",
                   XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="sway")
        self._compositor_log = self._log("sway")
        self.compositor = self._spawn(["sway", "-c", config], env, self._compositor_log)

        def reported():
            self._check_compositor("sway")
            if not os.path.exists(report):
                return None
            with open(report) as f:
                return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        seen = wait_until(reported, 60, 0.05, "sway with its IPC up")
        self.wayland = seen.get("WAYLAND_DISPLAY", "")
        self.swaysock = seen.get("SWAYSOCK", "")
        self.xwayland = seen.get("DISPLAY", "")
        if not (self.wayland and self.swaysock):
            raise RuntimeError("sway reported no socket:\n" + self.compositor_log())
        # The bar hosts the tray: its watcher on the bus before anything looks for it.
        wait_until(lambda: "org.kde.StatusNotifierWatcher" in self.bus_names(), 30, 0.1,
                   "swaybar's tray watcher on the bus")

    # -- environments ------------------------------------------------------------------

    def _base_env(self):
        env = testbed.Session._base_env(self)
        for name in ("SWAYSOCK", "I3SOCK", "WAYLAND_SOCKET"):
            env.pop(name, None)
        env["USER"] = env["LOGNAME"] = SWAY_USER
        return env

    def session_env(self):
        """Environment of a program started in this sway session, as sway starts one."""
        env = self._base_env()
        env.update(WAYLAND_DISPLAY=self.wayland, SWAYSOCK=self.swaysock,
                   DBUS_SESSION_BUS_ADDRESS=self.bus, XDG_SESSION_TYPE="wayland",
                   XDG_CURRENT_DESKTOP="sway")
        if self.xwayland:
            env["DISPLAY"] = self.xwayland
        return env

    # -- the program, windows and commands ---------------------------------------------

    def start_program(self, args=(), env=None, binary=None, log="tevaro"):
        full = self.session_env()
        full.update(env or {})
        log_path = self._log(log)
        proc = self._spawn([binary or harness.program_path()] + list(args), full, log_path)
        self.program_logs.append(log_path)
        self.programs.append(proc)
        return harness.Program(self.xvfb, proc, log_path)

    def start_click_window(self, size=(400, 300), color="#20a040", title="tevaro-click"):
        """The probe window as a native Wayland client, floating at the output's centre."""
        argv = [os.path.abspath(harness.probe_path()), "--local", "--geometry",
                "%dx%d+0+0" % size, "--color", color, "--title", title]
        log_path = self._log("click-window")
        proc = self._spawn(argv, self.wayland_env(), log_path, pipe_stdout=True)
        win = testbed.ClickWindow(self, proc, log_path, size, color)
        self._windows.append(win)
        win.wait_line("shown ", 15.0)
        return win

    def run_in_session(self, argv, timeout=20):
        """Runs argv as the user in the session's environment (a menu entry's Exec line)."""
        return self._run(argv, self.session_env(), timeout)

    def swaymsg(self, *args):
        """sway's answer to a command of swaymsg's, raising when sway refuses it."""
        r = self._run(["swaymsg", "-s", self.swaysock] + list(args), self.session_env())
        if r.returncode != 0:
            raise RuntimeError("swaymsg %s: %s%s" % (" ".join(args), r.stdout.decode(),
                                                     r.stderr.decode()))
        return r.stdout.decode(errors="replace")

    def dbus_call(self, dest, path, method, *args, check=True, timeout=10):
        env = dict(self._base_env(), DBUS_SESSION_BUS_ADDRESS=self.bus)
        r = self._run(["dbus-send", "--session", "--print-reply", "--dest=" + dest, path,
                       method] + list(args), env, timeout)
        if check and r.returncode != 0:
            raise RuntimeError("dbus-send %s %s failed: %s"
                               % (dest, method, r.stderr.decode(errors="replace")))
        return r.stdout.decode(errors="replace")

    def state_report(self):
        """The programs' state and sway's tree, read at a failure."""
        lines = []
        for proc in self.programs:
            lines.append("program %d: %s" % (proc.pid, "running" if proc.poll() is None
                                             else "ended with %s" % proc.poll()))
        try:
            lines.append("== sway's tree\n" + self.swaymsg("-t", "get_tree"))
        except Exception as e:  # sway may be gone: its log says why
            lines.append("== sway's tree: %s" % e)
        return "\n".join(lines) + "\n"

    # -- cleaning up -------------------------------------------------------------------

    def close(self):
        """Ends what the bed started, and what sway started in turn (XWayland, swaybar, the
        exec lines), which may have left sway's process group."""
        below = _children_of([p.pid for p in self.procs])
        testbed.Session.close(self)
        for pid in below:
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass


class SwayTestCase(testbed.WaylandTestCase):
    """WaylandTestCase whose session(...) is a SwaySession."""

    def session(self, kind="sway", **kwargs):
        require_tools(self)
        kwargs.setdefault("tag", self.artifact("sway%d" % len(self._sessions)))
        s = SwaySession(**kwargs)
        self._sessions.append(s)
        return s


if __name__ == "__main__":
    # By hand: python3 sway_bed.py starts a session and waits until interrupted.
    with SwaySession(tag="manual-sway") as s:
        print("output on Xvfb %s; WAYLAND_DISPLAY=%s; SWAYSOCK=%s; XDG_RUNTIME_DIR=%s; "
              "DBUS_SESSION_BUS_ADDRESS=%s; user %s" % (
                  s.xvfb.name, s.wayland, s.swaysock, s.runtime_dir, s.bus, SWAY_USER),
              flush=True)
        try:
            s.compositor.wait()
        except KeyboardInterrupt:
            pass
    sys.exit(0)
