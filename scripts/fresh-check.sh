#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the README's test command on a freshly made Debian: a minimal root from debootstrap (from
# the Debian archive this machine's apt already uses), a clean clone of HEAD inside it, and
# scripts/test.sh run there with chroot. Reports the result; exits with the test's status.
#
# usage: scripts/fresh-check.sh [RELEASE [TEST_ARGS...]]
#   RELEASE    bookworm (Debian 12, the default) or trixie (Debian 13), or its number
#   TEST_ARGS  passed to scripts/test.sh (for example --desktop)
#
# Needs root (it uses debootstrap, mount and chroot). Environment:
#   TEVARO_FRESH_WORK   where the root is made (default /var/tmp); it needs about 8 GB
#   TEVARO_FRESH_CACHE  folder for the cached debootstrap root (default /var/cache/tevaro-fresh-check;
#                       empty: no cache, debootstrap every time)
#   TEVARO_FRESH_CPUS   CPUs the test may use (default 4), as `nproc` then reports them
#   TEVARO_FRESH_FIRST_CPU  the first of them (default 0): checks side by side take CPUs apart
#   TEVARO_FRESH_OUT    where the logs go (default build-fresh-check/ in this checkout, or
#                       build-fresh-check-RELEASE/ for another release than Debian 12)
#   TEVARO_FRESH_KEEP=1 keep the root afterwards for a look (its mounts are gone either way)
# The logs and CTest records of the run are copied to TEVARO_FRESH_OUT.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
suite="${1:-bookworm}"
[[ $# -gt 0 ]] && shift
case "$suite" in
  12 | bookworm) suite=bookworm; release="Debian 12" ;;
  13 | trixie) suite=trixie; release="Debian 13" ;;
  *) echo "usage: $0 [bookworm | trixie] [scripts/test.sh arguments...]" >&2; exit 2 ;;
esac
test_args=("$@")
arch="$(dpkg --print-architecture)"
cpus="${TEVARO_FRESH_CPUS:-4}"
first_cpu="${TEVARO_FRESH_FIRST_CPU:-0}"
default_out="$repo/build-fresh-check"
[[ "$suite" == bookworm ]] || default_out="$repo/build-fresh-check-$suite"
out="${TEVARO_FRESH_OUT:-$default_out}"
cache="${TEVARO_FRESH_CACHE-/var/cache/tevaro-fresh-check}"

if [[ "$(id -u)" -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "fresh-check: needs root (debootstrap, mount, chroot)" >&2; exit 1; }
  exec sudo --preserve-env=TEVARO_FRESH_WORK,TEVARO_FRESH_CACHE,TEVARO_FRESH_CPUS,TEVARO_FRESH_FIRST_CPU,TEVARO_FRESH_OUT,TEVARO_FRESH_KEEP \
    "$0" "$suite" "${test_args[@]}"
fi
"$repo/scripts/install-deps.sh" --fresh-check

# The archive the machine already installs from: the one with the main component of its own
# release, which serves the other releases too.
own="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
mirror="$(apt-get indextargets --format '$(TARGET_OF) $(RELEASE) $(COMPONENT) $(REPO_URI)' \
  'Created-By: Packages' | awk -v s="$suite" -v o="$own" '$1 == "deb" && $3 == "main" && ($2 == s || $2 == o) { print $4; exit }')"
if [[ -z "$mirror" ]]; then
  echo "fresh-check: no Debian archive ('$suite main' or '$own main') in this machine's apt configuration" >&2
  exit 1
fi

git=(git -c safe.directory='*')
commit="$("${git[@]}" -C "$repo" rev-parse HEAD)"
if [[ -n "$("${git[@]}" -C "$repo" status --porcelain --untracked-files=no)" ]]; then
  echo "fresh-check: note: uncommitted changes are not part of the check (it takes HEAD)"
fi

work="$(mktemp -d "${TEVARO_FRESH_WORK:-/var/tmp}/tevaro-fresh.XXXXXX")"
target="$work/root"
child=""
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  # The mounts live in the child's own mount namespace: once it is gone, so are they.
  if [[ -n "$child" ]] && kill -0 "$child" 2>/dev/null; then
    kill -KILL "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
  fi
  [[ "$status" -eq 130 || "$status" -eq 143 ]] && echo "fresh-check: interrupted; cleaning up" >&2
  if grep -qF " $work/" /proc/self/mounts; then
    echo "fresh-check: something is still mounted under $work; left in place" >&2
  elif [[ "${TEVARO_FRESH_KEEP:-0}" == 1 ]]; then
    echo "fresh-check: kept $target"
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Runs a command in a private mount and process namespace: whatever it mounts, and every
# process it leaves, goes away when it ends or this script is killed.
isolated() {
  unshare --mount --propagation private --pid --fork --kill-child "$@" &
  child=$!
  local status=0
  wait "$child" || status=$?
  child=""
  return "$status"
}

elapsed() { printf '%dm%02ds' $(( ($2 - $1) / 60 )) $(( ($2 - $1) % 60 )); }

t0="$(date +%s)"
tarball="$cache/debian-$suite-minbase-$arch.tar"
mkdir -p "$target"
if [[ -n "$cache" && -s "$tarball" ]]; then
  echo "fresh-check: minimal $suite root from the cache ($tarball)"
  tar -xpf "$tarball" -C "$target"
else
  echo "fresh-check: debootstrap $suite ($arch, minbase) from the machine's archive"
  isolated debootstrap --variant=minbase --arch="$arch" \
    --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
    "$suite" "$target" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 30 "$work/debootstrap.log" >&2; echo "fresh-check: debootstrap failed" >&2; exit 1; }
  if [[ -n "$cache" ]]; then
    mkdir -p "$cache"
    tar -cpf "$tarball.part" -C "$target" . && mv "$tarball.part" "$tarball"
  fi
