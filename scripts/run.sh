#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and starts the companion on the current display.
# usage: scripts/run.sh [--qt5 | --qt6] [Qt's own arguments...]; without either, the toolkit
# this release's layer shell is built for (Qt 5.15 on Debian 12, Qt 6 on Debian 13).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
qt=""
case "${1:-}" in
  --qt5) qt=5; shift ;;
  --qt6) qt=6; shift ;;
esac
[[ "${1:-}" == "--" ]] && shift
# Said before anything is installed or built: there would be nothing to show it on.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "tevaro: no display to show the companion on (DISPLAY is not set); start it from a desktop session." >&2
  exit 2
fi
if [[ -z "$qt" ]]; then
  "$root/scripts/install-deps.sh"
  source "$root/scripts/toolkit.sh"
  qt="$(default_toolkit)"
else
  "$root/scripts/install-deps.sh" "--qt$qt"
fi
# One build folder per toolkit, so switching does not reconfigure the other.
build="$root/build"
[[ $qt -eq 6 ]] && build="$root/build-qt6"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DTEVARO_QT_MAJOR="$qt" >/dev/null
cmake --build "$build" --target tevaro
# How to end it, as this desktop allows: Escape cannot be seen on a Wayland desktop.
# A method call: without --type=method_call dbus-send sends a signal, which nothing answers.
quit_over_bus="dbus-send --session --type=method_call --dest=org.tevaro.Companion /Companion org.tevaro.Companion.Quit"
if [[ -n "${WAYLAND_DISPLAY:-}" || "${XDG_SESSION_TYPE:-}" == wayland ]]; then
  case "${XDG_CURRENT_DESKTOP:-}" in
    *KDE*) echo "tevaro: running; choose Quit on its tray icon, press Ctrl+C here, or run: $quit_over_bus" ;;
    *) echo "tevaro: running; press Ctrl+C here, or run: $quit_over_bus" ;;
  esac
else
  echo "tevaro: running; press Escape in any program to end it."
fi
exec "$build/tevaro" "$@"
