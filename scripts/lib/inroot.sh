#!/bin/sh
# Runs a program of another Debian root file system (the root that scripts/lib/wineroot.sh makes)
# with this machine's /proc, /dev, /sys and /tmp, and the given folders at their own paths (the
# clone, the build folder), in the current working folder. Run in a mount namespace of its own
# (and, for anyone but root, a user namespace: wineroot_command in scripts/lib/wineroot.sh gives
# the whole command): the mounts are never made in the machine's, and go with the last process in
# it (the program, or the wineserver it starts), however that ends. The program replaces this
# shell: its pid is the caller's.
#   sh inroot.sh ROOT [FOLDER...] -- PROGRAM [ARGS...]
set -e
root=$1
shift
# Bound, not mounted anew: a user namespace may not mount a /proc of its own.
mount --rbind /proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --rbind /sys "$root/sys"
mount --rbind /tmp "$root/tmp"
while [ "$1" != -- ]; do
  mount --bind "$1" "$root$1"
  shift
done
shift
# chroot by its path: an ordinary user's PATH has no /usr/sbin.
# shellcheck disable=SC2016  # expanded by that shell
exec /usr/sbin/chroot "$root" /bin/sh -c 'cd "$0" 2>/dev/null || cd /; exec "$@"' "$PWD" "$@"
