#!/usr/bin/env bash
# Which Wine comes from where, and when a root is made (scripts/lib/wineroot.sh), on stand-ins for
# mmdebstrap, unshare and the package database: on a Debian 12 machine Wine 8 is its own and Wine
# 10 comes from a Debian 13 root, on a Debian 13 machine the other way round; a root is made once,
# stamped, and made anew under a new key or without a stamp; a failed making leaves no root; an
# ordinary user makes it in a user namespace and enters it through one, root without; a user who
# cannot make a user namespace is told how to allow it; a lane asked for one Wine that runs another
# fails.
#   wineroot_test.sh WORK
# shellcheck disable=SC2016  # the stand-ins' code is text in single quotes
set -euo pipefail
work=$1
here=$(cd "$(dirname "$0")" && pwd)
clone=$(cd "$here/../.." && pwd)
rm -rf "$work"
mkdir -p "$work/bin" "$work/cache"
source "$here/../checks.sh"

# The stand-ins. mmdebstrap writes, as a tar stream, a root whose package database holds the
# suite's wine64, and notes each making with its mode; unshare runs its program, and notes a user
# namespace; id is root unless STANDIN_UID says otherwise.
stand_in() { printf '#!/bin/bash\n%s\n' "$2" >"$work/bin/$1"; chmod +x "$work/bin/$1"; }
stand_in mmdebstrap '[ -z "${STANDIN_FAIL:-}" ] || exit 1
mode="" words=()
for arg; do case $arg in --mode=*) mode=${arg#--mode=} ;; -?*) ;; *) words+=("$arg") ;; esac; done
suite=${words[0]}
[ "${words[1]}" = - ] || exit 2
declare -A wine=([bookworm]=8.0~repack-4 [trixie]=10.0~repack-6)
dir=$(mktemp -d)
mkdir -p "$dir/var/lib/dpkg" "$dir/etc"
echo "${wine[$suite]}" >"$dir/var/lib/dpkg/wine64"
echo "$suite" >>"$STANDIN_MADE"
echo "$mode" >>"$STANDIN_MODES"
tar -c -C "$dir" .
rm -rf "$dir"'
stand_in unshare '[ -z "${STANDIN_NO_USERNS:-}" ] || [[ " $* " != *" --user "* ]] || exit 1
[[ " $* " != *" --user "* ]] || echo "$*" >>"$STANDIN_USERNS"
while [[ $1 == -* ]]; do [ "$1" = --propagation ] && shift; shift; done; exec "$@"'
stand_in id 'echo "${STANDIN_UID:-0}"'
stand_in dpkg-query 'case $1 in
  --admindir=*) cat "${1#--admindir=}/wine64" ;;
  *) [ -n "${STANDIN_SYSTEM_WINE:-}" ] || exit 1; echo "ii |$STANDIN_SYSTEM_WINE" ;;
esac'
stand_in wine64 'echo "$STANDIN_WINE_SAYS (stand-in)"'
export PATH=$work/bin:$PATH PARKANCHOR_CACHE=$work/cache PARKANCHOR_MIRROR=file:///standin
export STANDIN_MADE=$work/made STANDIN_MODES=$work/modes STANDIN_USERNS=$work/userns
: >"$STANDIN_MADE"
today=$(date -u +%Y-%m-%d)

source "$clone/scripts/lib/wineroot.sh"
made() { paste -sd ' ' "$STANDIN_MADE"; }
# where MAJOR: what wineroot_for answers, "machine" for the machine's own, else the root's name.
where() {
  wineroot_for "$1" 2>>"$work/stderr" || { echo failed; return; }
  if [ -z "$WINEROOT" ]; then echo machine; else basename "$WINEROOT"; fi
}
stamp() { tr '\n' ' ' <"$1/.parkanchor-root"; }

# One row per machine and Wine asked for: the place each Wine comes from, and the makings it took.
#   system wine64        asked  from            made so far
rows=(
  "8.0~repack-4          8      machine         -"
  "8.0~repack-4          10     debian13-wine   trixie"
  "8.0~repack-4          10     debian13-wine   trixie"
  "1:10.0~repack-6       10     machine         trixie"
  "1:10.0~repack-6       8      debian12-wine   trixie bookworm"
  "1:10.0~repack-6       8      debian12-wine   trixie bookworm"
  "-                     9      failed          trixie bookworm"
)
for row in "${rows[@]}"; do
  read -r system asked want_from want_made <<<"$row"
  [ "$system" != - ] || system=""
  [ "$want_made" != - ] || want_made=""
  got=$(STANDIN_SYSTEM_WINE=$system where "$asked")
  check_eq "machine's wine64 '${system:-none}', Wine $asked from" "$got" "$want_from"
  check_eq "  made so far" "$(made)" "$want_made"
