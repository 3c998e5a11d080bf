#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit, end to end, Windows layer).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" --test
build="${TEVARO_BUILD_DIR:-$root/build-test}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build "$build"
jobs="$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
