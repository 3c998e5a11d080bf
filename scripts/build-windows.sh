#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds tevaro.exe for 64-bit Windows and writes the folder a Windows user unzips,
# build-windows/tevaro/, build-windows/tevaro-windows.zip of it, and the installer of the same
# files, build-windows/tevaro-windows.msi (desktop/windows/make-msi.sh).
#
# Environment: TEVARO_QT_WINDOWS (Qt for Windows, as scripts/build-qt-windows.sh makes it;
# built there first when missing), TEVARO_WINDOWS_BUILD_DIR (default build-windows).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
qt="${TEVARO_QT_WINDOWS:-${XDG_CACHE_HOME:-$HOME/.cache}/tevaro/qt5-mingw}"
out="${TEVARO_WINDOWS_BUILD_DIR:-$root/build-windows}"
triple=x86_64-w64-mingw32

"$root/scripts/install-deps.sh" --windows
mkdir -p "$out"
TEVARO_QT_WINDOWS="$qt" "$root/scripts/build-qt-windows.sh"

cmake -S "$root" -B "$out/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_PREFIX_PATH="$qt" \
  -DTEVARO_QT_MAJOR=5 -DBUILD_TESTING=OFF >"$out/cmake.log" 2>&1 ||
  { cat "$out/cmake.log" >&2; exit 1; }
cmake --build "$out/cmake" -j "${TEVARO_JOBS:-4}"

dist="$out/tevaro"
rm -rf "$dist" "$out/tevaro-windows.zip"
mkdir -p "$dist/platforms"
cp "$out/cmake/tevaro.exe" "$root/Tevaro_text/Tevaro_text.json" "$dist/"
cp "$qt/plugins/platforms/qwindows.dll" "$dist/platforms/"
# Qt looks for its plugins under the prefix it was built with unless told otherwise; a folder
# of that name on the user's machine must not be able to supply them.
printf '[Paths]\r\nPrefix = .\r\n' >"$dist/qt.conf"

# The DLLs the program and the plugin import, found among Qt's and the compiler's; the rest
# are the system's own.
gcc_dir="$(dirname "$("$triple-g++-posix" -print-libgcc-file-name)")"
search=("$qt/bin" "$gcc_dir" "/usr/$triple/lib" "/usr/$triple/bin")
queue=("$dist/tevaro.exe" "$dist/platforms/qwindows.dll")
while ((${#queue[@]})); do
  file="${queue[0]}"
  queue=("${queue[@]:1}")
  while read -r dll; do
    [[ -e "$dist/$dll" ]] && continue
    for d in "${search[@]}"; do
      if [[ -f "$d/$dll" ]]; then
        cp "$d/$dll" "$dist/"
        queue+=("$dist/$dll")
        break
      fi
    done
  done < <("$triple-objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
done
"$triple-strip" --strip-unneeded "$dist"/*.exe "$dist"/*.dll "$dist"/platforms/*.dll

sed 's/$/\r/' >"$dist/README.txt" <<'EOF'
Tevaro for Windows (64-bit)

Double-click tevaro.exe to start. A glowing orb follows the mouse pointer and reads the
book in Tevaro_text.json, one passage at a time, in a speech bubble beside it.
Clicks go through it to the windows beneath. Press Escape, in any program, to end it.

Keep the files of this folder together: the program needs the DLLs and the platforms folder
beside it. Without Tevaro_text.json, or with a book it cannot read, it shows a short error card
in place of the book. Nothing needs installing, and the program writes no files. It reads
the Escape key's state every 40 ms and the pointer's position, and asks Windows once a second
whether a full-screen program (a game, a video, a presentation) runs: while one does, it hides
from that screen. It opens no network connection.

To read your own book, put a UTF-8 JSON file of this form, named Tevaro_text.json, in the
folder %APPDATA%\Tevaro (make it): it is read before the one beside tevaro.exe.
{"TEVARO_LINES": ["First passage.", "Second passage.\nA second line."]}
Only one Tevaro runs at a time: starting it again while it runs does nothing.
EOF

(cd "$out" && cmake -E tar cf tevaro-windows.zip --format=zip tevaro)
# The installer of the same folder, at the version CMake gave the program's resources.
version="$(cat "$out/cmake/windows/version.txt")"
rm -f "$out/tevaro-windows.msi"
"$root/desktop/windows/make-msi.sh" "$dist" "$version" "$out/tevaro-windows.msi"
echo "build-windows: $dist ($(du -sh "$dist" | cut -f1)), $out/tevaro-windows.zip ($(du -h "$out/tevaro-windows.zip" | cut -f1)), $out/tevaro-windows.msi ($version, $(du -h "$out/tevaro-windows.msi" | cut -f1))"
