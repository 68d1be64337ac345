#!/usr/bin/env bash
# Coverage-guided fuzzing of the targets in tests/fuzz with libFuzzer.
#
#   scripts/fuzz.sh [target|all] [seconds]
#
# Configures build/fuzz with Clang and LHOST_FUZZ=ON (every target compiled
# with coverage, the fuzz targets linked with -fsanitize=fuzzer, address and
# undefined), builds the fuzz targets, and runs each chosen one (fuzz_json or
# json; all by default) for the given time (60 s by default) over a copy of
# its corpus, tests/fuzz/corpus/fuzz_<what>/. Then it merges what the run
# found into that corpus with -merge=1 (only inputs that reach code the
# corpus does not are kept) and lists the files it added. A crash stops the run of that target:
# its input is left in build/fuzz/findings/<target>/ and the script fails at
# the end. The normal build replays the corpus (ctest -L fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."

choice=${1:-all}
seconds=${2:-60}
root=$PWD
build=build/fuzz
corpus_root=tests/fuzz/corpus

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
  -DLHOST_SANITIZE=address,undefined -DLHOST_FUZZ=ON >/dev/null
cmake --build "$build" -j "${LHOST_FUZZ_JOBS:-$(nproc)}" --target fuzz_targets

if [ "$choice" = all ]; then
  mapfile -t targets < <(find "$build/tests/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x -printf '%f\n' | sort)
else
  targets=("fuzz_${choice#fuzz_}")
fi

# The channel target maps shared memory in the runtime folder; a private one
# keeps it apart from other runs.
XDG_RUNTIME_DIR=$(mktemp -d /tmp/lhost-fuzz-xdg.XXXXXX)
chmod 700 "$XDG_RUNTIME_DIR"
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
for target in "${targets[@]}"; do
  binary=$root/$build/tests/fuzz/$target
  if [ ! -x "$binary" ]; then
    echo "No fuzz target $target" >&2
    exit 2
  fi
  corpus=$root/$corpus_root/$target
  work=$root/$build/findings/$target
  rm -rf "$work"
  mkdir -p "$work/corpus" "$corpus"
  cp -a "$corpus/." "$work/corpus/"
  echo "== $target: $seconds s"
  status=0
  (cd "$work" && "$binary" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" \
     "$work/corpus" 2>"$work/log") || status=$?
  grep -E '^stat::number_of_executed_units|^#[0-9]+ +DONE' "$work/log" || true
  if [ "$status" != 0 ]; then
    echo "$target failed (status $status); its input and log are in $work" >&2
    tail -n 40 "$work/log" >&2
    failed+=("$target")
    continue
  fi
  before=$(mktemp)
  ls "$corpus" | sort >"$before"
  # Only inputs that reach code the corpus does not (hit counts are not
  # counted), so that the corpus stays small.
  (cd "$work" && "$binary" -merge=1 -use_counters=0 "$corpus" "$work/corpus" 2>"$work/merge.log") || {
    echo "$target: the merge failed; see $work/merge.log" >&2
    failed+=("$target")
    rm -f "$before"
    continue
  }
  added=$(comm -13 "$before" <(ls "$corpus" | sort))
  rm -f "$before"
  if [ -n "$added" ]; then
    echo "$target: added to $corpus_root/$target:"
    for file in $added; do
      echo "  $file ($(stat -c %s "$corpus/$file") bytes)"
    done
  else
    echo "$target: nothing new for the corpus"
  fi
done

if ((${#failed[@]})); then
  echo "Failed: ${failed[*]}" >&2
  exit 1
fi
