#!/bin/sh
# Runs a program of another Debian root file system (the Wine 10 root that scripts/wineroot.sh
# makes) with this machine's /proc, /dev, /sys and /tmp, and the given folders at their own paths
# (the clone, the build folder), in the current working folder. Run under
# `unshare --mount --propagation private`: the mounts are made in a mount namespace of the program's
# own, never in the machine's, and go with the last process in it (the program, or the wineserver
# it starts), however that ends. The program replaces this shell: its pid is the caller's.
#   unshare --mount --propagation private sh inroot.sh ROOT [FOLDER...] -- PROGRAM [ARGS...]
set -e
root=$1
shift
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --rbind /sys "$root/sys"
mount --rbind /tmp "$root/tmp"
while [ "$1" != -- ]; do
  mount --bind "$1" "$root$1"
  shift
done
shift
# shellcheck disable=SC2016  # expanded by that shell
exec chroot "$root" /bin/sh -c 'cd "$0" 2>/dev/null || cd /; exec "$@"' "$PWD" "$@"
