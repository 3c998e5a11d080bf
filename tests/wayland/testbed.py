# SPDX-License-Identifier: GPL-3.0-or-later
"""Wayland test bed: KWin, mutter or GNOME Shell nested in a private Xvfb, on a private
session bus.

Builds on the e2e harness (tests/e2e/harness.py). The compositor's output is a window of the
private Xvfb display, so xdotool on that display moves the compositor's pointer and clicks,
and a screenshot of the Xvfb root shows what the compositor composites. XWayland comes up on
whatever display number is free; the compositor itself tells us which (it starts a small
script of ours once XWayland is ready, and that script writes down its environment).

    with Session("kwin") as s:                  # or "mutter", or "gnome"
        win = s.start_click_window((400, 300), "#20a040")
        x, y, w, h = win.geometry               # found on screen by its colour
        app = s.start_program()                 # the program, as in a Wayland session
        s.click(x + 10, y + 10)
        win.wait_click(timeout=3)               # -> (local x, local y, button)
        s.screenshot("name")
        s.kwin_script_loaded("some-script")     # KWin's Scripting.isScriptLoaded

Session: .kind, .width, .height, .xvfb (harness.Display: the nested output),
    .xwayland (":M"), .wayland (socket name), .bus (session bus address), .runtime_dir,
    .session_env() environment of a client of the Wayland session (the program),
    .wayland_env() environment of a native Wayland Qt client,
    start_program(args=(), env=None) -> harness.Program,
    start_click_window(size, color, title) -> ClickWindow,
    start_x11_probe(geometry, color, title) -> harness.Probe (an XWayland window),
    move, click, hold, key, pointer, screenshot (on the nested output), dbus_call(...),
    kwin_script_loaded(name), kwin_outputs() (name, logical geometry, scale of each),
    compositor_log(), close().
    compositor_env: more environment for the compositor (GNOME Shell).
    GNOME Shell ("gnome", extension="enabled", "disabled" or None for not installed): the
    program's shell extension (TEVARO_GNOME_EXTENSION, the built folder) put into the private
    HOME before the shell starts, with the test bed's inspector (tests/wayland/shell-inspector,
    in the form of the shell's version) always beside it, and the session's displays in the
    bus's activation environment once the shell has started; shell_call(...),
    shell_eval(code), extension_state(), set_extension().
missing_tools(kind) -> the tools this machine lacks for that compositor.
require_tools(testcase, kind): skips the test when tools are missing, fails under CI=true.
"""

import ctypes
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import harness  # noqa: E402
from harness import wait_until  # noqa: E402

__all__ = ["Session", "ClickWindow", "CompositorCrashed", "missing_tools", "require_tools",
           "KINDS"]

KINDS = ("kwin", "mutter", "gnome")

_TOOLS = {
    "kwin": ("kwin_wayland", "Xwayland", "Xvfb", "xdotool", "dbus-daemon", "dbus-send"),
    "mutter": ("mutter", "Xwayland", "Xvfb", "xdotool", "dbus-daemon", "dbus-send"),
    "gnome": ("gnome-shell", "gsettings", "Xwayland", "Xvfb", "xdotool", "dbus-daemon",
              "dbus-send"),
}
GNOME_STATE_ENABLED = 1.0  # the shell's ExtensionState.ENABLED
# The test bed's own extension, always enabled beside the program's: it lets shell_eval in.
INSPECTOR_UUID = "shell-inspector@tests.tevaro.example"
INSPECTOR_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "shell-inspector")


def missing_tools(kind):
    """Executables the compositor kind needs that are not on PATH, plus the Qt Wayland
    platform plugin when it is missing."""
    missing = [t for t in _TOOLS[kind] if shutil.which(t) is None]
    if not os.environ.get("PROBE_BIN"):
        missing.append("PROBE_BIN (the built probe_window)")
    if kind == "gnome" and not os.path.isfile(
            os.path.join(os.environ.get("TEVARO_GNOME_EXTENSION", ""), "metadata.json")):
        missing.append("TEVARO_GNOME_EXTENSION (the built shell extension)")
    return missing


