#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy at the root holds the checks) over every
# product source (lib/, platform/, engine/, app/, tools/) and the headers it
# includes from those folders, from the compile database of a configured
# tree. Prints each finding; fails on any. Usage: scripts/tidy.sh [build
# folder, default build/asan]; TIDY_JOBS sets how many files run at once
# (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/asan}
tidy=clang-tidy-16
command -v "$tidy" >/dev/null || { echo "$tidy is missing (apt-get install clang-tidy-16)" >&2; exit 2; }
[ -f "$build/compile_commands.json" ] || { echo "$build/compile_commands.json is missing: configure the tree first" >&2; exit 2; }
root=$(pwd -P)
# The product folders, as a regex anchored at this checkout (the build
# folder's generated sources and tests/ and bench/ stay out).
quoted=$(printf '%s' "$root" | sed 's/[][\.*^$(){}?+|]/\\&/g')
product="^$quoted/(lib|platform|engine|app|tools)/"
grep -q "\"file\": \"$root/lib/" "$build/compile_commands.json" ||
  { echo "$build/compile_commands.json holds no product source of $root" >&2; exit 2; }
# -Wshadow=local and other g++-only flags of the database are unknown to
# Clang's front end. Each product source is one translation unit of the
# database; the lines naming each run and counting warnings (most of them
# in system headers, never shown) are left out.
set +e
run-clang-tidy-16 -quiet -p "$build" -clang-tidy-binary "$(command -v "$tidy")" \
  -header-filter "$product" -extra-arg=-Wno-unknown-warning-option \
  -j "${TIDY_JOBS:-$(nproc)}" "$product" 2>&1 |
  sed -E -e '/^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$/d' -e "\\#^$(command -v "$tidy") #d"
status=${PIPESTATUS[0]}
set -e
if ((status)); then
  echo "clang-tidy: findings above (the checks are in .clang-tidy)" >&2
fi
exit "$status"
