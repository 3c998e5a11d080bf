#!/usr/bin/env bash
# Installs the Debian packages the build (--test: tests, --bench: benchmarks, --windows: the Windows
# cross-build and its Qt) needs; skips what is there.
set -euo pipefail

packages=(build-essential cmake ninja-build qtbase5-dev libx11-dev libxext-dev libxfixes-dev)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(xvfb xdotool imagemagick xcompmgr openbox x11-utils python3
             fonts-noto-cjk fonts-noto-color-emoji fonts-symbola mingw-w64 wine64
             clang libclang-rt-14-dev procps)
elif [[ "${1:-}" == "--bench" ]]; then
  packages+=(xvfb xdotool imagemagick xcompmgr python3 fonts-noto-cjk fonts-noto-color-emoji
             libxdamage-dev)
elif [[ "${1:-}" == "--windows" ]]; then
  # Qt's sources come through apt-get source (dpkg-dev unpacks them); the posix-thread compilers.
  packages+=(dpkg-dev xz-utils patch perl make g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
             binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev)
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
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