done
check_eq "the Debian 13 root's stamp" "$(stamp "$work/cache/debian13-wine")" \
  "key=1 debian=13 suite=trixie wine=10.0~repack-6 made=$today "
check_eq "the Debian 12 root's stamp" "$(stamp "$work/cache/debian12-wine")" \
  "key=1 debian=12 suite=bookworm wine=8.0~repack-4 made=$today "

# Made anew: under another key, and where the stamp is missing (a root made before stamps).
export STANDIN_SYSTEM_WINE=8.0~repack-4
: >"$STANDIN_MADE"
touch "$work/cache/debian13-wine/old-file"
WINEROOT_KEY=2
check_eq "Wine 10 after the key was raised, from" "$(where 10)" debian13-wine
check_eq "  made" "$(made)" trixie
check_eq "  the stamp's key" "$(grep '^key=' "$work/cache/debian13-wine/.parkanchor-root")" key=2
if [ -e "$work/cache/debian13-wine/old-file" ]; then fail "  the old root is still in place"
else ok "  the old root is gone"; fi
rm "$work/cache/debian13-wine/.parkanchor-root"
where 10 >/dev/null
check_eq "  a root without a stamp: made" "$(made)" "trixie trixie"
WINEROOT_KEY=1

# A making that fails leaves no root, and the next one makes it.
rm -rf "$work/cache/debian13-wine"
: >"$STANDIN_MADE"
check_eq "Wine 10 with mmdebstrap failing" "$(STANDIN_FAIL=1 where 10)" failed
if [ -e "$work/cache/debian13-wine" ]; then fail "  a root was left"; else ok "  no root left"; fi
check_eq "  the next try" "$(where 10)" debian13-wine
if compgen -G "$work/cache/debian13-wine.partial.*" >/dev/null; then fail "  a half-made root left"
else ok "  no half-made root left"; fi

# Made and entered by an ordinary user: mmdebstrap in a user namespace, the programs run in one;
# root made the ones above without.
check_eq "the makings as root, mmdebstrap's modes" "$(sort -u "$STANDIN_MODES")" root
rm -rf "$work/cache/debian13-wine"
: >"$STANDIN_MODES"
export STANDIN_UID=1000
check_eq "Wine 10 for an ordinary user, from" "$(where 10)" debian13-wine
check_eq "  mmdebstrap's mode" "$(cat "$STANDIN_MODES")" unshare
: >"$STANDIN_USERNS"
wineroot_command "$work/cache/debian13-wine" -- /usr/lib/wine/wine64 --version
check_eq "  the command that runs a program in it" "${WINEROOT_COMMAND[*]:0:5}" \
  "unshare --user --map-root-user --mount --propagation"
rm -rf "$work/cache/debian13-wine"
out=$(STANDIN_NO_USERNS=1 where 10)
check_eq "  without user namespaces, Wine 10" "$out" failed
if grep -q "cannot make a user namespace.*sysctl" "$work/stderr"; then ok "  and it says how to allow them"
else fail "  no word on how to allow user namespaces: $(tail -n 3 "$work/stderr")"; fi
out=$(STANDIN_NO_USERNS=1 bash "$clone/scripts/wineroot.sh" --check 2>&1) && rc=0 || rc=$?
check_eq "  the test command's first check without them" "$rc: ${out%%$'\n'*}" \
  "1: $(grep -m1 'cannot make a user namespace' "$work/stderr")"
unset STANDIN_UID

# A Wine that says it is another major version than the one its lane is named by stops the lane.
out=$(STANDIN_WINE_SAYS=wine-10.0 bash "$clone/scripts/wineroot.sh" 8 2>&1) && rc=0 || rc=$?
if [ "$rc" -ne 0 ] && [[ $out == *"that is not Wine 8"* ]]; then ok "a Wine 10 run as Wine 8 fails its lane"
else fail "a Wine 10 run as Wine 8: exit code $rc, $out"; fi
out=$(STANDIN_WINE_SAYS=wine-8.0 bash "$clone/scripts/wineroot.sh" 8 2>&1) && rc=0 || rc=$?
check_eq "the machine's Wine 8 as Wine 8" "$rc: ${out%%$'\n'*}" \
  "0: wineroot: Wine 8 is wine-8.0 (stand-in), this machine's own"

checks_end "wineroot test"
