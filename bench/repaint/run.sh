#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the program on both toolkits and the damage watcher, then measures the cost of the
# patrol with the bubble in every build and mode against its goal, beside oneko (goal.py).
# usage: bench/repaint/run.sh [goal.py's options...]
#        bench/repaint/run.sh --partial-full [--qt5 | --qt6] [bench.py's options...]
#          the partial against the whole-window repaint on three desktops (bench.py)
# Pin it to CPUs of its own: taskset -c 13,14 bench/repaint/run.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"

build() { # toolkit, variant
  local full=OFF
  [[ "$2" == full ]] && full=ON
  local dir="$root/build-bench-qt$1-$2"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DTEVARO_QT_MAJOR="$1" -DTEVARO_FULL_REPAINT="$full" >/dev/null
  cmake --build "$dir" --target tevaro -j6
}

tools() {
  mkdir -p "$root/build-bench-tools"
  cc -O2 -Wall -Wextra -o "$root/build-bench-tools/xwatch" "$root/bench/repaint/xwatch.c" \
     -lXdamage -lXfixes -lX11
  # The request counter that bench/repaint/frame_cost.py preloads into the program.
  cc -O2 -Wall -Wextra -shared -fPIC -o "$root/build-bench-tools/xcount.so" \
     "$root/bench/repaint/xcount.c" -ldl
}

if [[ "${1:-}" == --partial-full ]]; then
  shift
  qt=5
  case "${1:-}" in
    --qt5) qt=5; shift ;;
    --qt6) qt=6; shift ;;
  esac
  "$root/scripts/install-deps.sh" --bench "--qt$qt"
  # One folder per toolkit and variant: CMake would otherwise take whichever Qt it finds first.
  build "$qt" partial
  build "$qt" full
  tools
  exec python3 "$root/bench/repaint/bench.py" \
    --command "bench/repaint/run.sh --partial-full --qt$qt${*:+ $*}" \
    --partial "$root/build-bench-qt$qt-partial/tevaro" --full "$root/build-bench-qt$qt-full/tevaro" "$@"
fi

"$root/scripts/install-deps.sh" --bench --qt5 --qt6
build 5 partial
build 6 partial
tools
exec python3 "$root/bench/repaint/goal.py" --command "bench/repaint/run.sh${*:+ $*}" \
  --qt5 "$root/build-bench-qt5-partial/tevaro" --qt6 "$root/build-bench-qt6-partial/tevaro" "$@"
