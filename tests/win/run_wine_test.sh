#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Windows layer and its test with mingw-w64 and runs the test under wine in a fresh,
# throw-away prefix with no display. Exits with the test's status; 77 when a tool is missing.
#
# Overrides: MINGW_CXX (compiler), WINE (wine binary), TEVARO_WINE_TIMEOUT (seconds per wine call),
# TEVARO_WINE_KEEP=1 (keep the temp dir for inspection).
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
limit="${TEVARO_WINE_TIMEOUT:-300}"
cxx="${MINGW_CXX:-x86_64-w64-mingw32-g++}"

missing() {
    echo "win_layer_wine: cannot run: $*" >&2
    exit 77
}

command -v timeout >/dev/null 2>&1 || missing "'timeout' (coreutils) not found"
command -v "$cxx" >/dev/null 2>&1 || missing "mingw-w64 compiler '$cxx' not found (Debian: mingw-w64)"

# The Debian 'wine' wrapper wants wine32 and falls back to wine64; calling wine64 directly
# avoids the wrapper. WINELOADER tells child processes which loader to use.
find_wine() {
    local c
    if [ -n "${WINE:-}" ]; then
        set -- "$WINE"
    else
        set -- wine64 /usr/lib/wine/wine64 /usr/lib64/wine/wine64 /opt/wine-stable/bin/wine64 wine
    fi
    for c in "$@"; do
        c="$(command -v "$c" 2>/dev/null)" || continue
        if WINEDEBUG=-all timeout 60 "$c" --version >/dev/null 2>&1; then
            echo "$c"
            return 0
        fi
    done
    return 1
}
wine="$(find_wine)" || missing "no working wine found (tried \$WINE, wine64, /usr/lib/wine/wine64, wine; Debian: wine64)"
wineserver="$(command -v wineserver 2>/dev/null || true)"
[ -n "$wineserver" ] || { [ -x "$(dirname "$wine")/wineserver" ] && wineserver="$(dirname "$wine")/wineserver"; }
case "$(basename "$wine")" in
wine64) export WINELOADER="$wine" ;;
esac

work="$(mktemp -d "${TMPDIR:-/tmp}/tevaro-wine.XXXXXX")" || missing "cannot create a temp dir"
cleanup() {
    # Stops only the wineserver of this run's own prefix.
    [ -n "$wineserver" ] && WINEPREFIX="$work/prefix" timeout 30 "$wineserver" -k >/dev/null 2>&1
    if [ "${TEVARO_WINE_KEEP:-0}" = 1 ]; then
        echo "win_layer_wine: kept $work"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT

# No display, no prompts: no X or Wayland, quiet wine, and no Mono/Gecko install offers.
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
base_overrides="mscoree,mshtml="
export WINEDLLOVERRIDES="$base_overrides"

bin="$work/bin"
mkdir -p "$bin"
echo "win_layer_wine: compiler $cxx, wine $wine ($("$wine" --version 2>/dev/null))"
"$cxx" -std=c++17 -static -O1 -Wall -Wextra -I"$root" \
    "$root/tevaro/platform/win/win_layer.cpp" "$here/win_layer_test.cpp" \
    -o "$bin/win_layer_test.exe" || { echo "win_layer_wine: test build failed" >&2; exit 1; }
# The planted copy: a dll of our own named user32.dll beside the test.
"$cxx" -shared -static -O1 -Wall -Wextra "$here/fake_user32.cpp" -o "$bin/user32.dll" ||
    { echo "win_layer_wine: planted dll build failed" >&2; exit 1; }

boot_prefix() {
    timeout -k 10 "$limit" "$wine" wineboot --init >>"$work/wineboot.log" 2>&1
    boot=$?
    [ -n "$wineserver" ] && timeout -k 10 "$limit" "$wineserver" -w >/dev/null 2>&1
}
boot_prefix
# Wine's first boot of a prefix now and then leaves system32 empty and ends with 53 (its
# kernel32.dll not found, c0000135); such a prefix is of no use, so it is made again, once.
if [ "$boot" -eq 53 ] && [ ! -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ]; then
    echo "win_layer_wine: wine left the prefix without its system dlls; making it again" |
        tee -a "$work/wineboot.log" >&2
    rm -rf "$WINEPREFIX"
    boot_prefix
fi
if [ "$boot" -ne 0 ]; then
    cat "$work/wineboot.log" >&2
    echo "win_layer_wine: wineboot failed (status $boot)" >&2
    exit 1
fi

# Wine runs its builtin user32 even when it finds a planted file (only the module path gives it
# away); native-first makes the planted code itself load, as on a system that does not protect
# user32, so the test meets a real hijack.
(
    cd "$bin" &&
        WINEDLLOVERRIDES="$base_overrides;user32=n,b" \
            timeout -k 10 "$limit" "$wine" ./win_layer_test.exe --planted \
            >"$work/stdout.txt" 2>"$work/stderr.txt" </dev/null
)
status=$?

echo "----- test stdout -----"
cat "$work/stdout.txt"
echo "----- test stderr -----"
cat "$work/stderr.txt"
echo "-----------------------"

if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "win_layer_wine: test timed out after ${limit}s" >&2
    exit 1
fi
if ! tail -n 1 "$work/stdout.txt" | grep -Eqx '[0-9]+ passed, [0-9]+ failed'; then
    echo "win_layer_wine: no summary line from the test (status $status)" >&2
    [ "$status" -ne 0 ] && exit "$status"
    exit 1
fi
if grep -q 'TEVARO-SILENCED-OUTPUT' "$work/stdout.txt" "$work/stderr.txt"; then
    echo "win_layer_wine: silenced output reached the real stdout/stderr" >&2
    exit 1
fi
exit "$status"
