#!/usr/bin/env bash
# Installs what building and testing Parkanchor needs on a Debian 12 machine, only if missing:
# the native toolchain and test libraries, the mingw-w64 cross compiler, and Wine with a virtual
# X display for running the Windows programs, osslsigncode for signing a release, rsvg-convert and
# icotool for rendering the icon, gnuplot for drawing the demo's trace, and debootstrap for making
# the Debian 13 root that holds the second Wine the tests run under (scripts/wineroot.sh).
set -euo pipefail

packages=(
  cmake ninja-build g++ python3 time
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format clang-tidy valgrind shellcheck
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  wine wine64 fonts-wine xvfb xauth x11-utils imagemagick debootstrap
  osslsigncode openssl
  librsvg2-bin icoutils
  gnuplot-nox
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
