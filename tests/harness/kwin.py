# SPDX-License-Identifier: GPL-3.0-or-later
"""KWin (kwin_wayland) nested in a private Xvfb: one output or several side by side, at a
scale of its own, with its scripting on the session bus."""

import json
import os
import re
import shutil

from .processes import kill_group
from .waiting import wait_until
from .wayland import ReportingSession


class KWinSession(ReportingSession):
    """KWin on Wayland. It may scale its output (scale 2: size is logical, the Xvfb display
    and every position and picture of the test bed are in the output's pixels, twice as
    many), and have several outputs of size (outputs=2), side by side on the Xvfb display."""

    KIND = "kwin"
    DESKTOP = "KDE"
    TOOLS = ("kwin_wayland", "Xwayland", "Xvfb", "xdotool", "dbus-daemon", "dbus-send")

    def __init__(self, size=(1280, 720), tag="wayland", scale=1, outputs=1):
        self.scale = scale
        self.outputs = outputs
        super().__init__(size, tag)

    def _output_size(self):
        # KWin's output window has the logical size times the scale, in pixels; several
        # outputs stand side by side.
        return (self.width * self.scale * self.outputs, self.height * self.scale)

    def _compositor_argv(self, script, env):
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
        return argv

    def _when_up(self):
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
        kill_group(self.compositor)
        self.procs.remove(self.compositor)
        self._start_compositor(self._attempt)  # the same socket name as before


    def kwin_script_loaded(self, name):
        """Whether KWin has a script loaded under name."""
        out = self.dbus_call("org.kde.KWin", "/Scripting",
                             "org.kde.kwin.Scripting.isScriptLoaded", "string:" + name)
        return "boolean true" in out
