#!/usr/bin/env bash
# Builds the partial and full repaint programs and the damage watcher, then runs the benchmark.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
"$root/scripts/install-deps.sh" --bench
for variant in partial full; do
  full=OFF
  [[ "$variant" == full ]] && full=ON
  dir="$root/build-bench-$variant"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DTEVARO_FULL_REPAINT="$full" >/dev/null
  cmake --build "$dir" --target tevaro
done
mkdir -p "$root/build-bench-tools"
cc -O2 -Wall -Wextra -o "$root/build-bench-tools/xwatch" "$root/bench/repaint/xwatch.c" \
   -lXdamage -lXfixes -lX11
# The request counter that bench/repaint/frame_cost.py preloads into the program.
cc -O2 -Wall -Wextra -shared -fPIC -o "$root/build-bench-tools/xcount.so" \
   "$root/bench/repaint/xcount.c" -ldl
exec python3 "$root/bench/repaint/bench.py" --command "bench/repaint/run.sh${*:+ $*}" "$@"
