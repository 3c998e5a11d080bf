#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs every test (unit, end to end, Windows layer),
# first against the toolkit this release's layer shell is built for (Qt 5.15 on Debian 12,
# Qt 6 on Debian 13), with the Wayland tests and again under sanitizers, then against the other
# toolkit; then the Windows program under wine; last the book loader under a fuzzer.
#   --desktop   the Linux desktops only: the first toolkit's suite, plain, with its end-to-end
#               tests on X11 and on Wayland; no second toolkit, sanitizers, Windows or fuzzer
# TEVARO_TEST_QT="5" or "6" (or "6 5", ...) names the toolkits to run, the first in full.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
desktop=0
case "${1:-}" in
  "") ;;
  --desktop) desktop=1 ;;
  *) echo "usage: $0 [--desktop]" >&2; exit 2 ;;
esac
source "$root/scripts/toolkit.sh"
ensure_apt_lists
first_qt="$(default_toolkit)"
toolkits="${TEVARO_TEST_QT:-$first_qt $(( first_qt == 5 ? 6 : 5 ))}"
# Both toolkits are installed in every mode: the fuzzer builds against Qt 5 whatever the suite
# runs on, and a configure test checks what the other toolkit says it lacks.
qt_args=(--qt5 --qt6)
for qt in $toolkits; do
  [[ "$qt" == 5 || "$qt" == 6 ]] || { echo "TEVARO_TEST_QT: 5 and/or 6, not '$qt'" >&2; exit 2; }
done
[[ "$desktop" -eq 1 ]] && toolkits="${toolkits%% *}"
start="$(date +%s)"
# Each stage's heading says when it began, so that a slow run shows where its time went.
stage() { local t=$(( $(date +%s) - start )); printf '== [%dm%02ds] %s\n' $((t / 60)) $((t % 60)) "$*"; }
"$root/scripts/install-deps.sh" --test "${qt_args[@]}"
[[ "$desktop" -eq 1 ]] || "$root/scripts/install-deps.sh" --windows

# Qt for Windows, which the Windows stage needs, is built once into a cache outside the
# checkout; on a machine's first run that is the biggest piece of work of all (about 24
# minutes of two CPUs). It is built beside the suites in the idle scheduling class, so that it
# gets only the CPU they leave: none while they compile, about half of it while the end-to-end
# tests wait on frames and servers (on two CPUs their pass took 571 s alone, 591 s beside it).
# The Windows folder is built right after it, the same way. The Windows stage waits for both.
# With the cache complete only the folder is built.
mkdir -p "$root/build-logs"
qt_windows_log="$root/build-logs/qt-windows.log"
low=(nice -n 19)
chrt --idle 0 true 2>/dev/null && low=(chrt --idle 0)
command -v ionice >/dev/null && ionice -c 3 true 2>/dev/null && low=(ionice -c 3 "${low[@]}")
qt_windows_pid=""
if [[ "$desktop" -eq 0 ]]; then
  # Sessions of their own, so that a failed run takes a whole build (make and compilers) down.
  setsid -w "${low[@]}" bash -c '"$1/scripts/build-qt-windows.sh" &&
    TEVARO_WINDOWS_BUILD_DIR="$1/build-windows" "$1/scripts/build-windows.sh"' _ "$root" \
    >"$qt_windows_log" 2>&1 &
  qt_windows_pid=$!
fi
fuzz_pid=""
stop_background() {
  local pid
  for pid in "$qt_windows_pid" "$fuzz_pid"; do
    [[ -n "$pid" ]] || continue
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
  done
}
trap stop_background EXIT
jobs="$(nproc)"
# The end-to-end tests each drive a real X server in real time and mostly wait on it: a third
# of the CPUs at once, and two on small machines, where the ones that need the machine to keep
# up with the frames, and the nested compositors, run alone (RUN_SERIAL in their CMake).
e2e_jobs=$(( jobs / 3 > 2 ? jobs / 3 : (jobs > 1 ? 2 : 1) ))

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1"
ASAN_OPTIONS+=":detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp"