def require_tools(testcase, kind):
    """Skips testcase when tools for kind are missing; under CI=true that is a failure."""
    missing = missing_tools(kind)
    if not missing:
        return
    message = "%s test bed needs: %s" % (kind, ", ".join(missing))
    if os.environ.get("CI") == "true":
        testcase.fail(message)
    testcase.skipTest(message)


class CompositorCrashed(RuntimeError):
    """The compositor ended by a signal while the test bed started it."""


class ClickWindow(harness.Probe):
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


class Session(harness.Session):
    """KWin ("kwin") or mutter ("mutter") on Wayland, nested in a private Xvfb display of
    size, on a private session bus, with XWayland. Every process it starts ends with
    close(). KWin may scale its output (scale 2: size is logical, the Xvfb display and every
    position and picture of the test bed are in the output's pixels, twice as many). KWin may
    have several outputs of size (outputs=2), side by side on the Xvfb display."""

    def __init__(self, kind="kwin", size=(1280, 720), tag="wayland", scale=1,
                 extension="enabled", compositor_env=None, outputs=1):
        if kind not in KINDS:
            raise ValueError("kind must be one of %s" % (KINDS,))
        self.kind = kind
        self.extension = extension if kind == "gnome" else None
        self.compositor_env = dict(compositor_env or {})
        self.width, self.height = size
        self.scale = scale
        self.outputs = outputs
        self.tag = tag
        self.procs = []
        self._windows = []
        self.program_logs = []
        self.programs = []  # the program's processes, for the state a failure reports
        self.xvfb = None
        self._xtest_display = None
        self._tmp = tempfile.mkdtemp(prefix="tevaro-wl-")
        self.runtime_dir = os.path.join(self._tmp, "runtime")
        os.makedirs(self.runtime_dir, mode=0o700)
        self._register()  # its output's picture is its Xvfb display's, described there
        try:
            # KWin's output window has the logical size times the scale, in pixels; several
            # outputs stand side by side.
            self.xvfb = harness.Display(size=(size[0] * scale * outputs, size[1] * scale),
                                        tag=tag + "-xvfb")
            self._start_bus()
            if kind == "gnome":
                self._start_system_bus()
                self._prepare_gnome_home()
                self._start_again_on_crash(self._start_gnome_shell)
            else:
                self._start_again_on_crash(self._start_compositor)
        except BaseException:
            self.close()
            raise

    def _base_env(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY", "DISPLAY",
                            "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_TYPE",
                            "XDG_CURRENT_DESKTOP", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                            "QT_WAYLAND_SHELL_INTEGRATION", "KDE_FULL_SESSION")}
        if getattr(self, "system_bus", None):
            env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus
        env.update(XDG_RUNTIME_DIR=self.runtime_dir, HOME=self._tmp,
                   XDG_CONFIG_HOME=os.path.join(self._tmp, "config"),
                   XDG_DATA_HOME=os.path.join(self._tmp, "data"),
                   XDG_CACHE_HOME=os.path.join(self._tmp, "cache"))
        return env

    def _start_bus(self):
        socket_path = os.path.join(self._tmp, "bus")
        self.bus = "unix:path=" + socket_path
        proc = harness.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                              "--address=" + self.bus], self._base_env(), self._log("dbus"))
        self.procs.append(proc)

        def ready():
            if proc.poll() is not None:
                raise RuntimeError("dbus-daemon ended; see " + self._log("dbus"))
            return os.path.exists(socket_path)
        wait_until(ready, 10, 0.02, "the session bus at " + socket_path)

    # -- GNOME Shell ---------------------------------------------------------------------

    def _start_system_bus(self):
        # The shell asks the system bus for logind, accounts and the like; the machine may run
        # none (a container has /run/systemd/seats but no bus). A private bus answers that no
        # one is there, which the shell takes in its stride.
        socket_path = os.path.join(self._tmp, "system-bus")
        self.system_bus = "unix:path=" + socket_path
        proc = harness.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                              "--address=" + self.system_bus], self._base_env(),
                             self._log("system-dbus"))
        self.procs.append(proc)
        wait_until(lambda: os.path.exists(socket_path), 10, 0.02,
                   "the system bus at " + socket_path)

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

    def _start_gnome_shell(self, attempt=1):
        env = self.gnome_env()
        env.update(DISPLAY=self.xvfb.name,
                   MUTTER_DEBUG_DUMMY_MODE_SPECS="%dx%d" % (self.width, self.height))
        env.update(self.compositor_env)
        # A socket name of its own per try: a crashed try may leave its socket behind.
        self.wayland = "tevaro-wl-%d-%d" % (os.getpid(), attempt)
        self._compositor_log = self._log("gnome-shell" if attempt == 1
                                         else "gnome-shell-%d" % attempt)
        proc = harness.spawn(["gnome-shell", "--nested", "--wayland", "--wayland-display",
                              self.wayland], env, self._compositor_log)
        self.procs.append(proc)
        self.compositor = proc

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
        if self.kind == "kwin":
            # The installed binary carries file capabilities, which a container may refuse to
            # execute; a plain copy of it runs the same.
            binary = os.path.join(self._tmp, "kwin_wayland")
            shutil.copyfile(shutil.which("kwin_wayland"), binary)
            os.chmod(binary, 0o755)
            argv = [binary, "--x11-display", self.xvfb.name, "--width", str(self.width),
                    "--height", str(self.height), "--xwayland", "--socket", self.wayland,
                    "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities", script]
            if self.scale != 1:
                argv[-1:-1] = ["--scale", str(self.scale)]
                self._write_kwin_output_config()
            if self.outputs != 1:
                argv[-1:-1] = ["--output-count", str(self.outputs)]
        else:
            env["MUTTER_DEBUG_DUMMY_MODE_SPECS"] = "%dx%d" % (self.width, self.height)
            argv = ["mutter", "--nested", "--wayland", "--wayland-display", self.wayland,
                    "--sm-disable", "--", script]
        self._compositor_log = self._log(self.kind if attempt == 1
                                         else "%s-%d" % (self.kind, attempt))
        proc = harness.spawn(argv, env, self._compositor_log)
        self.procs.append(proc)
        self.compositor = proc
        with open(pid_file + ".tmp", "w") as f:
            f.write("%d\n" % proc.pid)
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
        if self.kind == "kwin":
            wait_until(lambda: "boolean" in self.dbus_call(
                "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.isScriptLoaded",
                "string:none", check=False), 30, 0.1, "KWin's scripting on the bus")
            if self.outputs > 1:
                self._place_outputs()
            if self.scale != 1:
                self._check_kwin_scale()

    def _write_kwin_output_config(self):
        """The outputs at the session's scale in KWin's saved output configuration, which
        KWin 6 reads at start: KWin 6 takes --scale only for the size of its output windows
        and gives an output the scale saved for it, else its own guess (1 for an output of no
        physical size). KWin 5.27 takes --scale as the outputs' scale and reads no such file."""
        width, height = self.width * self.scale, self.height * self.scale
        outputs = [{"connectorName": "X11-%d" % i, "scale": self.scale,
                    "mode": {"width": width, "height": height, "refreshRate": 60000}}
                   for i in range(self.outputs)]
        setup = [{"enabled": True, "outputIndex": i, "priority": i,
                  "position": {"x": i * self.width, "y": 0}} for i in range(self.outputs)]
        folder = os.path.join(self._tmp, "config")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "kwinoutputconfig.json"), "w") as f:
            json.dump([{"name": "outputs", "data": outputs},
                       {"name": "setups", "data": [{"lidClosed": False, "outputs": setup}]}],
                      f, indent=4)

    def _check_kwin_scale(self):
        """Raises unless every output KWin made has the session's scale and logical size: the
        test bed's positions and pictures count on it."""
        want = [(self.scale, (i * self.width, 0, self.width, self.height))
                for i in range(self.outputs)]
        got = [(o["scale"], o["geometry"]) for o in self.kwin_outputs()]
        if got != want:
            raise RuntimeError("KWin's outputs (scale, logical geometry) are %s, not %s:\n%s"
                               % (got, want, self.compositor_log()))

    def kwin_outputs(self):
        """KWin's outputs as its support information lists them, in its order: dicts of name,
        geometry (logical x, y, width, height) and scale."""
        info = self.dbus_call("org.kde.KWin", "/KWin", "org.kde.KWin.supportInformation")
        out = []
        for block in re.split(r"\nScreen \d+:\n", info)[1:]:
            name = re.search(r"^Name: (.*)$", block, re.M).group(1)
            geometry = re.search(r"^Geometry: (-?\d+),(-?\d+),(\d+)x(\d+)$", block, re.M)
            scale = float(re.search(r"^Scale: (\S+)$", block, re.M).group(1))
            out.append({"name": name, "geometry": tuple(int(v) for v in geometry.groups()),
                        "scale": int(scale) if scale.is_integer() else scale})
        return out

    def _place_outputs(self):
        """KWin opens each output as a window of its own at the Xvfb's origin, one over the
        other; each goes where KWin places that output (side by side, in the order created),
        so that the Xvfb's picture and pointer are KWin's desktop one to one."""
        step = self.width * self.scale

        def windows():
            # Found by the title KWin gives them: xdotool's search by name misses it.
            out = [int(w) for w in self.xvfb.xdotool("search", "--name", "").split()
                   if "KDE Wayland Compositor" in self.xvfb.xdotool("getwindowname", w)]
            return sorted(out) if len(out) == self.outputs else None
        ids = wait_until(windows, 10, 0.1, "%d KWin output windows" % self.outputs)
        for i, w in enumerate(ids):
            self.xvfb.xdotool("windowmove", w, i * step, 0)
            wait_until(lambda: "Position: %d,0 " % (i * step) in self.xvfb.xdotool(
                "getwindowgeometry", w), 5, 0.02, "KWin output %d at x %d" % (i, i * step))

    def restart_compositor(self):
        """Ends the compositor and starts it again on the same output, socket name and bus, as
        when KWin restarts in a running session; returns once it is up again."""
        harness.kill_group(self.compositor)
        self.procs.remove(self.compositor)
        self._start_compositor(self._attempt)  # the same socket name as before

    def compositor_log_path(self):
        return self._compositor_log

    def compositor_log(self):
        try:
            with open(self._compositor_log, "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    # -- environments ------------------------------------------------------------------

    def session_env(self):
        """Environment of a program started in this Wayland session, as a desktop would
        start it: both displays, the session bus, the session type."""
        env = self._base_env()
        env.update(WAYLAND_DISPLAY=self.wayland, DISPLAY=self.xwayland,
                   DBUS_SESSION_BUS_ADDRESS=self.bus, XDG_SESSION_TYPE="wayland",
                   XDG_CURRENT_DESKTOP="KDE" if self.kind == "kwin" else "GNOME")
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
        proc = harness.spawn([binary or harness.program_path()] + list(args), full, log_path,
                             cwd=self._tmp)
        self.procs.append(proc)
        self.program_logs.append(log_path)
        self.programs.append(proc)
        return harness.Program(self.xvfb, proc, log_path)

    def start_click_window(self, size=(400, 300), color="#20a040", title="tevaro-click"):
        """Starts the probe window as a native Wayland client (ClickWindow) and returns once it
        has painted."""
        argv = [os.path.abspath(harness.probe_path()), "--local", "--geometry",
                "%dx%d+0+0" % size, "--color", color, "--title", title]
        log_path = self._log("click-window")
        proc = harness.spawn(argv, self.wayland_env(), log_path, cwd=self._tmp,
                             pipe_stdout=True)
        win = ClickWindow(self, proc, log_path, size, color)
        self.procs.append(proc)
        self._windows.append(win)
        win.wait_line("shown ", 15.0)
        return win

    def start_x11_probe(self, geometry, color="#a04020", title="tevaro-x11-probe"):
        """Starts the e2e probe window (PROBE_BIN), an XWayland client, at geometry
        (x, y, w, h) of its client area; returns it once it printed where it is shown."""
        x, y, w, h = geometry
        argv = [os.path.abspath(harness.probe_path()), "--geometry", "%dx%d+%d+%d" % (w, h, x, y),
                "--color", color, "--title", title]
        env = self.session_env()
        env["QT_QPA_PLATFORM"] = "xcb"
        log_path = self._log("x11-probe")
        proc = harness.spawn(argv, env, log_path, cwd=self._tmp, pipe_stdout=True)
        probe = harness.Probe(self.xvfb, proc, log_path)
        self.procs.append(proc)
        self._windows.append(probe)
        probe.wait_line("shown ", 15.0)
        return probe

    # -- input and pictures, on the nested output --------------------------------------

    def _xtest(self):
        # The pointer moves by XTest, as a real mouse's would: nested mutter takes a warp of
        # the X pointer (xdotool's mousemove) for no motion at all and tells its clients
        # nothing, which hides what a real mouse does.
        if self._xtest_display is None:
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
            display = x11.XOpenDisplay(self.xvfb.name.encode())
            if not display:
                raise RuntimeError("no X connection to " + self.xvfb.name)
            self._xtest_display = (x11, xtst, display)
        return self._xtest_display

    def move(self, x, y):
        """Moves the compositor's pointer to output position (x, y) and waits for it."""
        x11, xtst, display = self._xtest()
        xtst.XTestFakeMotionEvent(display, -1, int(x), int(y), 0)
        x11.XFlush(display)
        wait_until(lambda: self.pointer() == (int(x), int(y)), 2, 0.005,
                   "pointer at %s" % ((x, y),))

    def click(self, x, y, button=1):
        self.click_at(x, y, button)

    def click_at(self, x, y, button=1):
        """Moves the pointer to (x, y) and clicks in one request, so that nothing on screen
        moves in between (the orb follows the pointer a frame later)."""
        x11, xtst, display = self._xtest()
        xtst.XTestFakeMotionEvent(display, -1, int(x), int(y), 0)
        xtst.XTestFakeButtonEvent(display, button, 1, 0)
        xtst.XTestFakeButtonEvent(display, button, 0, 0)
        x11.XFlush(display)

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
        if getattr(self, "xauthority", ""):
            env["XAUTHORITY"] = self.xauthority
        tree = run(["xwininfo", "-root", "-tree"], env)
        lines.append("== XWayland's windows\n" + tree)
        for line in tree.splitlines():
            words = line.split()
            if words and words[0].startswith("0x") and '"tevaro' in line:
                lines.append("== xprop -id %s\n%s" % (words[0], run(["xprop", "-id", words[0]],
                                                                      env)))
        if self.kind == "gnome":
            try:
                actors = self.shell_eval(
                    "global.get_window_actors().map(a => { const w = a.get_meta_window();"
                    " const r = w.get_frame_rect(); return [w.get_title(), w.get_pid(),"
                    " w.get_window_type(), a.visible, a.opacity, w.minimized, w.is_above(),"
                    " r.x, r.y, r.width, r.height]; })")
                lines.append("== the shell's window actors (title, pid, type, visible, opacity,"
                             " minimized, above, x, y, width, height)\n" + json.dumps(actors))
            except Exception as e:
                lines.append("== the shell's window actors: %s" % e)
        return "\n".join(lines) + "\n"

    # -- the session bus ---------------------------------------------------------------

    def dbus_call(self, dest, path, method, *args, check=True, timeout=10):
        """Calls method ("interface.Method") of dest at path with dbus-send's typed args
        ("string:x", "int32:3"); returns dbus-send's printed reply."""
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus)
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=" + dest, path,
                            method] + list(args), env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=timeout)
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

    def kwin_script_loaded(self, name):
        """Whether KWin has a script loaded under name."""
        out = self.dbus_call("org.kde.KWin", "/Scripting",
                             "org.kde.kwin.Scripting.isScriptLoaded", "string:" + name)
        return "boolean true" in out

    # -- cleaning up -------------------------------------------------------------------

    def close(self):
        """Stops everything started here, last started first."""
        self._unregister()
        for proc in reversed(self.procs):
            harness.kill_group(proc)
        for win in self._windows:
            win.kill()
        self.procs = []
        self._windows = []
        if self._xtest_display:
            x11, _, display = self._xtest_display
            x11.XCloseDisplay(display)
            self._xtest_display = None
        if self.xvfb:
            self.xvfb.close()
            self.xvfb = None
        shutil.rmtree(self._tmp, ignore_errors=True)


