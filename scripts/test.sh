#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit, end to end, Windows layer, the
# Windows program under wine),
# then the suite again under sanitizers and the book loader under a fuzzer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" --test
build="${TEVARO_BUILD_DIR:-$root/build-test}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build "$build"
jobs="$(nproc)"
# The end-to-end tests each drive a real X server in real time: fewer at once on small machines.
e2e_jobs=$(( jobs / 3 > 0 ? jobs / 3 : 1 ))
ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE 'e2e|wine'
ctest --test-dir "$build" --output-on-failure -j "$e2e_jobs" -L e2e

# ---- Windows: tevaro.exe as a Windows user gets it, under wine ----
# Qt for Windows is built once into the cache outside the checkout (the first time about
# 9 minutes with 8 jobs, 24 with 2); then the folder and its zip, then the test under wine.
"$root/scripts/build-qt-windows.sh"
TEVARO_WINDOWS_BUILD_DIR="$root/build-windows" "$root/scripts/build-windows.sh"
ctest --test-dir "$build" --output-on-failure -L wine
# ---- end of the Windows block ----

# The same suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer; any report
# fails it (unit tests end with an error status, the e2e harness reads the program's output).
# The wine test is left out: it runs cross-built code, not this build.
asan="${TEVARO_ASAN_BUILD_DIR:-$root/build-asan}"
cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
  -DTEVARO_SANITIZE=ON >/dev/null
cmake --build "$asan"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1"
ASAN_OPTIONS+=":detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp"
# Unit tests: full unwinding, so that the third-party leaks are known by their functions.
ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0" \
  ctest --test-dir "$asan" --output-on-failure -j "$jobs" -LE 'e2e|win'
# The real program keeps the fast unwinder and its frame rate.
ctest --test-dir "$asan" --output-on-failure -j "$e2e_jobs" -L e2e

# The book loader under libFuzzer for a bounded time; a crash or leak fails the run.
"$root/tests/fuzz/fuzz.sh" "${TEVARO_FUZZ_SECONDS:-75}" "${TEVARO_FUZZ_BUILD_DIR:-$root/build-fuzz}"
