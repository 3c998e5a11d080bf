#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The quick tier, for a contributor before sending a change: one build, the unit tests, and the
# real program's main path on X11 (the window over a window manager and a compositor, clicks
# through it, the orb beside the cursor and flung, the bubble, Escape from another program).
# About five minutes on two CPUs. It installs nothing: the build's packages and the X11 test
# tools must be there (scripts/install-deps.sh --test installs them); a missing one fails it.
#
# usage: scripts/quick-test.sh [--qt5 | --qt6]
#   without either, the toolkit this release's layer shell is built for (scripts/toolkit.sh)
# TEVARO_QUICK_BUILD_DIR: the build folder (default build-quick/, or build-quick-qt6/ for Qt 6)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
qt=""
case "${1:-}" in
  "") ;;
  --qt5) qt=5 ;;
  --qt6) qt=6 ;;
  *) echo "usage: $0 [--qt5 | --qt6]" >&2; exit 2 ;;
esac
if [[ -z "$qt" ]]; then
  source "$root/scripts/toolkit.sh"
  qt="$(default_toolkit)"
fi
default_build="$root/build-quick"
[[ "$qt" -eq 6 ]] && default_build="$root/build-quick-qt6"
build="${TEVARO_QUICK_BUILD_DIR:-$default_build}"

# The end-to-end tests need these; without them CMake would leave the tests out and the tier
# would pass having tested less.
missing=()
for tool in cmake ninja python3 Xvfb xdotool openbox xcompmgr xterm convert; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "quick-test: missing ${missing[*]}; scripts/install-deps.sh --test installs them" >&2
  exit 1
fi

start="$(date +%s)"
stage() { local t=$(( $(date +%s) - start )); printf '== [%dm%02ds] %s\n' $((t / 60)) $((t % 60)) "$*"; }
jobs="$(nproc)"

stage "Qt $qt: $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
  -DTEVARO_QT_MAJOR="$qt" >/dev/null
# Only what these tests run: the program, the probe window and the unit tests (each one's
# executable has its name); the benchmarks, the icons and the rest wait for scripts/test.sh.
mapfile -t units < <(ctest --test-dir "$build" -N -L unit | sed -n 's/^ *Test *#[0-9]*: //p')
[[ ${#units[@]} -gt 0 ]] || { echo "quick-test: no unit tests registered in $build" >&2; exit 1; }
cmake --build "$build" --target tevaro probe_window "${units[@]}"

stage "unit tests"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" -L unit

# The main path on X11, the files whose tests a change to the shared code breaks first.
stage "end to end on X11"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j 2 \
  -R '^(e2e_test_window|e2e_test_motion|e2e_test_bubble|e2e_platform_test_escape)$'
stage "all passed"
