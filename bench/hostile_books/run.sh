#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds (release) and runs the hostile-book start-up benchmark; prints a Markdown table.
# Usage: bench/hostile_books/run.sh [build dir, default build-bench] [runs per book, default 5]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build-bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" --target bench_hostile_books >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bench/bench_hostile_books" "${2:-5}" 2>/dev/null