fi
t1="$(date +%s)"

# A clean clone of the commit, as a new user would get it.
"${git[@]}" clone -q --no-hardlinks "$repo" "$target/root/tevaro"
"${git[@]}" -C "$target/root/tevaro" checkout -q --detach "$commit"
cp -L /etc/resolv.conf "$target/etc/resolv.conf"
echo "fresh-check: running scripts/test.sh ${test_args[*]} of $commit in the new $release root on $cpus CPUs ($first_cpu to $((first_cpu + cpus - 1)))"

inner='
set -u
undo() {
  for m in dev/shm dev/pts dev sys proc; do
    mountpoint -q "$T/$m" && umount -l "$T/$m"
  done
}
trap undo EXIT
mount -t proc proc "$T/proc"
mount -t sysfs sysfs "$T/sys"
mount --bind /dev "$T/dev"
mount --bind /dev/pts "$T/dev/pts"
mount -t tmpfs -o mode=1777,nosuid,nodev shm "$T/dev/shm"
chroot "$T" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb CI=true \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  /bin/bash -c "cd /root/tevaro && scripts/test.sh $TEST_ARGS"
'
rm -rf "$out"
mkdir -p "$out"
: >"$out/test.log"
tail -n +1 -f --pid=$$ "$out/test.log" &
status=0
export T="$target" TEST_ARGS="${test_args[*]}"
isolated taskset -c "$first_cpu-$((first_cpu + cpus - 1))" bash -c "$inner" >"$out/test.log" 2>&1 ||
  status=$?
t2="$(date +%s)"
sleep 1

# What a reader of the result needs besides the log: CTest's records and the e2e artifacts.
for b in build-test build-asan build-test-qt5 build-test-qt6 build-windows; do
  [[ -d "$target/root/tevaro/$b/Testing" ]] && cp -r "$target/root/tevaro/$b/Testing" "$out/$b-Testing"
  [[ -d "$target/root/tevaro/$b/tests" ]] &&
    (mkdir -p "$out/$b-artifacts" && cd "$target/root/tevaro/$b" && find tests -type d -name artifacts -prune -print0 |
      xargs -0 -r cp -r --parents -t "$out/$b-artifacts" 2>/dev/null || true)
done

echo
echo "fresh-check: summary of the run:"
grep -E "^== \[|tests passed|tests failed|^[[:space:]]+[0-9]+ - .*\((Failed|Timeout|Not Run)|fuzz_book: |^Done [0-9]+ runs" \
  "$out/test.log" | sed 's/^/  /' || true
echo "fresh-check: root $(elapsed "$t0" "$t1"), scripts/test.sh $(elapsed "$t1" "$t2"), log in $out/test.log"
if [[ "$status" -eq 0 ]]; then
  echo "fresh-check: PASSED: scripts/test.sh ${test_args[*]} succeeded on a fresh $release ($commit)"
else
  echo "fresh-check: FAILED: scripts/test.sh ${test_args[*]} exited with status $status on a fresh $release ($commit)"
fi
exit "$status"
