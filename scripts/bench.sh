#!/usr/bin/env bash
# Builds the benchmarks in bench/ (release, no sanitizers) and runs them.
# The JSON benchmark compares with two header-only JSON libraries that only
# the benchmark uses.
#
# Usage: scripts/bench.sh [options]. Options of the form --benchmark_...
# (e.g. --benchmark_filter=Parse, --benchmark_min_time=0.5) go to every
# benchmark built on the benchmark library; any other option (e.g. --runs 15)
# goes to the host event benchmark alone, which reads its own. A benchmark
# that fails is reported and the others still run; the script then exits 1.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
missing=()
for p in nlohmann-json3-dev rapidjson-dev libsimdjson-dev; do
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

library_options=()
host_options=()
for option in "$@"; do
  case "$option" in
    --benchmark_*) library_options+=("$option") ;;
    *) host_options+=("$option") ;;
  esac
done

failed=()
# run LABEL [ENV=VALUE...] BINARY: runs BINARY with the options it takes,
# noting a failure instead of stopping.
run() {
  local label=$1 binary=${*: -1}
  local -a environment=("${@:2:$#-2}")
  local -a options=("${library_options[@]}")
  [ "$(basename "$binary")" = hostevent_bench ] && options=("${host_options[@]}")
  echo "== $label"
  if ! env "${environment[@]}" "$binary" "${options[@]}"; then
    echo "!! $label failed"
    failed+=("$label")
  fi
}

for b in $(find build/bench/bench -maxdepth 1 -type f -executable -name '*_bench*' | sort); do
  run "$b" "$b"
done
# Once more with the processor's SHA instructions masked from libcrypto, so
# that the SHA-1 pair compares the two software paths.
run "build/bench/bench/hash_bench (libcrypto without SHA instructions)" \
  OPENSSL_ia32cap=":~0x20000000" build/bench/bench/hash_bench
# libcrypto's table-driven AES, its AES instructions masked (read once, when
# libcrypto initialises), beside the library's table-driven cores.
library_options=(--benchmark_filter=AES128 "${library_options[@]}")
run "build/bench/bench/cipher_bench (OPENSSL_ia32cap masks AES-NI)" \
  OPENSSL_ia32cap="~0x200000200000000" build/bench/bench/cipher_bench

if ((${#failed[@]})); then
  echo "Failed benchmarks:"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
