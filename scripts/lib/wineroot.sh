# shellcheck shell=bash
# The two Wines the tests run under, Debian 12's Wine 8 and Debian 13's Wine 10: the machine's own
# where its Debian has that one, the other from a root file system of the release that has it,
# made with mmdebstrap from the machine's own Debian mirror, holding wine, wine64 (no i386
# architecture) and a virtual X display, kept in a cache folder outside the clone so that it is
# made once per machine. Neither making it nor running in it needs root: an ordinary user makes it
# in a user namespace (mmdebstrap --mode=unshare) and owns every file of it, and enters it in a
# user namespace of its own (scripts/lib/inroot.sh; winenv.sh does that), where the user is root
# of the namespace only. Run as root, both work without the user namespace. Nothing is built in it.
#
#   source scripts/lib/wineroot.sh
#   wineroot_system_major     the major version of the machine's own Wine ("" when it has none)
#   wineroot_for MAJOR        into WINEROOT: "" when the machine's own Wine is that one, else the
#                             folder of the root that holds it (made first when needed)
#   wineroot_dir SUITE        a release's root folder (it exists only once complete)
#   wineroot_make SUITE       makes it when missing or made under another key, prints its folder
#   wineroot_about ROOT       one line from the root's stamp: release, Wine, day made, key
#   wineroot_can_enter        fails, saying in one line how to allow it, where this user cannot
#                             make the user namespace that entering a root needs
#   wineroot_command ROOT [FOLDER...] -- PROGRAM [ARGS...]
#                             into the array WINEROOT_COMMAND: the command that runs PROGRAM in
#                             ROOT, the FOLDERs at their own paths (scripts/lib/inroot.sh)
#
# Each root carries a stamp, ROOT/.parkanchor-root: the key it was made under, its release, the
# Wine package it holds and the day it was made. A root made under another key than WINEROOT_KEY
# (or before roots had stamps) is made anew: raise the key when the roots must change.
#
# PARKANCHOR_CACHE (default ${XDG_CACHE_HOME:-$HOME/.cache}/parkanchor) holds them;
# PARKANCHOR_MIRROR overrides the mirror read from /etc/apt.

WINEROOT_LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WINEROOT_KEY=1
WINEROOT_PACKAGES=(wine wine64 fonts-wine xvfb xauth x11-utils)
# Which release holds which Wine, and its number.
declare -gA WINEROOT_SUITE=([8]=bookworm [10]=trixie)
declare -gA WINEROOT_DEBIAN=([bookworm]=12 [trixie]=13)

wineroot_cache() { echo "${PARKANCHOR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/parkanchor}"; }

wineroot_dir() {
  echo "$(wineroot_cache)/debian${WINEROOT_DEBIAN[$1]:?wineroot: unknown suite $1}-wine"
}

# The installed version of the machine's wine64 package ("1:8.0~repack-4" style), without the
# epoch, up to the first dot: what its release calls that Wine.
wineroot_system_major() {
  local status version
  status=$(dpkg-query -W -f='${db:Status-Abbrev}|${Version}' wine64 2>/dev/null) || return 0
  [[ $status == ii* ]] || return 0
  version=${status#*|}
  version=${version#*:}
  echo "${version%%[.~+-]*}"
}

# shellcheck disable=SC2034  # WINEROOT is what the caller reads
wineroot_for() {
  local major=$1 suite
  WINEROOT=""
  [ "$major" != "$(wineroot_system_major)" ] || return 0
  suite=${WINEROOT_SUITE[$major]:-}
  [ -n "$suite" ] || {
    echo "wineroot: Wine $major is neither this machine's nor one a known release holds (${!WINEROOT_SUITE[*]})" >&2
    return 1
  }
  WINEROOT=$(wineroot_make "$suite")
}

# key=VALUE lines of a root's stamp, into the associative array WINEROOT_STAMP (empty when none).
declare -gA WINEROOT_STAMP=()
wineroot_read_stamp() {
  local line
  WINEROOT_STAMP=()
  [ -f "$1/.parkanchor-root" ] || return 0
  while IFS= read -r line; do
    WINEROOT_STAMP[${line%%=*}]=${line#*=}
  done <"$1/.parkanchor-root"
}

wineroot_about() {
  wineroot_read_stamp "$1"
  echo "Debian ${WINEROOT_STAMP[debian]:-?}'s wine64 ${WINEROOT_STAMP[wine]:-?}, root made" \
    "${WINEROOT_STAMP[made]:-on an unknown day} (key ${WINEROOT_STAMP[key]:-none})"
}

wineroot_current() {
  wineroot_read_stamp "$1"
  [ "${WINEROOT_STAMP[key]:-}" = "$WINEROOT_KEY" ]
}

# The Debian archive this machine installs from: the first URI of a "deb" entry that is not the
# security archive, in the deb822 files first, then in the one-line lists.
wineroot_mirror() {
  local uri
  if [ -n "${PARKANCHOR_MIRROR:-}" ]; then echo "$PARKANCHOR_MIRROR"; return; fi
  shopt -s nullglob
  uri=$(awk 'BEGIN { RS = ""; FS = "\n" }
    { uri = ""; deb = 0; skip = 0
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^Types:/ && $i ~ /[: ]deb( |$)/) deb = 1
        if ($i ~ /^URIs:/) { split($i, w, " "); uri = w[2] }
        if ($i ~ /^Suites:/ && $i ~ /-security/) skip = 1
        if ($i ~ /^Enabled: *no/) skip = 1
      }
      if (deb && !skip && uri != "") { print uri; exit } }' /etc/apt/sources.list.d/*.sources)
  [ -n "$uri" ] || uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | awk '
    $1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) {
                    if ($(i + 1) !~ /-security/) { print $i; exit } else break } }')
  shopt -u nullglob
  [ -n "$uri" ] || { echo "wineroot: no Debian mirror in /etc/apt (set PARKANCHOR_MIRROR)" >&2; return 1; }
  echo "$uri"
}

