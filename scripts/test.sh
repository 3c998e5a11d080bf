#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit, end to end, Windows layer),
# then the suite again under sanitizers, once against Qt 5.15 and once against Qt 6, each in
# build folders of its own; then the Windows program under wine; last the book loader under a
# fuzzer.
# TEVARO_TEST_QT="5" or "6" runs the suite against one toolkit only (default "5 6").
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
toolkits="${TEVARO_TEST_QT:-5 6}"
qt_args=(--qt5) # the fuzzer builds against Qt 5 whatever the suite runs on
for qt in $toolkits; do
  [[ "$qt" == 5 || "$qt" == 6 ]] || { echo "TEVARO_TEST_QT: 5 and/or 6, not '$qt'" >&2; exit 2; }
  [[ "$qt" == 5 ]] || qt_args+=("--qt$qt")
done
start="$(date +%s)"
# Each stage's heading says when it began, so that a slow run shows where its time went.
stage() { local t=$(( $(date +%s) - start )); printf '== [%dm%02ds] %s\n' $((t / 60)) $((t % 60)) "$*"; }
"$root/scripts/install-deps.sh" --test "${qt_args[@]}"
"$root/scripts/install-deps.sh" --windows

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
# Sessions of their own, so that a failed run takes a whole build (make and compilers) down.
setsid -w "${low[@]}" bash -c '"$1/scripts/build-qt-windows.sh" &&
  TEVARO_WINDOWS_BUILD_DIR="$1/build-windows" "$1/scripts/build-windows.sh"' _ "$root" \
  >"$qt_windows_log" 2>&1 &
qt_windows_pid=$!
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

# suite QT BUILD ASAN_BUILD WIN: the whole suite against Qt QT, plain and sanitized; the wine
# test (WIN=1: registered in BUILD, run by the Windows stage) runs cross-built code that does
# not depend on the toolkit, so it runs once.
# The Wayland tests run against Qt 5 only: Debian 12 has no layer shell for Qt 6, without
# which KWin gives the overlay every click.
suite() {
  local qt="$1" build="$2" asan="$3" win="$4"
  local skip='e2e|wine'
  [[ "$win" -eq 1 ]] || skip='e2e|win'
  local e2e_skip='^$'
  [[ "$qt" == 5 ]] || e2e_skip='wayland'
  stage "Qt $qt: $build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DTEVARO_QT_MAJOR="$qt" >/dev/null
  cmake --build "$build"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE "$skip"
  ctest --test-dir "$build" --output-on-failure -j "$e2e_jobs" -L e2e -LE "$e2e_skip"

  # The same suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer; any
  # report fails it (unit tests end with an error status, the e2e harness reads the
  # program's output).
  stage "Qt $qt, sanitized: $asan"
  cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DTEVARO_QT_MAJOR="$qt" -DTEVARO_SANITIZE=ON >/dev/null
  cmake --build "$asan"
  # Unit tests: full unwinding, so that the third-party leaks are known by their functions.
  ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0" \
    ctest --test-dir "$asan" --output-on-failure -j "$jobs" -LE 'e2e|win'
  # The real program keeps the fast unwinder and its frame rate. The Wayland tests are left
  # out: Qt's Wayland client library leaks at exit, and with the fast unwinder those leaks
  # cannot be told from ours by name.
  ctest --test-dir "$asan" --output-on-failure -j "$e2e_jobs" -L e2e -LE wayland
}

win=1
win_build=""
for qt in $toolkits; do
  if [[ "$qt" == 5 ]]; then
    build="${TEVARO_BUILD_DIR:-$root/build-test}"
    suite 5 "$build" "${TEVARO_ASAN_BUILD_DIR:-$root/build-asan}" "$win"
  else
    build="${TEVARO_QT6_BUILD_DIR:-$root/build-test-qt6}"
    suite 6 "$build" "${TEVARO_QT6_ASAN_BUILD_DIR:-$root/build-asan-qt6}" "$win"
  fi
  [[ -n "$win_build" ]] || win_build="$build"
  win=0
done
windows "$win_build"
stage "all passed"
