#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds (release) and runs the long-passage benchmark: the real frame loop on Xvfb while
# passages of growing length and kind show; writes bench/long_passages/RESULTS.md.
# Usage: bench/long_passages/run.sh [build dir, default build-bench] [bench.py options]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build-bench}"
shift || true
"$root/scripts/install-deps.sh" --bench
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" --target bench_long_passages >/dev/null
exec python3 "$root/bench/long_passages/bench.py" --bench "$build/bench/bench_long_passages" \
  --command "bench/long_passages/run.sh${*:+ $*}" "$@"
