#!/usr/bin/env bash
# Builds the system and runs its demonstration program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLHOST_TESTS=OFF
cmake --build build/release -j "$(nproc)" --target text_demo
build/release/tools/demo/text_demo "$@"
