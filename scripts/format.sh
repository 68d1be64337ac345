#!/usr/bin/env bash
# Formats the C++ sources of the repository with .clang-format, or with
# --check reports every file whose formatting differs and fails. One
# clang-format version for everyone: its output changes between versions.
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-16
command -v "$format" >/dev/null || { echo "$format is missing (scripts/setup.sh installs it)" >&2; exit 2; }
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ "${1:-}" = --check ]; then
  # --dry-run names each difference with its file and line.
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" "$format" --dry-run --Werror 2>&1 | tee /tmp/lhost-format.$$ >&2
  status=0
  [ -s /tmp/lhost-format.$$ ] && status=1
  rm -f /tmp/lhost-format.$$
  if ((status)); then
    echo "Formatting differs from .clang-format: run scripts/format.sh" >&2
  fi
  exit "$status"
fi
printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" "$format" -i
