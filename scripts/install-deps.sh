#!/usr/bin/env bash
# Installs the Debian packages the build (--test: tests, --bench: benchmarks) needs; skips what is there.
set -euo pipefail

packages=(build-essential cmake ninja-build qtbase5-dev libx11-dev libxext-dev libxfixes-dev
          liblayershellqtinterface-dev layer-shell-qt qtwayland5)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(xvfb xdotool imagemagick xcompmgr openbox x11-utils python3
             fonts-noto-cjk fonts-noto-color-emoji mingw-w64 wine64
             clang libclang-rt-14-dev procps
             kwin-wayland mutter xwayland dbus)
elif [[ "${1:-}" == "--bench" ]]; then
  packages+=(xvfb xdotool imagemagick xcompmgr python3 fonts-noto-cjk fonts-noto-color-emoji
             libxdamage-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo_cmd=()
if [[ "$(id -u)" -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
echo "installing: ${missing[*]}"
# Another apt run on the same machine may hold the lock for a while: wait for it.
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
  --no-install-recommends "${missing[@]}"
