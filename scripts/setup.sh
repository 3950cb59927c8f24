#!/usr/bin/env bash
# Installs what building and testing Parkanchor needs on Debian 12 or Debian 13, only if missing:
# the native toolchain and test libraries, the mingw-w64 cross compiler, and Wine with a virtual
# X display for running the Windows programs, osslsigncode for signing a release, rsvg-convert and
# icotool for rendering the icon, gnuplot for drawing the demo's trace, and mmdebstrap (with uidmap, for
# making it without root) for the root of the other Debian release that holds the second Wine the
# tests run under (scripts/wineroot.sh).
#   scripts/setup.sh                  install what is missing
#   scripts/setup.sh --resolve ROOT   install nothing: check that apt in another Debian root file
#                                     system (one scripts/wineroot.sh made) finds every package,
#                                     so that a name only one release has fails here first
set -euo pipefail

# Names without a release's version: each release's default (clang's runtime is the one of the
# clang the release calls clang), so the same list installs on both.
packages=(
  cmake ninja-build g++ python3 time
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev clang-format clang-tidy valgrind shellcheck
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  wine wine64 fonts-wine xvfb xauth x11-utils imagemagick mmdebstrap uidmap
  osslsigncode openssl
  librsvg2-bin icoutils
  gnuplot-nox
)

if [ "${1:-}" = --resolve ]; then
  root=${2:?usage: scripts/setup.sh --resolve ROOT}
  # shellcheck disable=SC1091  # the root's, not ours
  release=$(. "$root/etc/os-release" && echo "$PRETTY_NAME")
  log=$(mktemp)
  # A simulation (-s) reads the root's own package lists and installs nothing.
  # shellcheck source=lib/wineroot.sh
  source "$(dirname "$0")/lib/wineroot.sh"
  wineroot_command "$root" -- apt-get install -s -q --no-install-recommends "${packages[@]}"
  if "${WINEROOT_COMMAND[@]}" >"$log" 2>&1; then
    echo "setup: all ${#packages[@]} packages resolve on $release ($root)"
    rm -f "$log"
    exit 0
  fi
  grep -E '^E:' "$log" >&2 || tail -n 5 "$log" >&2
  rm -f "$log"
  echo "setup: the package list does not install on $release ($root)" >&2
  exit 1
fi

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
