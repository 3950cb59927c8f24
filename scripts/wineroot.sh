#!/usr/bin/env bash
# Gets each Wine the tests run under ready, Wine 8 and Wine 10 unless told which: the machine's
# own, or the one in the root of the Debian release that holds it (scripts/lib/wineroot.sh), made
# when missing or made under another key. Prints which Wine each one is, as the program itself
# says. Without arguments (as scripts/test.sh runs it) it also checks, in each root it uses, that
# setup's package list installs on that release too (scripts/setup.sh --resolve).
#   scripts/wineroot.sh [MAJOR...]
#   scripts/wineroot.sh --check      makes nothing: fails, saying why, when a Wine the machine lacks
#                                    could not be run from a root here (no user namespace, no mirror)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/cleanup.sh
source scripts/lib/wineroot.sh

if [ "${1:-}" = --check ]; then
  system=$(wineroot_system_major)
  for major in 8 10; do
    [ "$major" != "$system" ] || continue
    debian=${WINEROOT_DEBIAN[${WINEROOT_SUITE[$major]}]}
    wineroot_can_enter || exit 1
    wineroot_current "$(wineroot_dir "${WINEROOT_SUITE[$major]}")" || wineroot_mirror >/dev/null ||
      { echo "wineroot: Wine $major needs a Debian $debian root, made from the Debian mirror in /etc/apt" >&2; exit 1; }
  done
  exit 0
fi
majors=("$@")
[ $# -gt 0 ] || majors=(8 10)
start=$SECONDS
for major in "${majors[@]}"; do
  wineroot_for "$major"
  # Asked of the program the tests run, where they run it, without TMPDIR (winenv.sh says why).
  if [ -n "$WINEROOT" ]; then
    wineroot_command "$WINEROOT" -- /usr/lib/wine/wine64 --version
    version=$(env -u TMPDIR "${WINEROOT_COMMAND[@]}")
    from="from $WINEROOT: $(wineroot_about "$WINEROOT")"
  else
    version=$(env -u TMPDIR "$(command -v wine64 || echo /usr/lib/wine/wine64)" --version)
    from="this machine's own"
  fi
  version=${version%$'\r'}
  echo "wineroot: Wine $major is $version, $from"
  got=${version#wine-}
  [ "${got%%.*}" = "$major" ] || { echo "wineroot: that is not Wine $major" >&2; exit 1; }
  if [ $# -eq 0 ] && [ -n "$WINEROOT" ]; then bash scripts/setup.sh --resolve "$WINEROOT"; fi
done
echo "wineroot: ready after $((SECONDS - start)) s"
