# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows installer as a user meets it: tevaro-windows.msi, installed silently under wine
in a fresh prefix for each test; the Start-menu shortcut and the program started through it
(on Xvfb with openbox and xcompmgr, as test_wine_program runs it); "Apps and features"; the
sign-in entry; an upgrade over an older package of the same upgrade code; and the uninstall,
after which the prefix's files and the user's registry hive are as before, but for the
user's own book and Windows Installer's own empty folders and keys.

Environment: TEVARO_WINDOWS_DIR (the folder the package was made of), TEVARO_WINDOWS_MSI (the
package), TEVARO_VERSION (its version), WINE, MINGW_CXX. Without them the tests are skipped,
and fail under CI=true.
"""

import filecmp
import os
import re
import shutil
import struct
import subprocess
import unittest

from harness import wine as wp
from harness.constants import OFFSET
from harness.processes import artifacts_dir
from harness.waiting import wait_until
from harness.wine import WineCase

here = os.path.dirname(os.path.abspath(__file__))

MAKE_MSI = os.path.join(here, "..", "..", "desktop", "windows", "make-msi.sh")
OLDER_VERSION = "0.0.1"
OLDER_ONLY = "older-only.txt"   # a file only the older package installs
WINE_TIMEOUT_S = wp.WINE_TIMEOUT_S
# Where Windows Installer keeps its own per-user registrations; it leaves the keys, empty.
INSTALLER_KEYS = "Software\\\\Microsoft\\\\Installer\\\\"
RUN_KEY = "Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run"
UNINSTALL_KEY = "Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\"
# wine's list of the host's fonts, which its GDI rewrites when a program first draws text
# on a display (it drops the colour emoji font there); no package writes it.
WINE_FONTS = "Software\\\\Wine\\\\Fonts"
# A user's own book, which the uninstall must leave alone.
USER_BOOK = '{"TEVARO_LINES": ["My own book, kept over an uninstall."]}'
INSTALL = {}


def setUpModule():
    wp.find_tools()
    msi = os.environ.get("TEVARO_WINDOWS_MSI", "")
    if not os.path.isfile(msi):
        wp.unavailable("no package at TEVARO_WINDOWS_MSI=%r (scripts/build-windows.sh)" % msi)
    version = os.environ.get("TEVARO_VERSION", "")
    if not re.fullmatch(r"\d+\.\d+\.\d+", version):
        wp.unavailable("TEVARO_VERSION not major.minor.build: %r" % version)
    for tool in ("wixl", "wixl-heat", "wrestool"):
        if not shutil.which(tool):
            wp.unavailable("%s not found (scripts/install-deps.sh --windows)" % tool)
    if tuple(map(int, OLDER_VERSION.split("."))) >= tuple(map(int, version.split("."))):
        raise RuntimeError("the older package's %s is not older than %s" % (OLDER_VERSION, version))
    # The older package: the same program with one more file, so that the upgrade can be
    # seen to take the older product away.
    older = os.path.join(wp.WINE["work"], "older")
    shutil.copytree(wp.WINE["folder"], older)
    with open(os.path.join(older, OLDER_ONLY), "w") as f:
        f.write("installed by the older package only\n")
    older_msi = os.path.join(wp.WINE["work"], "tevaro-older.msi")
    with open(os.path.join(artifacts_dir(), "make-older-msi.log"), "wb") as log:
        r = subprocess.run(["bash", MAKE_MSI, older, OLDER_VERSION, older_msi], stdout=log,
                           stderr=subprocess.STDOUT, timeout=300)
    if r.returncode != 0:
        raise RuntimeError("the older package was not built, see make-older-msi.log")
    INSTALL.update(msi=msi, older_msi=older_msi, version=version)


def tearDownModule():
    wp.tear_down()


def windows_path(unix):
    return "Z:" + os.path.abspath(unix).replace("/", "\\")


def unix_path(env, windows):
    """A C:\\ path of the prefix as a host path."""
    drive, rest = windows.split(":\\", 1)
    assert drive.upper() == "C", windows
    return os.path.join(env["WINEPREFIX"], "drive_c", *rest.rstrip("\\").split("\\"))


def read_hive(path):
    """A wine registry file as {key: {value name: raw value text}}."""
    keys = {}
    current = None
    pending = ""
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            line = pending + line.rstrip("\n").lstrip(" " if pending else "")
            pending = ""
            if current is not None and line.endswith(",\\"):  # a long hex value goes on
                pending = line[:-1]
                continue
            if line.startswith("["):
                current = keys.setdefault(line[1:line.rindex("]")], {})
            elif current is not None and line and not line.startswith(("#", ";")):
                name, _, value = line.partition("=")
                current[name] = value
    return keys


def reg_string(raw):
    """A REG_SZ value as wine writes it ("..." with backslash escapes)."""
    if raw is None:
        return None
    m = re.fullmatch(r'(?:str\(\d\):)?"(.*)"', raw)
    assert m, raw
    return re.sub(r"\\(.)", r"\1", m.group(1))


def shortcut(path):
    """(target path, working folder) of a shell link file."""
    with open(path, "rb") as f:
        data = f.read()
    flags = struct.unpack_from("<I", data, 0x14)[0]
    pos = 0x4C
    if flags & 0x1:  # a target id list first
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    target = None
    if flags & 0x2:  # the link information, with the local path
        size, _, info_flags, _, base = struct.unpack_from("<5I", data, pos)
        if info_flags & 0x1:
            s = data[pos + base:]
            target = s[:s.index(b"\0")].decode("latin-1")
        pos += size
    strings = {}
    for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "workdir"), (0x20, "args"),
                      (0x40, "icon")):
        if flags & bit:
            n = struct.unpack_from("<H", data, pos)[0]
            pos += 2
            if flags & 0x80:
                strings[name] = data[pos:pos + 2 * n].decode("utf-16-le")
                pos += 2 * n
            else:
                strings[name] = data[pos:pos + n].decode("latin-1")
                pos += n
    return target, strings.get("workdir", "").rstrip("\0")


def group_icon(path):
    r = subprocess.run(["wrestool", "-x", "-t14", path], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, timeout=60)
    return r.stdout


class WineInstallTest(WineCase):

    def setUp(self):
        super().setUp()
        name = "install-" + self._testMethodName
        # No menu entries for the host's desktop from the shortcut the package makes.
        self.env = wp.make_prefix(name, {"WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"})
        self.profile = self.user_folder()
        os.makedirs(os.path.join(self.profile, "AppData", "Roaming", "Tevaro"))
        with open(self.user_book(), "w") as f:
            f.write(USER_BOOK)
        self.before = self.snapshot()

    def user_folder(self):
        users = os.path.join(self.env["WINEPREFIX"], "drive_c", "users")
        names = [n for n in os.listdir(users) if n != "Public"]
        self.assertEqual(len(names), 1, "users: %s" % names)
        return os.path.join(users, names[0])

    def user_book(self):
        return os.path.join(self.profile, "AppData", "Roaming", "Tevaro", "Tevaro_text.json")

    def headless(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(self.env)
        return env

    def msiexec(self, *args, name):
        """msiexec with a verbose log among the artifacts; its exit status, once the
        prefix's server has written everything out."""
        log = os.path.join(artifacts_dir(), self.artifact(name + ".log"))
        env = self.headless()
        r = subprocess.run([wp.WINE["wine"], "msiexec"] + list(args) + ["/l*v", windows_path(log)],
                           env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=WINE_TIMEOUT_S)
        subprocess.run([wp.WINE["wineserver"], "-w"], env=env, timeout=WINE_TIMEOUT_S)
        return r.returncode

    def install(self, msi, *properties, name="install"):
        status = self.msiexec("/i", windows_path(msi), "/qn", *properties, name=name)
        self.assertEqual(status, 0, "msiexec /i %s failed, see %s.log" % (msi, name))

    def uninstall(self, msi):
        status = self.msiexec("/x", windows_path(msi), "/qn", name="uninstall")
        self.assertEqual(status, 0, "msiexec /x failed, see uninstall.log")

    def snapshot(self):
        """Every file and folder of drive C, and the user's registry hive."""
        drive = os.path.join(self.env["WINEPREFIX"], "drive_c")
        files = set()
        for top, dirs, names in os.walk(drive):
            for n in dirs + names:
                files.add(os.path.relpath(os.path.join(top, n), drive))
        return files, read_hive(os.path.join(self.env["WINEPREFIX"], "user.reg"))

    def install_dir(self):
        return os.path.join(self.profile, "AppData", "Local", "Programs", "Tevaro")

    def hive(self, which="user"):
        return read_hive(os.path.join(self.env["WINEPREFIX"], which + ".reg"))

    def run_value(self):
        return reg_string(self.hive().get(RUN_KEY, {}).get('"Tevaro"'))

    def arp_entries(self):
        """The "Apps and features" entries named Tevaro: {product code key: values}."""
        return {k: v for k, v in self.hive("system").items()
                if k.startswith(UNINSTALL_KEY) and reg_string(v.get('"DisplayName"')) == "Tevaro"}

    def assert_installed(self, folder_of):
        """The installed folder holds exactly the files of the package's folder, the same."""
        want = sorted(os.path.relpath(os.path.join(t, n), folder_of)
                      for t, _, names in os.walk(folder_of) for n in names)
        got = sorted(os.path.relpath(os.path.join(t, n), self.install_dir())
                     for t, _, names in os.walk(self.install_dir()) for n in names)
        self.assertEqual(got, want)
        _, differ, errors = filecmp.cmpfiles(folder_of, self.install_dir(), want, shallow=False)
        self.assertEqual((differ, errors), ([], []))

    def assert_left_as_before(self):
        """After the uninstall: the files and the user's hive as before the install, but for
        Windows Installer's own empty cache folders and registration keys."""
        files_before, hive_before = self.before
        files_after, hive_after = self.snapshot()
        own = {os.path.join("windows", "Installer"),
               os.path.relpath(os.path.join(self.profile, "AppData", "Roaming", "Microsoft",
                                            "Installer"),
                               os.path.join(self.env["WINEPREFIX"], "drive_c"))}
        drive = os.path.join(self.env["WINEPREFIX"], "drive_c")
        added = sorted(f for f in files_after - files_before
                       if not (f in own and not os.listdir(os.path.join(drive, f))))
        self.assertEqual(added, [], "left behind")
        self.assertEqual(sorted(files_before - files_after), [], "taken away")
        with open(self.user_book()) as f:
            self.assertEqual(f.read(), USER_BOOK, "the user's book changed")
        new_keys = sorted(k for k in hive_after.keys() - hive_before.keys()
                          if not (k.startswith(INSTALLER_KEYS) and not hive_after[k]))
        self.assertEqual(new_keys, [], "registry keys left behind")
        # Windows Installer deletes a key that removing its value leaves empty, even one it
        # found there: the Run key, which a new profile has empty, may go, if nothing of the
        # user's was in it.
        gone = sorted(k for k in hive_before.keys() - hive_after.keys()
                      if not (k == RUN_KEY and not hive_before[k]))
        self.assertEqual(gone, [], "keys taken away")
        changed = sorted(k for k in hive_before if k in hive_after and hive_before[k] != hive_after[k]
                         and not k.startswith(WINE_FONTS))
        self.assertEqual(changed, [], "registry values changed: %s" % [
            (k, set(hive_before[k].items()) ^ set(hive_after[k].items())) for k in changed])

    def test_install_start_from_shortcut_and_uninstall(self):
        self.install(INSTALL["msi"])
        self.assert_installed(wp.WINE["folder"])
        self.assertIsNone(self.run_value(), "a sign-in entry nobody asked for")

        # "Apps and features": name, version, publisher and the program's icon.
        entries = self.arp_entries()
        self.assertEqual(len(entries), 1, "entries: %s" % list(entries))
        (arp,) = entries.values()
        self.assertEqual(reg_string(arp.get('"DisplayVersion"')), INSTALL["version"])
        self.assertEqual(reg_string(arp.get('"Publisher"')), "Tevaro maintainers")
        products = [v for k, v in self.hive().items() if k.startswith(INSTALLER_KEYS + "Products\\\\")
                    and reg_string(v.get('"ProductName"')) == "Tevaro"]
        self.assertEqual(len(products), 1)
        icon = unix_path(self.env, reg_string(products[0].get('"ProductIcon"')))
        self.assertTrue(os.path.isfile(icon), icon)
        self.assertEqual(group_icon(icon), group_icon(os.path.join(wp.WINE["folder"], "tevaro.exe")))

        # The Start-menu shortcut names the installed program and its folder.
        lnk = os.path.join(self.profile, "AppData", "Roaming", "Microsoft", "Windows",
                           "Start Menu", "Programs", "Tevaro.lnk")
        self.assertTrue(os.path.isfile(lnk), "no Start-menu shortcut")
        target, workdir = shortcut(lnk)
        self.assertEqual(os.path.normpath(unix_path(self.env, target)),
                         os.path.join(self.install_dir(), "tevaro.exe"))
        self.assertEqual(os.path.normpath(unix_path(self.env, workdir)), self.install_dir())

        self.start_installed(target, workdir)
        self.uninstall(INSTALL["msi"])
        self.assertFalse(os.path.exists(self.install_dir()))
        self.assertFalse(os.path.exists(lnk))
        self.assert_left_as_before()

    def start_installed(self, target, workdir):
        """Starts the shortcut's program in its folder, as the Start menu does: the orb at the
        pointer, and Escape, with a window of wine focused, ends it."""
        d = self.display(wm=True, compositor=True)
        self.before_close(wp.stop_wineserver, self.env)
        wp.start_session(d, self.env)
        clicks = os.path.join(wp.WINE["work"], "install-clicks.log")
        if os.path.exists(clicks):
            os.remove(clicks)

        def lines():
            if not os.path.exists(clicks):
                return []
            with open(clicks) as f:
                return f.read().splitlines()
        helper = d.start_program([wp.WINE["helper"], "clicks", clicks, "300", "250", "700", "500"],
                                 env=self.env, binary=wp.WINE["wine"], cwd=wp.WINE["work"],
                                 log="clicks")
        wait_until(lambda: any(l.startswith("shown ") for l in lines()), 60, 0.1,
                   "the clicks window shown")
        d.move(960, 540)
        app = d.start_program([target], env=self.env, binary=wp.WINE["wine"],
                              cwd=unix_path(self.env, workdir), log="tevaro-installed")
        point = (500, 420)
        dot, _, _ = self.dot_at(d, point, "installed-orb")
        self.assertAlmostEqual(dot[0], point[0] + OFFSET[0], delta=1.5, msg="dot %s" % (dot,))
        self.assertAlmostEqual(dot[1], point[1] + OFFSET[1], delta=1.5, msg="dot %s" % (dot,))
        self.assertTrue(app.running(), app.output())
        d.xdotool("click", 1)
        wait_until(lambda: "focus 0 0" in lines(), 5, 0.05, "the clicks window focused")
        d.xdotool("keydown", "Escape")
        try:
            status = app.wait(wp.QUIT_WITHIN_S + 5)
        finally:
            d.xdotool("keyup", "Escape")
        self.assertEqual(status, 0, app.output())
        self.assertTrue(helper.running())
        # The display and the prefix's server go now: the uninstall that follows waits for
        # the server to write the registry out, which a session kept for the display holds.
        wp.stop_wineserver(self.env)
        d.close()
        self._displays.remove(d)

    def test_sign_in_entry_only_when_asked(self):
        self.install(INSTALL["msi"], "AUTOSTART=1")
        exe = os.path.join(self.install_dir(), "tevaro.exe")
        value = self.run_value()
        self.assertIsNotNone(value, "no sign-in entry with AUTOSTART=1")
        m = re.fullmatch(r'"(.*)"', value)
        self.assertIsNotNone(m, "the program's path unquoted: %r" % value)
        self.assertEqual(os.path.normpath(unix_path(self.env, m.group(1))), exe)
        self.uninstall(INSTALL["msi"])
        self.assertIsNone(self.run_value())
        self.assert_left_as_before()

    def test_upgrade_replaces_older_package(self):
        self.install(INSTALL["older_msi"], "AUTOSTART=1", name="install-older")
        self.assertTrue(os.path.isfile(os.path.join(self.install_dir(), OLDER_ONLY)))
        (older,) = self.arp_entries().values()
        self.assertEqual(reg_string(older.get('"DisplayVersion"')), OLDER_VERSION)

        # Silent, with no features named: the sign-in choice of the older one carries over.
        self.install(INSTALL["msi"], name="install-newer")
        entries = self.arp_entries()
        self.assertEqual([reg_string(v.get('"DisplayVersion"')) for v in entries.values()],
                         [INSTALL["version"]])
        self.assert_installed(wp.WINE["folder"])
        self.assertIsNotNone(self.run_value(), "the sign-in entry lost in the upgrade")

        # The older package over the newer one is refused, and changes nothing.
        status = self.msiexec("/i", windows_path(INSTALL["older_msi"]), "/qn", name="downgrade")
        self.assertNotEqual(status, 0, "a downgrade went through")
        self.assertEqual([reg_string(v.get('"DisplayVersion"')) for v in self.arp_entries().values()],
                         [INSTALL["version"]])
        self.assert_installed(wp.WINE["folder"])

        self.uninstall(INSTALL["msi"])
        self.assertEqual(self.arp_entries(), {})
        self.assert_left_as_before()


if __name__ == "__main__":
    unittest.main()
