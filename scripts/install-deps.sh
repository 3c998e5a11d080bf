#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that a task needs; skips what is there.
#   (none)         the build
#   --test         the whole test suite
#   --bench        the benchmarks
#   --windows      the Windows cross-build and the Qt it is built against
#   --fresh-check  the fresh-machine check
# The toolkit: --qt5 (Qt 5.15) and/or --qt6 (Qt 6); both may be given. Without either, the
# one this release's layer shell is built for (scripts/toolkit.sh).
set -euo pipefail

usage() {
  echo "usage: $0 [--test | --bench | --windows | --fresh-check] [--qt5] [--qt6]" >&2
  exit 2
}

kind=""
qt5=0
qt6=0
for arg in "$@"; do
  case "$arg" in
    --test | --bench | --windows | --fresh-check)
      [[ -z "$kind" || "$kind" == "$arg" ]] || usage
      kind="$arg" ;;
    --qt5) qt5=1 ;;
    --qt6) qt6=1 ;;
    *) usage ;;
  esac
done
source "$(dirname "$0")/toolkit.sh"
ensure_apt_lists
if [[ $qt5 -eq 0 && $qt6 -eq 0 ]]; then
  case "$(default_toolkit)" in 6) qt6=1 ;; *) qt5=1 ;; esac
fi

packages=(build-essential cmake ninja-build libx11-dev libxext-dev libxfixes-dev libxcb1-dev)
# Headers, CMake packages and the Test module of each toolkit, with its xcb and offscreen
# platform plugins (the Qt 6 ones are a package of their own). The X11 extras tell the X11
# layer which display Qt 5 connected to (Qt 6 says so itself).
[[ $qt5 -eq 1 ]] && packages+=(qtbase5-dev libqt5x11extras5-dev)
[[ $qt6 -eq 1 ]] && packages+=(qt6-base-dev qt6-qpa-plugins)
# The layer shell and the Wayland platform give the overlay its input-less surface under KWin;
# each release builds the layer shell for one toolkit (Debian 12: Qt 5, Debian 13: Qt 6), so it
# comes with that toolkit only. The Wayland client headers and Qt's private ones (its platform
# interface names the window's Wayland surface) let the layer surface paint into buffers of the
# program's own.
layer_qt="$(layer_shell_toolkit)"
[[ $qt5 -eq 1 && "$layer_qt" == 5 ]] &&
  packages+=(liblayershellqtinterface-dev layer-shell-qt qtwayland5 libwayland-dev qtbase5-private-dev)
[[ $qt6 -eq 1 && "$layer_qt" == 6 ]] &&
  packages+=(liblayershellqtinterface-dev layer-shell-qt qt6-wayland libwayland-dev qt6-base-private-dev)
case "$kind" in
  --test)
    # xterm: a terminal for the Escape tests to type into. clang with libclang-rt-dev, the
    # sanitizer runtime of the release's own clang: the fuzzer. desktop-file-utils, appstream,
    # dpkg-dev and file (cpack finds the binaries with it): the checks of the installed menu
    # entry, metadata and Debian package. pkg-config: the fuzzer build. llvm: llvm-symbolizer,
    # without which the fuzzer's leak reports lack function names and the suppressions of
    # known third-party leaks do not match. kwin-wayland, mutter, gnome-shell, xwayland, dbus:
    # the Wayland test bed (gnome-shell also brings gnome-extensions; librsvg2-common lets it
    # load its SVG icons, which a minimal system lacks). fonts-symbola: a font
    # wine can draw the book's emoji with (tests/win). xserver-xorg-core with the dummy video
    # driver and x11-xserver-utils (xrandr): a desktop of several monitors, which both toolkits
    # see as several screens (tests/e2e).
    packages+=(xvfb xdotool imagemagick xcompmgr openbox x11-utils python3 xterm
               xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
               fonts-noto-cjk fonts-noto-color-emoji fonts-symbola mingw-w64 wine64
               clang libclang-rt-dev llvm procps
               desktop-file-utils appstream dpkg-dev file pkg-config
               kwin-wayland mutter gnome-shell librsvg2-common xwayland dbus)
    # gjs: the shell's extensions service, which gnome-extensions asks on the test bed's bus.
    packages+=(gjs)
    # nodejs: node --check, the syntax check of the cursor script the program hands KWin.
    packages+=(nodejs)
    # The Wayland test bed's native click window, on each toolkit built.
    [[ $qt6 -eq 1 ]] && packages+=(qt6-wayland)
    # sway: the wlroots test bed (swaymsg for its IPC, swaybar as the tray's host), run as a
    # user of its own, since sway refuses root (useradd from passwd, setpriv from util-linux).
    packages+=(sway passwd util-linux)
    # The X11 window managers the end-to-end matrix runs the program under (tests/e2e/
    # test_window_managers.py), picom as the compositor for those without one of their own,
    # and wmctrl to activate windows as a user's task switcher does.
    packages+=(i3-wm fluxbox icewm awesome xfwm4 kwin-x11 picom wmctrl)
    ;;
  --bench)
    # oneko: the lightest cursor toy, measured beside the program. kwin-wayland, xwayland and
    # dbus: the Wayland test bed's nested KWin, for the layer surface's row.
    packages+=(xvfb xdotool imagemagick xcompmgr python3 fonts-noto-cjk fonts-noto-color-emoji
               libxdamage-dev valgrind oneko kwin-wayland xwayland dbus)
    ;;
  --windows)
    # Qt's sources come through apt-get source (dpkg-dev unpacks them); the posix-thread
    # compilers, since Qt's threads need them.
    packages+=(dpkg-dev xz-utils patch perl make g++-mingw-w64-x86-64-posix
               gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev)
    # The program's icon drawn from desktop/tevaro.svg and packed as an .ico (librsvg2-bin,
    # icoutils, whose wrestool also reads the resources back), and the installer (wixl; msitools
    # lists what it holds).
    packages+=(librsvg2-bin icoutils wixl msitools)
    ;;
  --fresh-check)
    packages=(debootstrap debian-archive-keyring git util-linux)
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo_cmd=()
if [[ "$(id -u)" -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
echo "installing: ${missing[*]}"
# Another installer may hold the package lock for a while: wait for it rather than fail.
apt_get=(apt-get -o DPkg::Lock::Timeout=600)
"${sudo_cmd[@]}" "${apt_get[@]}" update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" "${apt_get[@]}" install -y -qq \
  --no-install-recommends "${missing[@]}"
