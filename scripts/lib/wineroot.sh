# shellcheck shell=bash
# The two Wines the tests run under, Debian 12's Wine 8 and Debian 13's Wine 10: the machine's own
# where its Debian has that one, the other from a root file system of the release that has it,
# made with debootstrap from the machine's own Debian mirror, holding wine, wine64 (no i386
# architecture) and a virtual X display, kept in a cache folder outside the clone so that it is
# made once per machine. Programs run in it through scripts/lib/inroot.sh (winenv.sh does that);
# nothing is built in it.
#
#   source scripts/lib/wineroot.sh
#   wineroot_system_major     the major version of the machine's own Wine ("" when it has none)
#   wineroot_for MAJOR        into WINEROOT: "" when the machine's own Wine is that one, else the
#                             folder of the root that holds it (made first when needed)
#   wineroot_dir SUITE        a release's root folder (it exists only once complete)
#   wineroot_make SUITE       makes it when missing or made under another key, prints its folder
#   wineroot_about ROOT       one line from the root's stamp: release, Wine, day made, key
#
# Each root carries a stamp, ROOT/.parkanchor-root: the key it was made under, its release, the
# Wine package it holds and the day it was made. A root made under another key than WINEROOT_KEY
# (or before roots had stamps) is made anew: raise the key when the roots must change.
#
# PARKANCHOR_CACHE (default ${XDG_CACHE_HOME:-$HOME/.cache}/parkanchor) holds them;
# PARKANCHOR_MIRROR overrides the mirror read from /etc/apt.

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

# Made in a folder of its own and renamed when complete, under a lock: runs that start together
# wait for one to make it, and a run that was stopped half-way leaves only a folder the next one
# removes. debootstrap and apt-get run in a mount namespace of their own, so the /proc and /dev
# they mount never reach the machine's mount table, even when they are killed.
wineroot_make() {
  local suite=$1 debian root cache name mirror partial log old
  root=$(wineroot_dir "$suite") || return 1
  debian=${WINEROOT_DEBIAN[$suite]}
  cache=$(dirname "$root")
  name=$(basename "$root")
  wineroot_current "$root" && { echo "$root"; return 0; }
  command -v debootstrap >/dev/null 2>&1 ||
    { echo "wineroot: debootstrap not found (bash scripts/setup.sh installs it)" >&2; return 1; }
  [ "$(id -u)" -eq 0 ] || {
    echo "wineroot: making Debian $debian's root with debootstrap and chroot needs root" >&2
    return 1
  }
  mirror=$(wineroot_mirror) || return 1
  mkdir -p "$cache"
  log=$cache/$name.log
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
    # A failure leaves the half-made folder to the next run (above): removing it here could meet
    # a mount of debootstrap's that its namespace has not yet let go.
    unshare --mount --propagation private \
      debootstrap --variant=minbase --arch=amd64 "$suite" "$partial" "$mirror" \
      >"$log" 2>&1 || { tail -n 20 "$log" >&2; exit 1; }
    # shellcheck disable=SC2016  # expanded by that shell
    unshare --mount --propagation private sh -c '
      mount -t proc proc "$1/proc" && mount --rbind /dev "$1/dev" || exit 1
      root=$1
      shift
      chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
        --no-install-recommends "$@" && chroot "$root" apt-get clean' \
      sh "$partial" "${WINEROOT_PACKAGES[@]}" >>"$log" 2>&1 || { tail -n 20 "$log" >&2; exit 1; }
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
