# SPDX-License-Identifier: GPL-3.0-or-later
"""The window managers and compositing managers a display can run, each started on it and
waited for until it manages (or composites) windows."""

import os
import shlex

from .processes import spawn
from .waiting import wait_until

WINDOW_MANAGERS = {
    "i3": {
        "argv": ["i3", "-c", "{cfg}/i3/config"],
        # No bar, no start-up wizard; the focus moves by clicks and activation only.
        "files": {"i3/config": "# i3 config file (v4)\nfont pango:monospace 8\n"
                               "focus_follows_mouse no\n"},
    },
    # A style without a wallpaper: the default one's setter reports the picture it cannot
    # show in a window of its own, which takes the focus. Without its version the file is
    # taken for an old one and replaced by the system's.
    "fluxbox": {"argv": ["fluxbox"],
                "files": {"~/.fluxbox/init": (
                    "session.configVersion: 13\n"
                    "session.screen0.toolbar.visible: false\n"
                    "session.styleFile: /usr/share/fluxbox/styles/BlueFlux\n")}},
    "icewm": {"argv": ["icewm"]},
    "awesome": {"argv": ["awesome"]},
    # Both composite by themselves, as their desktops ship them; each runs with a session bus
    # of its own, where their settings services would be.
    "xfwm4": {"argv": ["dbus-run-session", "--", "xfwm4", "--compositor=on",
                       "--sm-client-disable"], "composites": True},
    "kwin_x11": {"argv": ["dbus-run-session", "--", "kwin_x11", "--replace"],
                 "env": {"KWIN_COMPOSE": "O2"}, "composites": True},
}




def start_window_manager(display, name):
    """Starts window manager `name` (openbox or one of WINDOW_MANAGERS) on display, with a
    configuration folder (XDG_CONFIG_HOME) of the display's own; returns once it manages
    windows."""
    cfg = os.path.join(display.folder, "config")
    os.makedirs(cfg, exist_ok=True)
    env = dict(display.env, XDG_CONFIG_HOME=cfg)
    if name == "openbox":
        _start_openbox(display, env)
    else:
        _start_listed(display, name, cfg, env)


def _start_openbox(display, env):
    # Owning WM_S0 is not ready: openbox takes the selection early in its start, and a
    # window mapped between then and its event loop was never managed, so it stayed
    # unmapped (a Qt 6 probe, about 1 start in 40 on two busy CPUs). --startup runs its
    # command once openbox manages windows.
    ready = os.path.join(display.folder, "openbox-ready")
    argv = ["openbox", "--sm-disable", "--startup", "touch " + shlex.quote(ready)]
    display.procs.append(spawn(argv, env, display._log("openbox")))
    wait_until(lambda: os.path.exists(ready), 15, 0.02, "openbox running its startup command")
    if not display.x.selection_owner("WM_S0"):
        raise RuntimeError("openbox started but does not own WM_S0")


def _start_listed(display, name, cfg, env):
    if name not in WINDOW_MANAGERS:
        raise ValueError("no window manager %r; known: %s" % (name, sorted(WINDOW_MANAGERS)))
    wm = WINDOW_MANAGERS[name]
    # Their settings and state go to a home of their own, not the user's.
    home = os.path.join(display.folder, "home")
    os.makedirs(home, exist_ok=True)
    env = dict(env, HOME=home, **wm.get("env", {}))
    for path, text in wm.get("files", {}).items():
        full = (os.path.join(home, path[2:]) if path.startswith("~/")
                else os.path.join(cfg, path))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text.replace("{cfg}", cfg))
    argv = [a.replace("{cfg}", cfg) for a in wm["argv"]]
    display.procs.append(spawn(argv, env, display._log(name)))
    wait_managing(display.x, name)
    if wm.get("composites"):
        wait_until(lambda: display.x.selection_owner("_NET_WM_CM_S0"), 30, 0.05,
                   "%s compositing (owning _NET_WM_CM_S0)" % name)


def wait_managing(x, name, timeout=30.0):
    """Waits until the window manager `name` on the display of XConnection x manages
    windows: a window mapped now gets its WM_STATE. Owning WM_S0 is not enough (see openbox
    above), and not every one has a start-up hook."""
    probe = x.create_window(0, 0, 64, 48)
    x.map_window(probe)
    try:
        wait_until(lambda: x.property(probe, "WM_STATE") is not None, timeout, 0.05,
                   "%s managing a new window (its WM_STATE)" % name)
    finally:
        x.destroy_window(probe)
        x.input_focus()  # a round trip: the window is gone before the test goes on


# The compositing managers a display can start beside its window manager.
COMPOSITORS = {
    "xcompmgr": ["xcompmgr"],
    # No configuration of the user's; picom's own default effects are all off.
    "picom": ["picom", "--config", "/dev/null", "--backend", "xrender"],
}


def start_compositor(display, name="xcompmgr"):
    """Starts compositing manager `name` on display; returns once it owns _NET_WM_CM_S0."""
    display.procs.append(spawn(COMPOSITORS[name], display.env, display._log(name)))
    wait_until(lambda: display.x.selection_owner("_NET_WM_CM_S0"), 15, 0.05,
               "%s owning _NET_WM_CM_S0" % name)
