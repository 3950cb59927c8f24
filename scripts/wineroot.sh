#!/usr/bin/env bash
# Gets each Wine the tests run under ready, Wine 8 and Wine 10 unless told which: the machine's
# own, or the one in the root of the Debian release that holds it (scripts/lib/wineroot.sh), made
# when missing or made under another key. Prints which Wine each one is, as the program itself
# says. Without arguments (as scripts/test.sh runs it) it also checks, in each root it uses, that
# setup's package list installs on that release too (scripts/setup.sh --resolve).
#   scripts/wineroot.sh [MAJOR...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/cleanup.sh
source scripts/lib/wineroot.sh
majors=("$@")
[ $# -gt 0 ] || majors=(8 10)
start=$SECONDS
for major in "${majors[@]}"; do
  wineroot_for "$major"
  # Asked of the program the tests run, where they run it, without TMPDIR (winenv.sh says why).
  if [ -n "$WINEROOT" ]; then
    version=$(env -u TMPDIR unshare --mount --propagation private \
      sh scripts/lib/inroot.sh "$WINEROOT" -- /usr/lib/wine/wine64 --version)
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
