#!/usr/bin/env bash
# Installs the Debian packages the build (--test: tests, --bench: benchmarks) needs; skips what is there.
# The toolkit: --qt5 (Qt 5.15, the default) and/or --qt6 (Qt 6); both may be given.
set -euo pipefail

usage() {
  echo "usage: $0 [--test | --bench] [--qt5] [--qt6]" >&2
  exit 2
}

set_kind=""
qt5=0
qt6=0
for arg in "$@"; do
  case "$arg" in
    --test | --bench)
      [[ -z "$set_kind" || "$set_kind" == "$arg" ]] || usage
      set_kind="$arg" ;;
    --qt5) qt5=1 ;;
    --qt6) qt6=1 ;;
    *) usage ;;
  esac
done
[[ $qt5 -eq 1 || $qt6 -eq 1 ]] || qt5=1

packages=(build-essential cmake ninja-build libx11-dev libxext-dev libxfixes-dev)
# Headers, CMake packages and the Test module of each toolkit, with its xcb and offscreen
# platform plugins (the Qt 6 ones are a package of their own).
[[ $qt5 -eq 1 ]] && packages+=(qtbase5-dev)
[[ $qt6 -eq 1 ]] && packages+=(qt6-base-dev qt6-qpa-plugins)
if [[ "$set_kind" == "--test" ]]; then
  packages+=(xvfb xdotool imagemagick xcompmgr openbox x11-utils python3
             fonts-noto-cjk fonts-noto-color-emoji mingw-w64 wine64
             clang libclang-rt-14-dev procps)
elif [[ "$set_kind" == "--bench" ]]; then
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
# Another installer may hold the package lock for a while: wait for it rather than fail.
apt_get=(apt-get -o DPkg::Lock::Timeout=600)
"${sudo_cmd[@]}" "${apt_get[@]}" update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" "${apt_get[@]}" install -y -qq \
  --no-install-recommends "${missing[@]}"
