#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Tevaro's Windows Installer package (tevaro.wxs) from the folder scripts/build-windows.sh
# makes: every file of that folder is installed, as the zip holds them.
#   make-msi.sh FOLDER VERSION OUTPUT.msi
# VERSION is major.minor.build. The wine tests also build an older package with it.
set -euo pipefail

[[ $# -eq 3 ]] || { echo "usage: $0 FOLDER VERSION OUTPUT.msi" >&2; exit 2; }
here="$(cd "$(dirname "$0")" && pwd)"
folder="$(cd "$1" && pwd)"
version="$2"
output="$(cd "$(dirname "$3")" && pwd)/$(basename "$3")"
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "make-msi: version '$version' is not major.minor.build" >&2; exit 2; }
[[ -f "$folder/tevaro.exe" ]] || { echo "make-msi: no tevaro.exe in $folder" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/tevaro-msi.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# The file list, in a fixed order so that the same folder gives the same package.
(cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) |
  wixl-heat --prefix "" --directory-ref INSTALLDIR --component-group ProgramFiles --var var.SourceDir \
    --win64 >"$work/files.wxs"
# wixl takes sources relative to where it runs, not absolute ones.
(cd "$folder" && wixl --arch x64 -D Version="$version" -D SourceDir=. -D Win64=yes \
  -o "$work/tevaro.msi" "$here/tevaro.wxs" "$work/files.wxs")
mv "$work/tevaro.msi" "$output"
