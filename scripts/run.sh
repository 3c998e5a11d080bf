#!/usr/bin/env bash
# Installs what is missing, builds, and starts the companion on the current display.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build" --target tevaro
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "tevaro: no display to show the companion on (DISPLAY is not set); start it from a desktop session." >&2
  exit 2
fi
echo "tevaro: running; press Escape anywhere to quit."
exec "$root/build/tevaro" "$@"
