#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds Qt 5.15 qtbase for 64-bit Windows (mingw-w64, posix threads) from the release's own
# source package (5.15.8 on Debian 12, 5.15.15 on Debian 13) into a cache folder outside the
# checkout; does nothing when that cache is complete.
#
# Environment: TEVARO_QT_WINDOWS (install folder, default ~/.cache/tevaro/qt5-mingw),
# TEVARO_QT_JOBS (parallel compile jobs, default: cores, at most 8),
# TEVARO_QT_DEBUG_INFO=1 (keep debug info in a release build: for investigating crashes),
# TEVARO_QT_KEEP=1 (keep the source and build tree in the work folder).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
prefix="${TEVARO_QT_WINDOWS:-${XDG_CACHE_HOME:-$HOME/.cache}/tevaro/qt5-mingw}"
# The release's Qt 5 version, as its qtbase5-dev gives it, without epoch and Debian revision:
# the source package fetched below is the same one.
debian_version="$(apt-cache show --no-all-versions qtbase5-dev 2>/dev/null | awk '/^Version:/ { print $2; exit }')"
version="$(sed -e 's/^[0-9]*://' -e 's/[+~-].*//' <<<"$debian_version")"
[[ "$version" == 5.15.* ]] || { echo "build-qt-windows: no Qt 5.15 in this release ('$debian_version')" >&2; exit 1; }
# Written last: its presence means the whole install is there. It names the options and our
# patches, so that a cache built before a change is built again.
stamp="$prefix/tevaro-qt-complete"
extra=()
[[ "${TEVARO_QT_DEBUG_INFO:-0}" == 1 ]] && extra+=(-force-debug-info)
# What is built besides the libraries the program links and the qwindows platform plugin it
# loads; a change of that also builds the cache again.
parts="no printing, no Direct2D platform"
want="qtbase $version, x86_64-w64-mingw32 posix threads; $parts; patches: $(cd "$root/scripts/qt-windows-patches" && echo *.patch)${extra[*]:+; ${extra[*]}}"
if [[ -f "$stamp" && "$(cat "$stamp")" == "$want" ]]; then
  exit 0
fi

"$root/scripts/install-deps.sh" --windows

cores="$(nproc)"
jobs="${TEVARO_QT_JOBS:-$(( cores < 8 ? cores : 8 ))}"
work="$(mktemp -d "${TMPDIR:-/tmp}/tevaro-qt-build.XXXXXX")"
cleanup() {
  if [[ "${TEVARO_QT_KEEP:-0}" == 1 ]]; then
    echo "build-qt-windows: kept $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

# Source entries for the archives the machine already installs from, in a private apt state so
# that the system's own lists and caches stay untouched.
apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
: >"$apt_dir/sources.list"
shopt -s nullglob
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [[ -f "$f" ]] || continue
  sed -n 's/^[[:space:]]*deb\([[:space:]]\)/deb-src\1/p' "$f" >>"$apt_dir/sources.list"
done
n=0
for f in /etc/apt/sources.list.d/*.sources; do
  # One stanza per paragraph; only those that list binary packages, turned into source ones.
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ {
         sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f" \
    >"$apt_dir/sources.list.d/src$n.sources"
  n=$((n + 1))
done
shopt -u nullglob
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
          -o "Dir::Cache::archives=$apt_dir/cache/archives" -o "APT::Sandbox::User=root"
          -o "APT::Get::Only-Source=1")
echo "build-qt-windows: fetching the qtbase $version source package"
apt-get "${apt_opts[@]}" -qq update
(cd "$work" && apt-get "${apt_opts[@]}" -qq source "qtbase-opensource-src" >"$work/source.log" 2>&1) ||
  { cat "$work/source.log" >&2; exit 1; }
src=""
for d in "$work"/qtbase-opensource-src-*/; do src="${d%/}"; done
[[ -n "$src" && -x "$src/configure" ]] || { echo "build-qt-windows: no source tree unpacked" >&2; exit 1; }
case "$(basename "$src")" in
  qtbase-opensource-src-"$version"*) ;;
  *) echo "build-qt-windows: the archive offers $(basename "$src"), not $version" >&2; exit 1 ;;
esac

# Our fixes to Qt for Windows, each explained at the top of its file.
for p in "$root"/scripts/qt-windows-patches/*.patch; do
  patch -d "$src" -p1 --quiet --forward <"$p" || { echo "build-qt-windows: $p does not apply" >&2; exit 1; }
done

# Qt's mkspec names tools as <prefix>g++ etc.; the posix-thread compilers carry a suffix, so a
# folder of plain names points at them (std::thread and friends need the posix variant).
tools="$work/tools"
mkdir -p "$tools"
for t in gcc g++; do ln -s "$(command -v x86_64-w64-mingw32-$t-posix)" "$tools/x86_64-w64-mingw32-$t"; done
for t in ar ranlib strip windres objcopy nm ld; do
  ln -s "$(command -v x86_64-w64-mingw32-$t)" "$tools/x86_64-w64-mingw32-$t"
done

rm -rf "$prefix"
mkdir -p "$work/build"
cd "$work/build"
echo "build-qt-windows: configuring into $prefix"
# Debian's source lacks the tablet header, hence no tablet events, and its bundled SQLite; the
# modules the program does not use are left out (Sql, Network, Xml, Test, Concurrent, and
# PrintSupport with the printer feature), and so is the Direct2D platform plugin, which builds
# the whole Windows platform plugin a second time.
"$src/configure" -xplatform win32-g++ -device-option "CROSS_COMPILE=$tools/x86_64-w64-mingw32-" \
  -prefix "$prefix" -opensource -confirm-license -release -shared "${extra[@]}" \
  -nomake examples -nomake tests -no-opengl -no-dbus -no-icu \
  -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz -qt-freetype \
  -no-feature-tabletevent -no-feature-sql -no-feature-network -no-feature-xml \
  -no-feature-testlib -no-feature-concurrent -no-feature-printer -no-direct2d \
  >"$work/configure.log" 2>&1 ||
  { tail -n 60 "$work/configure.log" >&2; exit 1; }
echo "build-qt-windows: building with $jobs jobs"
make -j"$jobs" >"$work/make.log" 2>&1 ||
  { grep -n -m 20 -B 3 -A 12 -E 'error:|Error [0-9]|No rule' "$work/make.log" >&2; exit 1; }
make install >"$work/install.log" 2>&1 || { tail -n 40 "$work/install.log" >&2; exit 1; }
printf '%s\n' "$want" >"$stamp"
echo "build-qt-windows: done, $(du -sh "$prefix" | cut -f1) in $prefix"
