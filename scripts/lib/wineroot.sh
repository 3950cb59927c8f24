# shellcheck shell=bash
# Debian 13's Wine 10 beside the machine's own Wine: a Debian 13 root file system, made with
# debootstrap from the machine's own Debian mirror, holding wine, wine64 (no i386 architecture)
# and a virtual X display, kept in a cache folder outside the clone so that it is made once per
# machine. Programs run in it through scripts/lib/inroot.sh (winenv.sh does that when
# PARKANCHOR_WINE=10); nothing is built in it.
#
#   source scripts/lib/wineroot.sh
#   wineroot_dir       the root's folder (it exists only once complete)
#   wineroot_make      makes it when missing (a few minutes), prints its folder
#
# PARKANCHOR_CACHE (default ${XDG_CACHE_HOME:-$HOME/.cache}/parkanchor) holds it;
# PARKANCHOR_MIRROR overrides the mirror read from /etc/apt.

WINEROOT_SUITE=trixie
WINEROOT_PACKAGES=(wine wine64 fonts-wine xvfb xauth x11-utils)

wineroot_dir() {
  echo "${PARKANCHOR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/parkanchor}/debian13-wine"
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
  local root cache mirror partial log
  root=$(wineroot_dir)
  cache=$(dirname "$root")
  [ -d "$root" ] && { echo "$root"; return 0; }
  command -v debootstrap >/dev/null 2>&1 ||
    { echo "wineroot: debootstrap not found (bash scripts/setup.sh installs it)" >&2; return 1; }
  mirror=$(wineroot_mirror) || return 1
  mkdir -p "$cache"
  log=$cache/debian13-wine.log
  (
    flock 9
    [ -d "$root" ] && exit 0
    for partial in "$root".partial.*; do
      [ -d "$partial" ] && rm -rf --one-file-system "$partial"
    done
    partial=$(mktemp -d "$root.partial.XXXXXX")
    echo "wineroot: making Debian 13's root with Wine 10 from $mirror in $root (a few minutes, once)" >&2
    # A failure leaves the half-made folder to the next run (above): removing it here could meet
    # a mount of debootstrap's that its namespace has not yet let go.
    unshare --mount --propagation private \
      debootstrap --variant=minbase --arch=amd64 "$WINEROOT_SUITE" "$partial" "$mirror" \
      >"$log" 2>&1 || { tail -n 20 "$log" >&2; exit 1; }
    # shellcheck disable=SC2016  # expanded by that shell
    unshare --mount --propagation private sh -c '
      mount -t proc proc "$1/proc" && mount --rbind /dev "$1/dev" || exit 1
      root=$1
      shift
      chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
        --no-install-recommends "$@" && chroot "$root" apt-get clean' \
      sh "$partial" "${WINEROOT_PACKAGES[@]}" >>"$log" 2>&1 || { tail -n 20 "$log" >&2; exit 1; }
    mv "$partial" "$root"
  ) 9>"$cache/debian13-wine.lock" || return 1
  echo "$root"
}
