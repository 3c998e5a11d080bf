# SPDX-License-Identifier: GPL-3.0-or-later
"""mutter and GNOME Shell nested in a private Xvfb. GNOME Shell runs with a private system
bus too, the program's shell extension installed (or not) in a private HOME, and the test
bed's inspector beside it, which opens the shell's Eval to the tests."""

import glob
import json
import os
import re
import shutil
import subprocess

from .processes import start_session_bus
from .waiting import wait_until
from .wayland import NestedSession, ReportingSession

GNOME_STATE_ENABLED = 1.0  # the shell's ExtensionState.ENABLED
# The test bed's own extension, always enabled beside the program's: it lets shell_eval in.
INSPECTOR_UUID = "shell-inspector@tests.tevaro.example"
INSPECTOR_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "shell-inspector")


class MutterSession(ReportingSession):
    """mutter on Wayland, nested, starting the test bed's report once XWayland is up."""

    KIND = "mutter"
    DESKTOP = "GNOME"
    TOOLS = ("mutter", "Xwayland", "Xvfb", "xdotool", "dbus-daemon", "dbus-send")

    def _compositor_argv(self, script, env):
        env["MUTTER_DEBUG_DUMMY_MODE_SPECS"] = "%dx%d" % (self.width, self.height)
        return ["mutter", "--nested", "--wayland", "--wayland-display", self.wayland,
                "--sm-disable", "--", script]


