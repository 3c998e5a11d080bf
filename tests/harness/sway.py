# SPDX-License-Identifier: GPL-3.0-or-later
"""sway nested in a private Xvfb (wlroots' X11 backend), on a private session bus, with
XWayland and swaybar, all run as an unprivileged user of its own.

sway refuses to run as root, so the bed makes a system user once (SWAY_USER, idempotent) and
runs sway, the session bus, the program and the click windows as that user, with a runtime
folder and a HOME of the user's own. The output is a window of the Xvfb display at (0, 0):
XTest on that display moves sway's pointer and clicks, and a picture of the Xvfb root is
what sway shows (output coordinates are root coordinates). sway runs `exec` lines once its
IPC and XWayland are up; one of them writes down the session's environment, which is where
WAYLAND_DISPLAY, SWAYSOCK and DISPLAY come from."""

import os
import pwd
import subprocess

from .waiting import wait_until
from .wayland import NestedSession

SWAY_USER = "tevaro-sway"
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


class SwaySession(NestedSession):
    """sway nested in a private Xvfb display of size, run as SWAY_USER with everything it
    needs; close() ends every process it started, and theirs. swaymsg(...) is sway's own
    command line."""

    KIND = "sway"
    DESKTOP = "sway"
    TOOLS = ("sway", "swaymsg", "swaybar", "Xwayland", "Xvfb", "xdotool", "dbus-daemon",
             "dbus-send", "useradd", "setpriv")

    def __init__(self, size=(1280, 720), tag="sway"):
        self.uid, self.gid = ensure_user()
        super().__init__(size, tag)

    @classmethod
    def missing_tools(cls):
        missing = super().missing_tools()
        if os.geteuid() != 0:
            missing.append("root (to run sway as a user of its own)")
        return missing

    def _folder_prefix(self):
        return "tevaro-sway-"

    def _prepare_folders(self):
        # The user's own: its HOME, runtime folder (sway insists on 0700) and sockets.
        os.chown(self._tmp, self.uid, self.gid)
        os.chown(self.runtime_dir, self.uid, self.gid)

    # -- processes as the bed's user -----------------------------------------------------

    def _as_user(self, argv):
        # setpriv changes the credentials, which clears the parent-death signal the harness
        # set; it sets it again, so that a killed test leaves nothing behind.
        return ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.gid, "--clear-groups",
                "--pdeathsig=KILL", "--"] + list(argv)

    def _spawn(self, argv, env, log_path, **kwargs):
        kwargs["cwd"] = self._tmp
        return super()._spawn(self._as_user(argv), env, log_path, **kwargs)

    def _run(self, argv, env, timeout=20):
        return subprocess.run(self._as_user(argv), env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout, cwd=self._tmp)

    def _start_desktop(self):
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
        env = super()._base_env()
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

    # -- commands in the session -------------------------------------------------------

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
        super().close()
        for pid in below:
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass
