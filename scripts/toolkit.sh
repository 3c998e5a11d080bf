# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the scripts: which Qt a Debian release builds its layer shell for, read off apt.
# The layer shell is what keeps the overlay out of the way of clicks under KWin on Wayland, and
# each release builds it for one toolkit only (Debian 12: Qt 5, Debian 13: Qt 6).

# apt's package lists, fetched once when the machine has none yet (a fresh root has none).
ensure_apt_lists() {
  apt-cache show build-essential >/dev/null 2>&1 && return 0
  local sudo_cmd=()
  [[ "$(id -u)" -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
}

# 5 or 6: the toolkit the archive's layer-shell headers depend on; empty when it has none.
layer_shell_toolkit() {
  local deps
  deps="$(apt-cache depends liblayershellqtinterface-dev 2>/dev/null || true)"
  case "$deps" in
    *qt6-base-dev*) echo 6 ;;
    *qtbase5-dev*) echo 5 ;;
  esac
}

# The toolkit the scripts build against when not told: the layer shell's, else Qt 5.15.
default_toolkit() {
  local qt
  qt="$(layer_shell_toolkit)"
  echo "${qt:-5}"
}
