#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the partial and full repaint programs and the damage watcher, then runs the benchmark.
# usage: bench/repaint/run.sh [--qt5 | --qt6] [bench.py's options...]; Qt 5.15 unless --qt6,
# the toolkit scripts/run.sh and the install build against.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
qt=5
case "${1:-}" in
  --qt5) qt=5; shift ;;
  --qt6) qt=6; shift ;;
esac
"$root/scripts/install-deps.sh" --bench "--qt$qt"
# One folder per toolkit and variant: CMake would otherwise take whichever Qt it finds first.
for variant in partial full; do
  full=OFF
  [[ "$variant" == full ]] && full=ON
  dir="$root/build-bench-qt$qt-$variant"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DTEVARO_QT_MAJOR="$qt" -DTEVARO_FULL_REPAINT="$full" >/dev/null
  cmake --build "$dir" --target tevaro
done
mkdir -p "$root/build-bench-tools"
cc -O2 -Wall -Wextra -o "$root/build-bench-tools/xwatch" "$root/bench/repaint/xwatch.c" \
   -lXdamage -lXfixes -lX11
# The request counter that bench/repaint/frame_cost.py preloads into the program.
cc -O2 -Wall -Wextra -shared -fPIC -o "$root/build-bench-tools/xcount.so" \
   "$root/bench/repaint/xcount.c" -ldl
exec python3 "$root/bench/repaint/bench.py" --command "bench/repaint/run.sh --qt$qt${*:+ $*}" \
  --partial "$root/build-bench-qt$qt-partial/tevaro" --full "$root/build-bench-qt$qt-full/tevaro" "$@"
