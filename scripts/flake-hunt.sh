#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs chosen tests again and again, optionally on few CPUs and under extra load, and tells
# per test how many runs passed: a test that fails one run in ten shows here, not in CI.
#
#   scripts/flake-hunt.sh [options] [-- extra ctest arguments]
#     -n N        runs (default 10)
#     -b DIR      the build tree to run in (default build-test, as scripts/test.sh makes it)
#     -R REGEX    tests whose names match (ctest -R); default: every end-to-end test
#     -L LABEL    tests with a label matching (ctest -L); default 'e2e|wine'
#     -c CPUS     pinned to this many CPUs (taskset), from the first one; default: all
#     -f FIRST    the first of them (default 0), so that hunts can run side by side
#     -l LOAD     this many busy loops beside the tests, on the same CPUs (default 0)
#     -j JOBS     tests at once (default: CPUS / 3, at least 1, as scripts/test.sh)
#
# Each run's results and the artifacts of its failures are kept in DIR/flake-hunt/.
# Exits 0 when every run of every test passed, 1 otherwise.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs=10 build="$root/build-test" regex="" label="e2e|wine" cpus="" first=0 load=0 jobs=""
while getopts "n:b:R:L:c:f:l:j:h" opt; do
  case "$opt" in
    n) runs="$OPTARG" ;;
    b) build="$(cd "$OPTARG" && pwd)" ;;
    R) regex="$OPTARG" ;;
    L) label="$OPTARG" ;;
    c) cpus="$OPTARG" ;;
    f) first="$OPTARG" ;;
    l) load="$OPTARG" ;;
    j) jobs="$OPTARG" ;;
    *) sed -n '2,17p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[[ "${1:-}" == "--" ]] && shift
[[ -f "$build/CTestTestfile.cmake" ]] || {
  echo "no build tree in $build: run scripts/test.sh once, or pass -b" >&2; exit 2; }

pin=()
n_cpus="$(nproc)"
if [[ -n "$cpus" ]]; then
  (( cpus >= 1 && first >= 0 && first + cpus <= n_cpus )) ||
    { echo "-c, -f: CPUs $first to $((first + cpus - 1)) of 0 to $((n_cpus - 1))" >&2; exit 2; }
  pin=(taskset -c "$first-$((first + cpus - 1))")
  n_cpus="$cpus"
fi
[[ -n "$jobs" ]] || jobs=$(( n_cpus / 3 > 0 ? n_cpus / 3 : 1 ))

select_args=()
[[ -n "$regex" ]] && select_args+=(-R "$regex")
[[ -n "$label" ]] && select_args+=(-L "$label")

out="$build/flake-hunt"
rm -rf "$out"
mkdir -p "$out"

loaders=()
stop_load() { ((${#loaders[@]})) && kill "${loaders[@]}" 2>/dev/null; wait 2>/dev/null || true; }
trap stop_load EXIT
for ((i = 0; i < load; i++)); do
  "${pin[@]}" sh -c 'while :; do :; done' &
  loaders+=($!)
done

echo "== $runs runs of: ctest ${select_args[*]} -j $jobs${cpus:+ on CPUs ${pin[2]}}, $load busy loops"
for ((run = 1; run <= runs; run++)); do
  start=$SECONDS
  status=0
  "${pin[@]}" ctest --test-dir "$build" "${select_args[@]}" -j "$jobs" "$@" \
    --output-junit "$out/run-$run.xml" --output-on-failure >"$out/run-$run.log" 2>&1 || status=$?
  if [[ $status -ne 0 ]]; then
    # The screenshots and logs of a failed run, before the next run overwrites them.
    for dir in "$build"/tests/*/artifacts "$build"/tests/*/*/artifacts; do
      [[ -d "$dir" ]] && cp -r "$dir" "$out/run-$run-$(basename "$(dirname "$dir")")-artifacts"
    done
  fi
  echo "run $run: status $status, $((SECONDS - start)) s"
done

python3 - "$out" "$runs" <<'EOF'
import glob, os, re, sys
import xml.etree.ElementTree as ET
out, runs = sys.argv[1], int(sys.argv[2])
passed, seen, cases = {}, {}, {}
for path in sorted(glob.glob(os.path.join(out, "run-*.xml"))):
    try:
        suite = ET.parse(path).getroot()
    except ET.ParseError:
        continue
    for case in suite.iter("testcase"):
        name = case.get("name")
        seen[name] = seen.get(name, 0) + 1
        bad = case.find("failure") is not None or case.get("status") in ("fail", "notrun")
        if not bad:
            passed[name] = passed.get(name, 0) + 1
            continue
        # Which unittest cases failed, from the test's own output.
        text = "".join(case.itertext())
        for m in re.finditer(r"^(?:FAIL|ERROR): (\S+ \(\S+\))", text, re.M):
            cases.setdefault(name, []).append(m.group(1))
width = max([len(n) for n in seen] + [4])
for name in sorted(seen):
    line = "%-*s %3d/%d" % (width, name, passed.get(name, 0), seen[name])
    if name in cases:
        line += "   failed: " + ", ".join(sorted(set(cases[name])))
    print(line)
if seen and any(passed.get(n, 0) != seen[n] or seen[n] != runs for n in seen):
    sys.exit(1)
if not seen:
    print("no test ran")
    sys.exit(1)
EOF
