#!/usr/bin/env bash
# Makes Debian 13's root with Wine 10 (scripts/lib/wineroot.sh) when it is missing, and prints its
# folder. The end-to-end tests and the demo use it when PARKANCHOR_WINE=10; scripts/test.sh makes
# it at its start, beside the builds.
#   scripts/wineroot.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/cleanup.sh
source scripts/lib/wineroot.sh
start=$SECONDS
root=$(wineroot_make)
echo "wineroot: $root ready after $((SECONDS - start)) s" >&2
echo "$root"
