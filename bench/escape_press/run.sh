#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the program (release) and measures which Escape presses it sees on a private Xvfb
# display with openbox and xcompmgr: per press length, the share of presses that end it.
# Usage: bench/escape_press/run.sh [build dir, default build-bench] [bench.py options]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build-bench}"
shift || true
"$root/scripts/install-deps.sh" --test
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" --target tevaro >/dev/null
TEVARO_E2E_ARTIFACTS="$build/bench/escape_press" \
  exec python3 "$root/bench/escape_press/bench.py" --bin "$build/tevaro" --desktop openbox "$@"
