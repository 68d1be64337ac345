#!/usr/bin/env bash
# Builds the benchmarks in bench/ (release, no sanitizers) and runs them.
# The JSON benchmark compares with two header-only JSON libraries that only
# the benchmark uses.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
missing=()
for p in nlohmann-json3-dev rapidjson-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DLHOST_TESTS=OFF -DLHOST_BENCH=ON
cmake --build build/bench -j "$(nproc)"
source scripts/xvfb.sh  # the channel benchmark needs an X display
for b in build/bench/bench/*_bench; do
  echo "== $b"
  "$b" "$@"
done
# Once more with the processor's SHA instructions masked from libcrypto, so
# that the SHA-1 pair compares the two software paths.
echo "== build/bench/bench/hash_bench (libcrypto without SHA instructions)"
OPENSSL_ia32cap=":~0x20000000" build/bench/bench/hash_bench "$@"
# libcrypto's table-driven AES, its AES instructions masked (read once, when
# libcrypto initialises), beside the library's table-driven cores.
echo "== build/bench/bench/cipher_bench (OPENSSL_ia32cap masks AES-NI)"
OPENSSL_ia32cap="~0x200000200000000" build/bench/bench/cipher_bench --benchmark_filter=AES128 "$@"