class GnomeShellSession(NestedSession):
    """GNOME Shell (gnome-shell --nested --wayland). extension: "enabled", "disabled" or None
    for not installed: the program's shell extension (TEVARO_GNOME_EXTENSION, the built
    folder) put into the private HOME before the shell starts, with the inspector always
    beside it, and the session's displays in the bus's activation environment once the shell
    has started. compositor_env: more environment for the shell."""

    KIND = "gnome"
    DESKTOP = "GNOME"
    TOOLS = ("gnome-shell", "gsettings", "Xwayland", "Xvfb", "xdotool", "dbus-daemon",
             "dbus-send")

    def __init__(self, size=(1280, 720), tag="wayland", extension="enabled",
                 compositor_env=None):
        self.extension = extension
        self.compositor_env = dict(compositor_env or {})
        self.system_bus = None
        super().__init__(size, tag)

    @classmethod
    def missing_tools(cls):
        missing = super().missing_tools()
        if not os.path.isfile(os.path.join(os.environ.get("TEVARO_GNOME_EXTENSION", ""),
                                           "metadata.json")):
            missing.append("TEVARO_GNOME_EXTENSION (the built shell extension)")
        return missing

    def _start_desktop(self):
        self._start_system_bus()
        self._prepare_gnome_home()
        self._start_again_on_crash(self._start_compositor)

    def _base_env(self):
        env = super()._base_env()
        if self.system_bus:
            env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus
        return env

    def _start_system_bus(self):
        # The shell asks the system bus for logind, accounts and the like; the machine may run
        # none (a container has /run/systemd/seats but no bus). A private bus answers that no
        # one is there, which the shell takes in its stride.
        socket_path = os.path.join(self._tmp, "system-bus")
        start_session_bus(socket_path, self._base_env(), self._log("system-dbus"),
                          run=self._spawn)
        self.system_bus = "unix:path=" + socket_path

    def gnome_env(self):
        env = self._base_env()
        env.update(DBUS_SESSION_BUS_ADDRESS=self.bus)
        return env

    def _gsettings(self, *args):
        subprocess.run(["gsettings"] + list(args), env=self.gnome_env(), check=True,
                       stdout=subprocess.DEVNULL, timeout=30)

    def _prepare_gnome_home(self):
        """The extension in the private HOME's data folder, where the shell looks when it
        starts, and the settings the shell reads at start."""
        source = os.environ["TEVARO_GNOME_EXTENSION"]
        with open(os.path.join(source, "metadata.json")) as f:
            self.extension_uuid = json.load(f)["uuid"]
        if self.extension is not None:
            shutil.copytree(source, os.path.join(
                self._tmp, "data", "gnome-shell", "extensions", self.extension_uuid))
        self._install_inspector()
        enabled = [INSPECTOR_UUID] + ([self.extension_uuid] if self.extension == "enabled" else [])
        self._gsettings("set", "org.gnome.shell", "enabled-extensions",
                        "[%s]" % ", ".join("'%s'" % u for u in enabled))
        # No banners over the windows under test ("logged in as a privileged user" and the
        # like), and no welcome tour.
        self._gsettings("set", "org.gnome.desktop.notifications", "show-banners", "false")
        self._gsettings("set", "org.gnome.shell", "welcome-dialog-last-shown-version", "'999'")

    def _install_inspector(self):
        """The test bed's inspector, in the form the shell's version takes, as it reports it:
        GNOME Shell 45 loads an extension as an ES module, 43 and 44 by their older imports,
        and either refuses the other's file (as for the program's extension, desktop/)."""
        version = subprocess.run(["gnome-shell", "--version"], stdout=subprocess.PIPE,
                                 check=True, timeout=30).stdout.decode()
        major = re.search(r"(\d+)\.", version).group(1)
        style = "module" if int(major) >= 45 else "legacy"
        folder = os.path.join(self._tmp, "data", "gnome-shell", "extensions", INSPECTOR_UUID)
        os.makedirs(folder)
        with open(os.path.join(folder, "extension.js"), "w") as out:
            for part in (style + "-head.js", "inspector.js", style + "-tail.js"):
                with open(os.path.join(INSPECTOR_DIR, part)) as f:
                    out.write(f.read())
        with open(os.path.join(folder, "metadata.json"), "w") as f:
            json.dump({"uuid": INSPECTOR_UUID, "name": "Test bed inspector",
                       "description": "Opens the shell's Eval to the tests.",
                       "shell-version": [major]}, f)

    def shell_eval(self, code):
        """What the shell's JavaScript expression code gives, through the shell's Eval (let
        in by the test bed's inspector), read as JSON; None for undefined."""
        out = self.shell_call("/org/gnome/Shell", "org.gnome.Shell.Eval", "string:" + code)
        m = re.search(r'^\s*boolean (true|false)\s+string "(.*)"\s*\Z', out, re.S | re.M)
        if not m:
            raise RuntimeError("the shell's Eval answered: %s" % out)
        if m.group(1) != "true":
            raise RuntimeError("the shell's Eval of %r failed: %s" % (code, m.group(2)))
        return json.loads(m.group(2)) if m.group(2) else None

    def _start_compositor(self, attempt=1):
        env = self.gnome_env()
        env.update(DISPLAY=self.xvfb.name,
                   MUTTER_DEBUG_DUMMY_MODE_SPECS="%dx%d" % (self.width, self.height))
        env.update(self.compositor_env)
        # A socket name of its own per try: a crashed try may leave its socket behind.
        self.wayland = "tevaro-wl-%d-%d" % (os.getpid(), attempt)
        self._compositor_log = self._log("gnome-shell" if attempt == 1
                                         else "gnome-shell-%d" % attempt)
        self.compositor = self._spawn(["gnome-shell", "--nested", "--wayland",
                                       "--wayland-display", self.wayland], env,
                                      self._compositor_log)

        def xwayland():
            self._check_compositor("gnome-shell")
            m = re.search(r"Using public X11 display (:\d+)", self.compositor_log())
            return m.group(1) if m else None
        self.xwayland = wait_until(xwayland, 60, 0.05, "gnome-shell with XWayland up")
        auth = glob.glob(os.path.join(self.runtime_dir, ".mutter-Xwaylandauth.*"))
        self.xauthority = auth[0] if auth else ""

        def started():
            self._check_compositor("gnome-shell")
            return "GNOME Shell started" in self.compositor_log()
        # The shell shows the overview once it has started; the windows are tested outside it.
        wait_until(started, 60, 0.1, "gnome-shell started")
        self._share_displays()
        self.set_overview(False)
        wait_until(lambda: self.extension_state(INSPECTOR_UUID) == GNOME_STATE_ENABLED, 30, 0.1,
                   "the test bed's inspector enabled")
        if self.extension == "enabled":
            wait_until(lambda: self.extension_state() == GNOME_STATE_ENABLED, 30, 0.1,
                       "the extension enabled")

    def _share_displays(self):
        """The session's displays for the programs the bus starts on demand, as a session
        manager hands them over (dbus-update-activation-environment): the shell's extensions
        service, through which gnome-extensions reaches the shell, is one, and without a
        display it cannot start."""
        env = {"WAYLAND_DISPLAY": self.wayland, "DISPLAY": self.xwayland}
        if self.xauthority:
            env["XAUTHORITY"] = self.xauthority
        self.dbus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                       "org.freedesktop.DBus.UpdateActivationEnvironment",
                       "dict:string:string:" + ",".join("%s,%s" % kv for kv in env.items()))

    def shell_call(self, path, method, *args, check=True):
        return self.dbus_call("org.gnome.Shell", path, method, *args, check=check)

    def set_overview(self, shown):
        value = "boolean " + ("true" if shown else "false")

        def done():
            self.shell_call("/org/gnome/Shell", "org.freedesktop.DBus.Properties.Set",
                            "string:org.gnome.Shell", "string:OverviewActive",
                            "variant:" + value.replace(" ", ":"), check=False)
            return value in self.shell_call(
                "/org/gnome/Shell", "org.freedesktop.DBus.Properties.Get",
                "string:org.gnome.Shell", "string:OverviewActive", check=False)
        wait_until(done, 20, 0.2, "the overview %s" % ("shown" if shown else "hidden"))

    def extension_state(self, uuid=None):
        """The shell's state of the program's extension, or of the one of uuid (1 enabled,
        2 disabled ...), None when the shell does not know it."""
        out = self.shell_call("/org/gnome/Shell", "org.gnome.Shell.Extensions.GetExtensionInfo",
                              "string:" + (uuid or self.extension_uuid), check=False)
        m = re.search(r'string "state"\s+variant\s+double (\S+)', out)
        return float(m.group(1)) if m else None

    def set_extension(self, enabled):
        method = "EnableExtension" if enabled else "DisableExtension"
        self.shell_call("/org/gnome/Shell", "org.gnome.Shell.Extensions." + method,
                        "string:" + self.extension_uuid)


    def _more_state(self):
        try:
            actors = self.shell_eval(
                "global.get_window_actors().map(a => { const w = a.get_meta_window();"
                " const r = w.get_frame_rect(); return [w.get_title(), w.get_pid(),"
                " w.get_window_type(), a.visible, a.opacity, w.minimized, w.is_above(),"
                " r.x, r.y, r.width, r.height]; })")
            return ["== the shell's window actors (title, pid, type, visible, opacity,"
                    " minimized, above, x, y, width, height)\n" + json.dumps(actors)]
        except Exception as e:
            return ["== the shell's window actors: %s" % e]
