#!/usr/bin/env bash
# Installs the Debian packages the build (--test: tests, --bench: benchmarks, --fresh-check:
# the clean-machine check) needs; skips what is there.
set -euo pipefail

packages=(build-essential cmake ninja-build qtbase5-dev libx11-dev libxext-dev libxfixes-dev
          liblayershellqtinterface-dev layer-shell-qt qtwayland5)
case "${1:-}" in
--test)
  # xterm: a terminal for the Escape tests to type into. desktop-file-utils, appstream,
  # dpkg-dev and file (cpack finds the binaries with it): the checks of the installed menu
  # entry, metadata and Debian package. pkg-config: the fuzzer build. llvm: llvm-symbolizer,
  # without which the fuzzer's leak reports lack function names and the suppressions of known
  # third-party leaks do not match. kwin-wayland, mutter, xwayland, dbus: the Wayland test bed.
  packages+=(xvfb xdotool imagemagick xcompmgr openbox x11-utils python3 xterm
             fonts-noto-cjk fonts-noto-color-emoji mingw-w64 wine64
             clang libclang-rt-14-dev llvm procps
             desktop-file-utils appstream dpkg-dev file pkg-config)
  ;;
--bench)
  packages+=(xvfb xdotool imagemagick xcompmgr python3 fonts-noto-cjk fonts-noto-color-emoji
             libxdamage-dev)
  ;;
--fresh-check)
  packages=(debootstrap debian-archive-keyring git util-linux)
  ;;
esac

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
# Other package operations may hold the lock for a while; wait for them instead of failing.
apt_opts=(-o DPkg::Lock::Timeout=600)
"${sudo_cmd[@]}" apt-get "${apt_opts[@]}" update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${apt_opts[@]}" install -y -qq \
  --no-install-recommends "${missing[@]}"
