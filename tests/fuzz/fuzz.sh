#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the book-loader fuzz target with clang's libFuzzer and runs it for a bounded time.
# Usage: tests/fuzz/fuzz.sh [seconds, default 75] [build dir, default build-fuzz]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-75}"
out="${2:-$root/build-fuzz}"
here="$root/tests/fuzz"
mkdir -p "$out/corpus" "$out/artifacts"

cxx="${FUZZ_CXX:-clang++}"
# Only the loader and the line preparation: the few sources the book passes through.
# shellcheck disable=SC2046
"$cxx" -std=c++17 -g -O1 -fPIC -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$root" $(pkg-config --cflags Qt5Core) \
  "$here/fuzz_book.cpp" "$root/tevaro/narration/content.cpp" "$root/tevaro/narration/utf8.cpp" \
  "$root/tevaro/narration/regular_file.cpp" \
  "$root/tevaro/narration/lines.cpp" "$root/tevaro/narration/narration_log.cpp" \
  $(pkg-config --libs Qt5Core) -o "$out/fuzz_book"

# Full unwinding and the deepest stack kept, so that the third-party leaks in the suppressions
# are known by their functions even under the JSON parser's recursion.
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}:fast_unwind_on_malloc=0:malloc_context_size=255"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp"
# New finds go to the build dir's corpus; the seeds in the tree are only read.
status=0
"$out/fuzz_book" "$out/corpus" "$here/corpus" \
  -dict="$here/book.dict" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -malloc_limit_mb=1024 -max_len=65536 -print_final_stats=1 \
  -artifact_prefix="$out/artifacts/" >"$out/fuzz.log" 2>&1 || status=$?
tail -n 25 "$out/fuzz.log"
if [[ $status -ne 0 ]] || compgen -G "$out/artifacts/*" >/dev/null; then
  echo "fuzz_book: failed (status $status); inputs kept in $out/artifacts:" >&2
  ls -l "$out/artifacts" >&2
  exit 1
fi
echo "fuzz_book: no fault in ${seconds} s"
