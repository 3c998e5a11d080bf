# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows program under wine: the tools found (the program's folder, wine, its server,
wine_helper.exe built with mingw-w64), prefixes made for the tests, the prefix's wine session
started on a display, and the orb's dot read off a window that wine uploads frame by frame.

Without a tool the tests are skipped, and fail under CI=true."""

import os
import shutil
import subprocess
import tempfile
import unittest

from .cases import E2ETestCase
from .images import bubble_box, find_dots
from .processes import artifacts_dir

WINE_HELPER_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "win",
                                  "wine_helper.cpp")
WINE_TIMEOUT_S = 300
# s from Escape to the program's end: the watcher polls every 40 ms; wine adds its own
# scheduling
QUIT_WITHIN_S = 1.0
# wine's exit status when a program's kernel32.dll is not found (c0000135, its low byte)
HALF_MADE_STATUS = 0x35

# Filled by find_tools and the prefixes made: tools, the work folder and the prefixes'
# environments.
WINE = {}


def unavailable(why):
    """Skips the test for want of why; under CI=true that is an error."""
    if os.environ.get("CI") == "true":
        raise RuntimeError("wine end-to-end test cannot run under CI: " + why)
    raise unittest.SkipTest(why)


def _find_wine():
    """A wine loader that starts: $WINE, else Debian's wine64, which lives off PATH."""
    candidates = ([os.environ["WINE"]] if os.environ.get("WINE") else
                  ["wine64", "/usr/lib/wine/wine64", "/usr/lib64/wine/wine64", "wine"])
    env = dict(os.environ, WINEDEBUG="-all")
    for c in candidates:
        path = shutil.which(c)
        if not path:
            continue
        try:
            if subprocess.run([path, "--version"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=60).returncode == 0:
                return path
        except (OSError, subprocess.TimeoutExpired):
            continue
    return None


def _outline_fonts_config(work):
    """A fontconfig file that offers wine the host's outline fonts only.

    Wine's GDI cannot draw colour-bitmap glyphs (the host's emoji font has no others), so in
    a prefix that sees that font every emoji is an empty box. Wine lists whatever files the
    configured folders hold (it does not honour fontconfig's rejectfont), hence a folder of
    links to the other fonts. An outline emoji font such as Symbola then draws the emoji."""
    folder = os.path.join(work, "outline-fonts")
    os.makedirs(folder, exist_ok=True)
    out = subprocess.run(["fc-list", "--format", "%{file}|%{outline}|%{color}\n"],
                         stdout=subprocess.PIPE, timeout=60).stdout.decode()
    n = 0
    for line in out.splitlines():
        path, outline, colour = (line.rsplit("|", 2) + ["", ""])[:3]
        if outline == "True" and colour != "True" and os.path.isfile(path):
            link = os.path.join(folder, "%d-%s" % (n, os.path.basename(path)))
            os.symlink(path, link)
            n += 1
    conf = os.path.join(work, "outline-fonts.conf")
    with open(conf, "w") as f:
        f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n'
                "<fontconfig><dir>%s</dir><cachedir>%s</cachedir></fontconfig>\n"
                % (folder, os.path.join(work, "fontconfig-cache")))
    return conf, n


def outline_emoji_family():
    """The family of an outline font of the host that draws the book's first emoji."""
    lines = subprocess.run(["fc-list", ":charset=1f3ae:outline=True:color=False", "family"],
                           stdout=subprocess.PIPE, timeout=60).stdout.decode().splitlines()
    families = sorted(l.split(",")[0].strip() for l in lines if l.strip())
    return families[0] if families else None