# tevaro.exe as a Windows user gets it, under wine: the folder and its zip, built beside the
# suites, then the tests under wine, registered in the build tree BUILD. The fuzzer runs
# beside them: they spend most of their time waiting on wine's frames.
windows() {
  local build="$1" status=0
  stage "Windows: Qt for Windows and build-windows/ (built beside the suites; $qt_windows_log)"
  wait "$qt_windows_pid" || status=$?
  qt_windows_pid=""
  cat "$qt_windows_log"
  [[ "$status" -eq 0 ]] || { echo "Qt for Windows or build-windows/: the build failed ($status)" >&2; exit 1; }
  setsid -w "$root/tests/fuzz/fuzz.sh" "${TEVARO_FUZZ_SECONDS:-75}" \
    "${TEVARO_FUZZ_BUILD_DIR:-$root/build-fuzz}" >"$root/build-logs/fuzz.log" 2>&1 &
  fuzz_pid=$!
  stage "Windows: tevaro.exe under wine"
  ctest --test-dir "$build" --output-on-failure -j "$e2e_jobs" -L wine
  # The book loader under libFuzzer for a bounded time; a crash or leak fails the run.
  stage "fuzzer (beside the wine tests; build-logs/fuzz.log)"
  wait "$fuzz_pid" || status=$?
  fuzz_pid=""
  cat "$root/build-logs/fuzz.log"
  [[ "$status" -eq 0 ]] || { echo "fuzzer: failed ($status)" >&2; exit 1; }
}

# suite QT BUILD ASAN_BUILD WIN WAYLAND: the whole suite against Qt QT, plain, then sanitized
# unless ASAN_BUILD is empty; the wine test (WIN=1: registered in BUILD, run by the Windows
# stage) runs cross-built code that does not depend on the toolkit, so it runs once. The Wayland
# tests (WAYLAND=1) run with the toolkit the layer shell is built for, without which KWin gives
# the overlay every click; they run once too.
suite() {
  local qt="$1" build="$2" asan="$3" win="$4" wayland="$5"
  local skip='e2e|wine'
  [[ "$win" -eq 1 ]] || skip='e2e|win'
  # The window managers beyond CI's three (wm-local) run locally: ctest -L wm.
  local e2e_skip='wm-local'
  # The documents' commands (docs: whole builds of their own) run with the first toolkit only.
  [[ "$wayland" -eq 1 ]] || { e2e_skip='wayland|docs|wm-local'; skip="$skip|docs"; }
  stage "Qt $qt: $build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DTEVARO_QT_MAJOR="$qt" >/dev/null
  cmake --build "$build"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE "$skip"
  ctest --test-dir "$build" --output-on-failure -j "$e2e_jobs" -L e2e -LE "$e2e_skip"
  [[ -n "$asan" ]] || return 0

  # The same suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer; any
  # report fails it (unit tests end with an error status, the e2e harness reads the
  # program's output).
  stage "Qt $qt, sanitized: $asan"
  cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DTEVARO_QT_MAJOR="$qt" -DTEVARO_SANITIZE=ON >/dev/null
  cmake --build "$asan"
  # Unit tests: full unwinding, so that the third-party leaks are known by their functions.
  ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0" \
    ctest --test-dir "$asan" --output-on-failure -j "$jobs" -LE 'e2e|win|docs'
  # The real program keeps the fast unwinder and its frame rate. The Wayland tests are left
  # out: Qt's Wayland client library leaks at exit, and with the fast unwinder those leaks
  # cannot be told from ours by name.
  ctest --test-dir "$asan" --output-on-failure -j "$e2e_jobs" -L e2e -LE 'wayland|docs|wm-local'
}

# The first toolkit runs in full: Wayland, the sanitized suite and the wine test's registration.
# The second runs plain only: sanitizing it too found nothing the first did not, for the time of
# a whole stage.
first=1
win_build=""
for qt in $toolkits; do
  build="${TEVARO_BUILD_DIR:-$root/build-test}"
  asan="${TEVARO_ASAN_BUILD_DIR:-$root/build-asan}"
  if [[ "$first" -eq 0 ]]; then
    build="${TEVARO_SECOND_BUILD_DIR:-$root/build-test-qt$qt}"
    asan=""
  fi
  [[ "$desktop" -eq 1 ]] && asan=""
  win=$(( first == 1 && desktop == 0 ? 1 : 0 ))
  suite "$qt" "$build" "$asan" "$win" "$first"
  [[ -n "$win_build" ]] || win_build="$build"
  first=0
done
[[ "$desktop" -eq 1 ]] || windows "$win_build"
stage "all passed"
