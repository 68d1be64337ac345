#!/usr/bin/env bash
# Checks the formatting, the layer rule and clang-tidy's findings, then
# builds the system twice from the presets of CMakePresets.json, with
# ThreadSanitizer (under Clang) and with AddressSanitizer plus
# UndefinedBehaviorSanitizer (under g++); runs the tests of threads and locks
# under the first and the whole suite under the second, on a private Xvfb
# display, one process per test; then every test binary of lib/ and
# platform/ as a whole with its tests shuffled, and, when started as root,
# once more so as a normal user.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# The formatting (.clang-format) and the layer rule (docs/DESIGN.md) before
# anything is built: a difference or an include that points upward fails
# here, named with its file and line.
bash scripts/format.sh --check
python3 scripts/check_layers.py

jobs=$(nproc)
cmake --preset asan
# clang-tidy (.clang-tidy) over the product code, from the tree's compile
# database: every finding fails the run.
bash scripts/tidy.sh build/asan
cmake --build --preset asan -j "$jobs"

# Tests of threads and locks (suites named *ThreadTest) under ThreadSanitizer,
# built with Clang, so that both compilers check every change; the preset
# builds only the executables that hold thread tests. A tree configured
# before with another compiler starts afresh.
if [ -f build/tsan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' build/tsan/CMakeCache.txt; then
  rm -rf build/tsan
fi
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
source scripts/xvfb.sh
ctest --preset tsan -j "$jobs"

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, one
# process per test (the preset sets ASAN_OPTIONS and UBSAN_OPTIONS; the runs
# below take the same).
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --preset asan -j "$jobs"

# Every test binary of lib/ and platform/ as a whole, its tests shuffled: a
# test that leans on what an earlier one left in the process (a cache, a
# singleton, the display's focus) fails here. One binary at a time, since
# some tests of a binary hold a system-wide name. LHOST_SHUFFLE_SEED picks
# another order.
seed=${LHOST_SHUFFLE_SEED:-1}
mapfile -t binaries < <(find build/asan/tests/lib build/asan/tests/platform -type f -name 'test_*' \
                          -perm -u+x -not -path '*/CMakeFiles/*' | sort)
# run_whole <folder> <command prefix...>: runs each binary, found below
# <folder> at its place in build/asan, from its own folder.
run_whole() {
  local root=$1 failed=() binary
  shift
  for binary in "${binaries[@]}"; do
    binary=$root/${binary#build/asan/}
    echo "Shuffled whole run (seed $seed): $binary"
    (cd "$(dirname "$binary")" &&
       timeout -k 10 1200 "$@" "./${binary##*/}" --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1) ||
      failed+=("$binary")
  done
  if ((${#failed[@]})); then
    echo "Failed in a shuffled whole run (seed $seed): ${failed[*]}" >&2
    return 1
  fi
}
status=0
run_whole build/asan || status=1

# The same binaries as a normal user, as the product runs: a private home and
# runtime folder, and copies of the binaries in a folder of that user's (some
# tests write beside their binary). Only root can take another user's id.
if [ "$(id -u)" = 0 ]; then
  user=lhost-test
  id -u "$user" >/dev/null 2>&1 || useradd --no-create-home --user-group --shell /usr/sbin/nologin "$user" ||
    id -u "$user" >/dev/null
  home=$(mktemp -d /tmp/lhost-test-home.XXXXXX)
  trap '[ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null; rm -rf "$home"' EXIT
  mkdir -m 0700 "$home/runtime"
  for binary in "${binaries[@]}"; do
    mkdir -p "$home/${binary%/*}"
    cp "$binary" "$home/$binary"
  done
  chown -R "$user:$user" "$home"
  chmod 0700 "$home"
  # The sources' test data must be readable to that user; where the clone
  # lies in a folder of root's alone, the run as that user is left out.
  if ! setpriv --reuid="$user" --regid="$user" --init-groups test -r "$PWD/tests/lib/system/CMakeLists.txt"; then
    echo "Left out the run as the user $user: the sources ($PWD) are not readable to it (make them readable to run it)." >&2
    exit "$status"
  fi
  # A PATH of its own: folders of root's that it cannot enter would turn a
  # missing program's ENOENT into EACCES.
  env_user=(env -i "PATH=/usr/local/bin:/usr/bin:/bin" "HOME=$home" "XDG_RUNTIME_DIR=$home/runtime" "DISPLAY=$DISPLAY" "LANG=${LANG:-C.UTF-8}"
            "ASAN_OPTIONS=$ASAN_OPTIONS" "UBSAN_OPTIONS=$UBSAN_OPTIONS")
  echo "As the user $user:"
  run_whole "$home/build/asan" setpriv --reuid="$user" --regid="$user" --init-groups "${env_user[@]}" || status=1
fi
exit "$status"
