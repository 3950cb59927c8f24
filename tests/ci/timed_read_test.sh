#!/usr/bin/env bash
# A script told to stop while it waits in a timed read still cleans up. Each run starts a script
# that waits in `read -t` on a pipe nobody writes to, sends it INT, and lets its cleanup run command
# substitutions for a second (as the real cleanup does while it stops a Wine server):
#   - through cleanup_timed_read, every run ends with 130 and its cleanup done;
#   - with the read made bare (the trap then exits inside it), bash itself dies of a segmentation
#     fault in the cleanup (exit 139, the cleanup cut short): the fault the first case avoids,
#     shown so that this test is seen to reach it. A bash that no longer has it is said so.
#   timed_read_test.sh WORK
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$1
rm -rf "$work"
mkdir -p "$work"
source "$root/scripts/lib/cleanup.sh"
source "$root/scripts/lib/bridgectl.sh"  # wait_for
source "$root/tests/checks.sh"

cat >"$work/subject.sh" <<'SUBJECT'
set -euo pipefail
source "$1/scripts/lib/cleanup.sh"
reader=$2
done_file=$3
dir=$(mktemp -d)
mkfifo "$dir/pipe"
exec {fd}<>"$dir/pipe"
rm -r "$dir"
# The cleanup asks the system about this shell with command substitutions, longer than the read's
# time-out, as the real one does about each process it stops.
# It also pauses as the real one does (a timed read of its own), which must not end it either.
tidy() {
  local i stat
  for i in $(seq 40); do stat=$(cat "/proc/$$/stat"); done
  "$reader" -r -t 0.1 -u "$fd" _ || true
  [ -n "$stat" ] && echo cleaned >"$done_file"
}
cleanup_add tidy
echo waiting
while :; do "$reader" -r -t 0.2 -u "$fd" _ || true; done
SUBJECT

# run_subject READER N: N runs, each sent INT 0.1 to 0.9 s into its wait; the exit status of each
# and whether its cleanup finished, as "STATUS:cleaned|cut" words in RESULTS.
run_subject() {
  local reader=$1 n=$2 i pid rc
  RESULTS=()
  for ((i = 0; i < n; i++)); do
    rm -f "$work/out" "$work/done"
    # A job of its own (job control on), so that INT is not ignored, as in a terminal.
    set -m
    bash "$work/subject.sh" "$root" "$reader" "$work/done" >"$work/out" 2>&1 &
    pid=$!
    set +m
    cleanup_pid "$pid"
    waiting() { grep -q waiting "$work/out"; }
    wait_for 10 waiting || { fail "$reader: the subject did not start: $(cat "$work/out")"; return; }
    nap "0.$((RANDOM % 9 + 1))"
    kill -INT "$pid"
    rc=0
    cleanup_wait "$pid" 2>/dev/null || rc=$?
    if [ -f "$work/done" ]; then RESULTS+=("$rc:cleaned"); else RESULTS+=("$rc:cut"); fi
  done
}

run_subject cleanup_timed_read 10
wrong=$(printf '%s\n' "${RESULTS[@]}" | grep -vcx '130:cleaned')
check_eq "runs through cleanup_timed_read that did not end with 130 and their cleanup done (of 10: ${RESULTS[*]})" \
  "$wrong" 0

run_subject read 5
crashed=$(printf '%s\n' "${RESULTS[@]}" | grep -cx '139:cut')
if [ "$crashed" -gt 0 ]; then
  ok "the bare read: bash crashed in $crashed of 5 runs, its cleanup cut short (${RESULTS[*]})"
else
  echo "note: this bash ($BASH_VERSION) did not crash on the bare read in 5 runs (${RESULTS[*]})"
fi

checks_end "timed read test"