class WaylandTestCase(harness.E2ETestCase):
    """Base for tests on the test bed: self.session(kind) opens a Session closed after the
    test, with a screenshot of its output saved first when the test failed, and fails the
    test on a sanitizer report in the program's output."""

    def setUp(self):
        super().setUp()
        self._sessions = []
        self.addCleanup(self._close_sessions)

    def session(self, kind="kwin", **kwargs):
        require_tools(self, kind)
        kwargs.setdefault("tag", self.artifact("%s%d" % (kind, len(self._sessions))))
        s = Session(kind, **kwargs)
        self._sessions.append(s)
        return s

    def shot(self, session, name, region=None):
        return session.screenshot(self.artifact(name), region)

    def _close_sessions(self):
        failed = self._failed()
        for i, s in enumerate(self._sessions):
            if failed and s.xvfb and s.xvfb.x and getattr(s, "xwayland", ""):
                try:
                    path = os.path.join(harness.artifacts_dir(),
                                        self.artifact("state-%s-%d.txt" % (s.kind, i)))
                    with open(path, "w") as f:
                        f.write(s.state_report())
                except Exception as e:  # a courtesy, as the picture below
                    sys.stderr.write("no state report: %s\n" % e)
            if failed and s.xvfb and s.xvfb.x:
                try:
                    s.screenshot(self.artifact("failure-%s-%d" % (s.kind, i)))
                except Exception as e:  # the picture is a courtesy; the failure is reported
                    sys.stderr.write("no failure screenshot: %s\n" % e)
            s.close()
        reports = [line for s in self._sessions for line in s.sanitizer_reports()]
        if reports:
            self.fail("sanitizer report from the program:\n" + "\n".join(reports[:20]))


__all__.append("WaylandTestCase")


if __name__ == "__main__":
    # By hand: python3 testbed.py [kwin|mutter] starts a session and waits, printing how to
    # reach it, until interrupted.
    kind = sys.argv[1] if len(sys.argv) > 1 else "kwin"
    with Session(kind, tag="manual-" + kind) as s:
        print("output on Xvfb %s; XWayland %s; WAYLAND_DISPLAY=%s; XDG_RUNTIME_DIR=%s; "
              "DBUS_SESSION_BUS_ADDRESS=%s%s" % (
                  s.xvfb.name, s.xwayland, s.wayland, s.runtime_dir, s.bus,
                  "; XAUTHORITY=" + s.xauthority if s.xauthority else ""), flush=True)
        try:
            while s.compositor.poll() is None:
                time.sleep(1)
        except KeyboardInterrupt:
            pass
