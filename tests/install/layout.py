# SPDX-License-Identifier: GPL-3.0-or-later
"""What an installed Tevaro holds, relative to its prefix, and the tools its checks need."""

import glob
import os
import shutil
import unittest

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

# Every file but the AppStream data, whose name carries the component id.
FILES = {
    "bin/tevaro",
    "share/tevaro/Tevaro_text.json",
    "share/applications/tevaro.desktop",
    "share/icons/hicolor/scalable/apps/tevaro.svg",
    # The companion's D-Bus interface, named after it, where D-Bus tools look for interfaces.
    "share/dbus-1/interfaces/org.tevaro.Companion.xml",
} | {"share/icons/hicolor/%dx%d/apps/tevaro.png" % (s, s) for s in ICON_SIZES}
METAINFO_GLOB = "share/metainfo/*.metainfo.xml"
EXTENSIONS = "share/gnome-shell/extensions"  # the GNOME Shell extension's folder is named by its uuid


def build_dir():
    path = os.environ.get("TEVARO_BUILD_DIR")
    if not path:
        raise RuntimeError("TEVARO_BUILD_DIR is not set: point it at the build folder")
    return path


def cache_value(name):
    """A variable of the build's CMake cache; None without it."""
    with open(os.path.join(build_dir(), "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            if key.split(":")[0] == name:
                return value
    return None


def extension_uuid():
    return cache_value("TEVARO_GNOME_EXTENSION_UUID")


def all_files():
    """FILES and the GNOME Shell extension's, relative to the prefix."""
    folder = EXTENSIONS + "/" + extension_uuid()
    return FILES | {folder + "/extension.js", folder + "/metadata.json"}


def require(case, tool, package):
    """The path of tool; without it the test fails under CI and is skipped elsewhere."""
    path = shutil.which(tool)
    if path:
        return path
    message = "%s not found (Debian package %s; scripts/install-deps.sh --test)" % (tool, package)
    if os.environ.get("CI") == "true":
        case.fail(message)
    raise unittest.SkipTest(message)


def files_under(root):
    """Every file and link below root, as paths relative to it."""
    out = set()
    for folder, _, names in os.walk(root):
        for name in names:
            out.add(os.path.relpath(os.path.join(folder, name), root))
    return out


def metainfo_files(prefix_root):
    return glob.glob(os.path.join(prefix_root, METAINFO_GLOB))
