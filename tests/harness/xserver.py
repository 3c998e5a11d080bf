# SPDX-License-Identifier: GPL-3.0-or-later
"""Private X servers: Xvfb, and Xorg with the dummy video driver for desktops of several
monitors; each taken as ready only once it accepts clients on its socket file."""

import os
import random
import re
import select
import shutil
import time

from .processes import kill_group, spawn
from .xproto import X_SOCKET_DIR, x_socket_path


def ensure_x_socket_dir():
    """Makes the X servers' socket folder, world-writable and sticky, unless it exists.

    On a machine that has never run an X server, servers started at the same moment race to
    make it; a loser logs "Cannot create /tmp/.X11-unix", makes no socket file, listens on
    the abstract socket only, and still reports itself ready. Made before any server starts,
    it is never raced for."""
    old = os.umask(0)
    try:
        os.mkdir(X_SOCKET_DIR, 0o1777)
    except FileExistsError:
        pass
    finally:
        os.umask(old)


def start_xvfb(args, log_path, number=None, timeout=15.0):
    """Starts Xvfb with args on display `number`, or on one it picks itself when None, and
    waits until it accepts clients on its socket file as well as on the abstract socket.
    Returns its Popen with .display (":N") and .number set, or None."""
    # A server that could not make its socket file still reports ready; clients that look
    # for the file (and other tools) would not find it. It is never taken as ready.
    return _start_server(["Xvfb"] + list(args), log_path, number, timeout)


def _start_server(argv, log_path, number, timeout):
    # The server writes its display number to the pipe once it accepts clients.
    ensure_x_socket_dir()
    rfd, wfd = os.pipe()
    argv = argv[:1] + ([":%d" % number] if number is not None else []) + list(argv[1:])
    proc = spawn(argv + ["-displayfd", str(wfd)], dict(os.environ), log_path, pass_fds=(wfd,))
    os.close(wfd)
    got = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and proc.poll() is None and b"\n" not in got:
        ready, _, _ = select.select([rfd], [], [], 0.1)
        if ready:
            chunk = os.read(rfd, 64)
            if not chunk:
                break
            got += chunk
    os.close(rfd)
    if b"\n" not in got or proc.poll() is not None:
        kill_group(proc)
        return None
    proc.number = int(got.strip())
    proc.display = ":%d" % proc.number
    if not os.path.exists(x_socket_path(proc.number)):
        with open(log_path, "ab") as f:
            f.write(b"harness: no socket file %s; server not taken\n"
                    % x_socket_path(proc.number).encode())
        kill_group(proc)
        return None
    return proc


# The server binary itself: Debian's Xorg command is a wrapper that gives it root's rights
# and a console, which a test server needs neither of.
XORG_BINARIES = ("/usr/lib/xorg/Xorg", "/usr/libexec/Xorg")

# Xorg with the dummy video driver: 16 outputs (DUMMY0 to DUMMY15) that xrandr places
# anywhere on a framebuffer of up to 8192 x 4096 px; no input devices but the server's own
# core pointer and keyboard, which XTEST (xdotool) drives.
XORG_DUMMY_CONFIG = """\
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "AllowEmptyInput" "true"
  Option "DontVTSwitch" "true"
  Option "PciForceNone" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 262144
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 8192 4096
  EndSubSection
EndSection
"""


def xorg_binary():
    for path in XORG_BINARIES:
        if os.access(path, os.X_OK):
            return path
    return None


def start_xorg(args, log_path, number, folder, timeout=20.0):
    """Starts Xorg with the dummy video driver on display `number`, with a config file, an
    empty config folder and its own log in `folder` (made if missing), and waits as start_xvfb
    does. Returns its Popen with .display and .number, or None; never needs root's rights."""
    binary = xorg_binary()
    if binary is None:
        raise RuntimeError("Xorg is missing: scripts/install-deps.sh --test installs it "
                           "(xserver-xorg-core, xserver-xorg-video-dummy)")
    os.makedirs(folder, exist_ok=True)
    config = os.path.join(folder, "xorg.conf")
    with open(config, "w") as f:
        f.write(XORG_DUMMY_CONFIG)
    os.makedirs(os.path.join(folder, "conf.d"), exist_ok=True)
    argv = [binary, "-config", config, "-configdir", os.path.join(folder, "conf.d"),
            "-logfile", os.path.join(folder, "Xorg.log"), "-novtswitch", "-sharevts",
            "-nolisten", "tcp", "-noreset", "-dpi", "96"] + list(args)
    proc = _start_server(argv, log_path, number, timeout)
    if proc is None:
        # Its own log says why; kept beside the harness's.
        try:
            shutil.copy(os.path.join(folder, "Xorg.log"), log_path + ".Xorg.log")
        except OSError:
            pass
        return None
    return proc


def parse_monitor(geometry):
    """(x, y, w, h) of a monitor written as xrandr writes it, "WxH+X+Y"."""
    m = re.fullmatch(r"(\d+)x(\d+)([+-]\d+)([+-]\d+)", geometry)
    if not m:
        raise ValueError("not a monitor: %r" % geometry)
    w, h, x, y = (int(v) for v in m.groups())
    return x, y, w, h


def client_env(display, runtime_dir):
    """This process's environment for a client of display, without the settings that would
    send it elsewhere (Wayland, another platform) or scale what it draws."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY",
                        "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS")}
    env.update(DISPLAY=display, XDG_RUNTIME_DIR=runtime_dir)
    return env




# Displays tried, away from the low numbers desktops and other tools use.
FIRST_DISPLAY, LAST_DISPLAY = 300, 5900


def start_on_free_number(start, what, log_path, tries=40):
    """start(n) on display numbers n picked at random, skipping those in use, until one
    starts; returns its Popen. A server that lost the race for its number, or failed, is
    followed by another number."""
    rng = random.Random(os.getpid() ^ int(time.time() * 1000))
    for _ in range(tries):
        n = rng.randrange(FIRST_DISPLAY, LAST_DISPLAY)
        if os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists(x_socket_path(n)):
            continue
        proc = start(n)
        if proc:
            return proc
    raise RuntimeError("could not start %s; see %s" % (what, log_path))
