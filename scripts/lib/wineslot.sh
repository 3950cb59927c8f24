#!/usr/bin/env bash
# Runs one Wine test within the load its checks were proven under, whichever ctest started it.
#
#   wineslot.sh [--timed] BUILD_DIR NAME -- CMD...   run CMD once it has its slots; CMD's status
#   wineslot.sh --check LOG                          fail if LOG shows a timed test beside more
#                                                    than one other Wine test
#
# The load: a timed test (one whose checks depend on how fast the program answers) runs beside at
# most one other Wine test, never another timed one, and the work lane at nice 19; at most four
# Wine tests run at once. Every Wine test of a build folder takes slots, each a file locked with
# flock in BUILD_DIR/wine/slots: four in all, a timed test takes three and any other one, so a
# timed test fits beside one other test and never beside two or another timed test. The locks
# hold across ctest processes (ctest's own resource locks hold within one), and a lock goes with
# its holder however it ends.
# A test waits for its slots in a queue (the turnstile, taken in turn): while one waits, no test
# behind it takes a slot, so a timed test is not passed over forever by the others.
#
# Each start and end goes to BUILD_DIR/wine/slots/log, with the tests that were running at the
# start: "EPOCH HH:MM:SS start NAME timed|plain waited S beside NAME,...", "EPOCH HH:MM:SS end NAME
# rc N". CMD runs in the foreground, without the locks' descriptors (a Wine server it leaves behind
# holds no slot); a signal to this script waits for CMD to end first, so a slot is free only once
# its test has cleaned up.
#
# WINESLOT_WAIT: the longest wait for slots in seconds (900), after which the test fails.
set -uo pipefail

wineslot_check() {
  # Sorted by time: appends of tests that start together may land out of order.
  sort -n -k1,1 "$1" | awk '
    $3 == "start" { running[$4] = $5; changed() }
    $3 == "end" { delete running[$4] }
    function changed(   name, n, t) {
      n = 0; t = 0
      for (name in running) { n++; if (running[name] == "timed") t++ }
      for (name in running) if (running[name] == "timed") {
        if (n - 1 > beside[name]) beside[name] = n - 1
        if (t > 1) twin[name] = 1
      }
    }
    END {
      bad = 0
      for (name in beside) {
        timed++
        if (beside[name] > 1) { print "wineslot: " name " ran beside " beside[name] " other Wine tests"; bad = 1 }
        if (name in twin) { print "wineslot: " name " ran beside another timed test"; bad = 1 }
      }
      if (bad) print "wineslot: the load of the timed tests was exceeded"
      else print "wineslot: " timed + 0 " timed test(s), each beside at most one other Wine test, none timed"
      exit bad
    }'
}

if [ "${1:-}" = --check ]; then
  wineslot_check "$2"
  exit
fi

# ctest marks a timed test by its environment (e2e_timed in tests/e2e/add_e2e_test.cmake).
kind=${WINESLOT_KIND:-plain}
if [ "${1:-}" = --timed ]; then
  kind=timed
  shift
fi
if [ "$#" -lt 4 ] || [ "$3" != -- ]; then
  echo "usage: wineslot.sh [--timed] BUILD_DIR NAME -- CMD..." >&2
  exit 2
fi
dir=$1/wine/slots
name=$2
shift 3
capacity=4
need=1
[ "$kind" != timed ] || need=3
deadline=$((SECONDS + ${WINESLOT_WAIT:-900}))
mkdir -p "$dir/holders"
log=$dir/log

stamp() { printf '%s %(%H:%M:%S)T' "$EPOCHREALTIME" -1; }

# The queue first, then the slots. The turnstile is waited for by a blocked flock, in the
# background so that a signal ends the wait at once (and the waiting flock with it). While it
# waits for slots, the test at the head of the queue reads the system's table of locks
# (/proc/locks) five times a second with the shell's own reads, and tries a slot only when no one
# holds it: its wait starts a process only for a slot that has just come free, and takes the
# first that does, whichever it is.
waiter=""
trap '[ -z "$waiter" ] || kill "$waiter" 2>/dev/null; exit 143' HUP INT TERM
began=$EPOCHREALTIME
exec {turn}>"$dir/turnstile"
if ! flock -n "$turn"; then
  echo "wineslot: $name ($kind) waits for its turn" >&2
  flock -w "${WINESLOT_WAIT:-900}" "$turn" &
  waiter=$!
  wait "$waiter" || { echo "wineslot: $name found no turn in ${WINESLOT_WAIT:-900} s" >&2; exit 1; }
fi
for ((i = 0; i < capacity; i++)); do : >>"$dir/slot$i"; done
# Each slot file as /proc/locks names it: device major:minor (hex, two digits) and inode.
mapfile -t keys < <(stat -c '%t %T %i' "$dir"/slot[0-$((capacity - 1))])
for ((i = 0; i < capacity; i++)); do
  read -r major minor inode <<<"${keys[i]}"
  printf -v 'keys[i]' '%02x:%02x:%s' "0x$major" "0x$minor" "$inode"
done
held_keys() {  # the keys of the files someone holds a lock on, in HELD
  local fields
  HELD=" "
  while read -r -a fields; do
    [ "${fields[1]}" = "->" ] || HELD+="${fields[5]} "  # "->": a waiter, not a holder
  done </proc/locks
}
declare -A fds=()
said=""
nap_fd=""
while :; do
  held_keys
  for ((i = 0; i < capacity && ${#fds[@]} < need; i++)); do
    if [ -n "${fds[$i]:-}" ] || [[ $HELD == *" ${keys[i]} "* ]]; then continue; fi
    exec {fd}>"$dir/slot$i"
    if flock -n "$fd"; then fds[$i]=$fd; else exec {fd}>&-; fi
  done
  [ "${#fds[@]}" -lt "$need" ] || break
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "wineslot: $name got no slots in ${WINESLOT_WAIT:-900} s" >&2
    exit 1
  fi
  if [ -z "$said" ]; then
    echo "wineslot: $name ($kind) waits for $need slots" >&2
    said=1
    # A pause without a process: a read with a time-out on a pipe nobody writes to.
    mkfifo "$dir/nap.$$" && exec {nap_fd}<>"$dir/nap.$$" && rm -f "$dir/nap.$$"
  fi
  read -r -t 0.2 -u "$nap_fd" _ || true
done
exec {turn}>&-
[ -z "$nap_fd" ] || exec {nap_fd}>&-

# Who runs beside it: the holders' files of live pids (one of a killed holder is stale).
beside=()
for holder in "$dir"/holders/*; do
  [ -e "$holder" ] || continue
  if [ -d "/proc/${holder##*/}" ]; then
    read -r other <"$holder" && beside+=("$other")
  else
    rm -f "$holder"
  fi
done
echo "$name" >"$dir/holders/$$"
waited=$(( (${EPOCHREALTIME/./} - ${began/./}) / 100000 ))
list=$(IFS=,; echo "${beside[*]}")
line="$(stamp) start $name $kind waited $((waited / 10)).$((waited % 10)) beside ${list:--}"
echo "$line" >>"$log"
echo "wineslot: ${line#* }" >&2

# Until CMD has ended: a trapped signal waits for the foreground command (which the signal's
# sender, timeout or the lanes, stops itself).
trap 'echo "wineslot: $name signalled, waiting for it to end" >&2' HUP INT TERM
(
  for fd in "${fds[@]}"; do exec {fd}>&-; done
  exec "$@"
)
rc=$?
echo "$(stamp) end $name rc $rc" >>"$log"
rm -f "$dir/holders/$$"
exit "$rc"
