#!/usr/bin/env bash
# Builds the system twice, with ThreadSanitizer (under Clang) and with
# AddressSanitizer plus UndefinedBehaviorSanitizer (under g++); runs the tests
# of threads and locks under the first and the whole suite under the second,
# on a private Xvfb display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
# -O1 with line tables only: sanitizer reports keep their file and line, and
# the two builds take half the time of -O2 with full debug information.
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
       "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
cmake -S . -B build/asan -G Ninja "${flags[@]}" -DLHOST_SANITIZE=address,undefined
cmake --build build/asan -j "$jobs"

# Tests of threads and locks (suites named *ThreadTest) under ThreadSanitizer,
# built with Clang, so that both compilers check every change. A tree
# configured before with another compiler keeps it: such a tree starts afresh.
if [ -f build/tsan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' build/tsan/CMakeCache.txt; then
  rm -rf build/tsan
fi
CC=clang CXX=clang++ cmake -S . -B build/tsan -G Ninja "${flags[@]}" -DLHOST_SANITIZE=thread
# Only the executables that hold thread tests.
cmake --build build/tsan -j "$jobs" --target thread_tests
source scripts/xvfb.sh
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan -j "$jobs" --output-on-failure --timeout 300 -R 'ThreadTest\.'

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/asan -j "$jobs" --output-on-failure --timeout 300