# Root enters a root in a mount namespace of its own; anyone else in a user namespace as well, as
# its root: the root's files, the user's on disk, are root's there, and Wine's prefix, the user's
# too, is its user's.
wineroot_unshare() {
  if [ "$(id -u)" -eq 0 ]; then WINEROOT_UNSHARE=(unshare --mount --propagation private)
  else WINEROOT_UNSHARE=(unshare --user --map-root-user --mount --propagation private)
  fi
}

wineroot_can_enter() {
  [ "$(id -u)" -ne 0 ] || return 0
  unshare --user --map-root-user --mount true 2>/dev/null && return 0
  echo "wineroot: this user cannot make a user namespace, which the other release's Wine runs in: allow it with 'sudo sysctl -w kernel.unprivileged_userns_clone=1 user.max_user_namespaces=10000'" >&2
  return 1
}

# shellcheck disable=SC2034  # WINEROOT_COMMAND is what the caller reads
wineroot_command() {
  wineroot_unshare
  WINEROOT_COMMAND=("${WINEROOT_UNSHARE[@]}" sh "$WINEROOT_LIB/inroot.sh" "$@")
}

# Made in a folder of its own and renamed when complete, under a lock: runs that start together
# wait for one to make it, and a run that was stopped half-way leaves only a folder the next one
# removes. mmdebstrap writes the root as a tar stream, which tar unpacks as the user who runs it:
# an ordinary user owns every file (the device files are left out: the machine's /dev is bound in
# their place), root keeps their owners.
wineroot_make() {
  local suite=$1 debian root cache name mirror partial log old mode packages
  root=$(wineroot_dir "$suite") || return 1
  debian=${WINEROOT_DEBIAN[$suite]}
  cache=$(dirname "$root")
  name=$(basename "$root")
  wineroot_current "$root" && { echo "$root"; return 0; }
  command -v mmdebstrap >/dev/null 2>&1 ||
    { echo "wineroot: mmdebstrap not found (bash scripts/setup.sh installs it)" >&2; return 1; }
  wineroot_can_enter || return 1
  mode=unshare
  [ "$(id -u)" -ne 0 ] || mode=root
  mirror=$(wineroot_mirror) || return 1
  mkdir -p "$cache"
  log=$cache/$name.log
  packages=$(IFS=,; echo "${WINEROOT_PACKAGES[*]}")
  (
    flock 9
    wineroot_current "$root" && exit 0
    for partial in "$root".partial.*; do
      [ -d "$partial" ] && rm -rf --one-file-system "$partial"
    done
    partial=$(mktemp -d "$root.partial.XXXXXX")
    if [ -d "$root" ]; then
      echo "wineroot: $root was made under key ${WINEROOT_STAMP[key]:-none}, not $WINEROOT_KEY: making it anew" >&2
    fi
    echo "wineroot: making Debian $debian's root with Wine from $mirror in $root (a few minutes, once)" >&2
    # The package lists stay: setup.sh --resolve asks apt in the root about the package list.
    set -o pipefail
    mmdebstrap --mode="$mode" --variant=minbase --architectures=amd64 --include="$packages" \
      --aptopt='APT::Install-Recommends "false"' --skip=output/dev --skip=cleanup/apt/lists \
      "$suite" - "$mirror" 2>"$log" | tar -x -C "$partial" 2>>"$log" ||
      { tail -n 20 "$log" >&2; exit 1; }
    mkdir -p "$partial/dev"
    printf 'key=%s\ndebian=%s\nsuite=%s\nwine=%s\nmade=%s\n' "$WINEROOT_KEY" "$debian" "$suite" \
      "$(dpkg-query --admindir="$partial/var/lib/dpkg" -W -f='${Version}' wine64)" \
      "$(date -u +%Y-%m-%d)" >"$partial/.parkanchor-root"
    # The old root goes out of the way in one rename, so that no run finds a root half-removed.
    old=""
    if [ -d "$root" ]; then old=$(mktemp -u "$root.old.XXXXXX") && mv "$root" "$old"; fi
    mv "$partial" "$root"
    [ -z "$old" ] || rm -rf --one-file-system "$old"
  ) 9>"$cache/$name.lock" || return 1
  echo "$root"
}