def reg_add(env, key, name, kind, value):
    env = {k: v for k, v in env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    r = subprocess.run([WINE["wine"], "reg", "add", key, "/v", name, "/t", kind, "/d", value,
                        "/f"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=WINE_TIMEOUT_S)
    subprocess.run([WINE["wineserver"], "-w"], env=env, timeout=WINE_TIMEOUT_S)
    if r.returncode != 0:
        raise RuntimeError("wine reg add %s %s failed" % (key, name))


def _wineboot(env, log):
    """wine's first boot of the prefix in env, and the wait for its server to end."""
    r = subprocess.run([WINE["wine"], "wineboot", "--init"], env=env, stdout=log,
                       stderr=subprocess.STDOUT, timeout=WINE_TIMEOUT_S)
    subprocess.run([WINE["wineserver"], "-w"], env=env, timeout=WINE_TIMEOUT_S)
    return r


def _has_system_dlls(prefix):
    return os.path.isfile(os.path.join(prefix, "drive_c", "windows", "system32", "kernel32.dll"))


def make_prefix(name, extra_env):
    """A new 64-bit prefix under the work folder; returns the environment for its programs."""
    env = {
        "WINEPREFIX": os.path.join(WINE["work"], name),
        "WINEARCH": "win64",
        "WINEDEBUG": "-all",
        # No offers to install Mono or Gecko.
        "WINEDLLOVERRIDES": "mscoree,mshtml=",
    }
    if os.path.basename(WINE["wine"]) == "wine64":
        env["WINELOADER"] = WINE["wine"]  # the loader that child processes use too
    env.update(extra_env)
    # Made without a display: wineboot then shows no windows.
    boot_env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    boot_env.update(env)
    log = os.path.join(artifacts_dir(), "wineboot-%s.log" % name)
    with open(log, "wb") as f:
        r = _wineboot(boot_env, f)
        if r.returncode == HALF_MADE_STATUS and not _has_system_dlls(env["WINEPREFIX"]):
            # Wine's first boot of a prefix now and then leaves system32 empty (about one
            # boot in a few hundred here, without any test); the prefix is then of no use,
            # so it is made again from nothing, once, and the log says so.
            f.write(b"tevaro test: wine left the prefix without its system dlls; "
                    b"making it again\n")
            f.flush()
            shutil.rmtree(env["WINEPREFIX"])
            r = _wineboot(boot_env, f)
    if r.returncode != 0:
        raise RuntimeError("wineboot failed (status %d), see %s" % (r.returncode, log))
    WINE["prefixes"].append(env)
    # A crash ends the program instead of waiting in wine's crash dialog.
    reg_add(boot_env, r"HKCU\Software\Wine\WineDbg", "ShowCrashDialog", "REG_DWORD", "0")
    return env


def find_tools():
    """Fills WINE with the program's folder, wine, a work folder and wine_helper.exe built
    there; skips (fails under CI) where one is missing. The other wine tests start so too."""
    folder = os.environ.get("TEVARO_WINDOWS_DIR", "")
    if not os.path.isfile(os.path.join(folder, "tevaro.exe")):
        unavailable("no tevaro.exe in TEVARO_WINDOWS_DIR=%r (scripts/build-windows.sh)" % folder)
    for tool in ("Xvfb", "openbox", "xcompmgr", "xdotool", "fc-list"):
        if not shutil.which(tool):
            unavailable("%s not found" % tool)
    cxx = shutil.which(os.environ.get("MINGW_CXX", "x86_64-w64-mingw32-g++-posix"))
    if not cxx:
        unavailable("mingw-w64 compiler not found")
    wine = _find_wine()
    if not wine:
        unavailable("no working wine (Debian: wine64)")
    wineserver = shutil.which("wineserver") or os.path.join(os.path.dirname(wine), "wineserver")
    if not os.access(wineserver, os.X_OK):
        unavailable("wineserver not found beside %s" % wine)

    work = tempfile.mkdtemp(prefix="tevaro-wine-e2e-")
    WINE.update(folder=folder, wine=wine, wineserver=wineserver, work=work, prefixes=[])

    helper = os.path.join(work, "wine_helper.exe")
    r = subprocess.run([cxx, "-std=c++17", "-O1", "-Wall", "-Wextra", "-static",
                        WINE_HELPER_SOURCE, "-o", helper, "-lgdi32"],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    if r.returncode != 0:
        raise RuntimeError("wine_helper build failed:\n" + r.stdout.decode(errors="replace"))
    WINE["helper"] = helper


def make_outline_fonts_prefix():
    """The prefix the tests run tevaro.exe in: the host's outline fonts only."""
    conf, n = _outline_fonts_config(WINE["work"])
    if n == 0:
        raise RuntimeError("fc-list names no outline font")
    return make_prefix("prefix", {"FONTCONFIG_FILE": conf})


def tear_down():
    """Ends every prefix's server and removes the work folder."""
    if WINE.get("work"):
        for env in WINE["prefixes"]:
            stop_wineserver(env)
        shutil.rmtree(WINE["work"], ignore_errors=True)


def start_session(d, env):
    """Starts the prefix's wine session on display d, for the test's programs to join.

    Wine starts a session's own processes (wineboot, services.exe, winedevice.exe) from its
    first program, and they write into that program's output: a crash of one of them, which
    is wine's, would then read as tevaro.exe's. Started here by a program of no interest,
    under a server kept up until the display closes, they write into a log of their own."""
    run_env = dict(os.environ, **env)
    subprocess.run([WINE["wineserver"], "-p"], env=run_env, timeout=60)
    session = d.start_program(["cmd", "/c", "exit"], env=env, binary=WINE["wine"],
                              cwd=WINE["work"], log="wine-session")
    status = session.wait(WINE_TIMEOUT_S)
    if status != 0:
        raise RuntimeError("wine's session did not start (status %s): %s"
                           % (status, session.output()))


def stop_wineserver(env):
    """Ends the wine server of the prefix of env, and every process in it: only that
    test's own prefix."""
    env = dict(os.environ, **env)
    subprocess.run([WINE["wineserver"], "-k"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)
    subprocess.run([WINE["wineserver"], "-w"], env=env, timeout=60)


class WineCase(E2ETestCase):
    """Base of the tests of tevaro.exe under wine."""

    # Rests the pointer at p, still moving slightly so that no patrol starts; the one dot.
    # Under wine on Xvfb every frame uploads the whole translucent window, so the frame rate
    # falls well below 60: the orb is given 3 s to settle.
    # A picture can catch the window midway through an upload, with parts of two frames in
    # it; so it counts only once the picture taken right after it agrees on the dots and the
    # bubble beside them, and the pointer is held a little longer otherwise.
    # Returns the one dot, the bubble's box near it (or None) and the picture.
    def dot_at(self, d, p, name):
        def measure(img):
            dots = find_dots(img)
            if len(dots) != 1:
                return dots, None
            dot = dots[0]
            return dots, bubble_box(img, region=(int(dot[0]) - 40, int(dot[1]) - 400,
                                                        520, 355))

        def agree(a, b):
            (dots_a, box_a), (dots_b, box_b) = a, b
            if len(dots_a) != 1 or len(dots_b) != 1 or (box_a is None) != (box_b is None):
                return False
            if max(abs(u - v) for u, v in zip(dots_a[0], dots_b[0])) > 0.75:
                return False
            return box_a is None or max(abs(u - v) for u, v in zip(box_a, box_b)) <= 1

        hold = 3.0
        for _ in range(5):
            d.hold(p[0], p[1], hold)
            first = measure(d.screenshot())
            img = d.screenshot()
            second = measure(img)
            if agree(first, second):
                break
            hold = 0.6
        img.save_png(os.path.join(artifacts_dir(), self.artifact(name + ".png")))
        dots, box = second
        self.assertEqual(len(dots), 1, "dots %s" % dots)
        return dots[0], box, img
