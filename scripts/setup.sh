#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need; runs
# apt-get only when something is missing. Usage: scripts/setup.sh [demo]
set -euo pipefail

# One package a line.
packages=(
  cmake
  ninja-build
  g++
  clang
  libclang-rt-dev
  pkg-config
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  libx11-dev
  libxcb1-dev
  libxtst-dev
  libxres-dev
  xvfb
  xauth
  x11-utils
  chromium
  x11-apps
  imagemagick
  libssl-dev
  zlib1g-dev
  libmimalloc-dev
  libsimdjson-dev
  xclip
  libsystemd-dev
  dbus-daemon
  p7zip-full
  python3
  python3-pefile
  python3-xlib
  clang-format-16
  clang-tidy-16
  locales-all
  libxft-dev
  libfontconfig-dev
  fonts-wqy-microhei
  fonts-lohit-deva
  fonts-symbola
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
