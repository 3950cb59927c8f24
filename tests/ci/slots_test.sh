#!/usr/bin/env bash
# The load of the timed tests (scripts/lib/wineslot.sh), on stand-in tests that run until told to
# end, each run as ctest runs a Wine test, by wineslot.sh in a process of its own:
#   - a timed test started while another runs waits until that one has ended, and no longer,
#     whichever slots the others hold;
#   - beside a timed test one other test runs, a second waits;
#   - a timed test that waits for four others is not passed by a test started after it;
#   - a test signalled while it waits ends at once and holds up no one;
#   - the log of these runs passes --check, and logs of a timed test beside two others or beside
#     another timed test fail it.
#   slots_test.sh WORK
set -euo pipefail
work=$1
here=$(cd "$(dirname "$0")" && pwd)
slot=$here/../../scripts/lib/wineslot.sh
source "$here/../../scripts/lib/cleanup.sh"
source "$here/../../scripts/lib/bridgectl.sh"  # wait_for, nap
rm -rf "$work"
mkdir -p "$work"
source "$here/../checks.sh"

# start [--timed] NAME: a stand-in test NAME; it notes that it runs in NAME.run and ends once
# NAME.go exists (or all.go, at exit: a signalled wineslot.sh waits for its test to end).
# wineslot.sh's messages go to NAME.err.
cleanup_add touch "$work/all.go"
declare -A PIDS=()
start() {
  local timed=()
  [ "$1" != --timed ] || { timed=(--timed); shift; }
  # shellcheck disable=SC2016  # expanded by that shell
  cleanup_spawn bash "$slot" "${timed[@]}" "$work" "$1" -- \
    bash -c 'echo run >"$1.run"; until [ -e "$1.go" ] || [ -e "$2" ]; do sleep 0.1; done' \
    standin "$work/$1" "$work/all.go" 2>"$work/$1.err"
  PIDS[$1]=$CLEANUP_PID
}
running() { [ -e "$work/$1.run" ]; }
waiting() { log_lines "$work/$1.err"; [[ ${LOG_LINES[*]} == *"$1 ("*") waits for"* ]]; }
gone() { ! cleanup_is_child "${PIDS[$1]}"; }
finish() {  # finish NAME...: tell them to end, and wait for them
  local name
  for name; do touch "$work/$name.go"; done
  for name; do
    wait_for 10 gone "$name" || fail "$name did not end when told"
    cleanup_wait "${PIDS[$name]}" || true
  done
}
# expect_wait WAITER HOLDER...: WAITER waits while the HOLDERs run, and runs once they have ended.
expect_wait() {
  local waiter=$1
  shift
  if wait_for 10 waiting "$waiter" && ! running "$waiter"; then
    ok "$waiter waits while these run: $*"
  else
    fail "$waiter did not wait beside $* (runs: $(running "$waiter" && echo yes || echo no))"
  fi
  finish "$@"
  if wait_for 10 running "$waiter"; then ok "$waiter runs once $* ended"
  else fail "$waiter did not run after $* ended: $(cat "$work/$waiter.err")"; fi
}

echo "== a timed test beside a timed test"
start --timed t1
wait_for 10 running t1 || fail "t1 did not start"
start --timed t2
expect_wait t2 t1
finish t2

echo "== a waiting test takes the first slots to come free, whichever they are"
# A long test holds the first slot; the timed one that waits behind another timed one runs once
# that one has ended, the long one still running.
start long
wait_for 10 running long || fail "long did not start"
start --timed t8
wait_for 10 running t8 || fail "t8 did not start beside long"
start --timed t9
expect_wait t9 t8
finish t9 long

echo "== a timed test beside one other test, not two"
start --timed t3
wait_for 10 running t3 || fail "t3 did not start"
start p1
if wait_for 10 running p1; then ok "p1 runs beside the timed t3"; else fail "p1 did not start beside t3"; fi
start p2
expect_wait p2 t3
finish p1 p2

echo "== a timed test waiting for four others comes before a test started after it"
# One at a time, so that each takes the next slot; then one ends while the timed test still waits,
# and a test started after it finds that slot free.
for name in p3 p4 p5 p6; do
  start "$name"
  wait_for 10 running "$name" || fail "$name did not start"
done
start --timed t4
wait_for 10 waiting t4 || fail "t4 did not wait beside four others"
finish p4
start p7
wait_for 10 waiting p7 || fail "p7 did not wait"
if running p7; then fail "p7, started after t4, took a slot before it"
else ok "p7, started after t4, does not take the slot freed while t4 waits"; fi
# t4 needs three slots: it runs once three of the four have ended, p7 only after t4 has ended.
finish p3 p5
if wait_for 10 running t4; then ok "t4 runs once three of the four ended"; else fail "t4 did not start"; fi
if running p7; then fail "p7, started after t4, runs beside it and p6"
else ok "p7 waits beside t4 and p6"; fi
finish t4
if wait_for 10 running p7; then ok "p7 runs once t4 ended"; else fail "p7 did not start after t4"; fi
finish p6 p7

echo "== a signal to a waiting test"
start --timed t5
wait_for 10 running t5 || fail "t5 did not start"
start --timed t6
wait_for 10 waiting t6 || fail "t6 did not wait"
cleanup_signal TERM "${PIDS[t6]}"
if wait_for 3 gone t6; then ok "t6, signalled while waiting, ended at once"; else fail "t6 still waits after TERM"; fi
cleanup_wait "${PIDS[t6]}" || true
running t6 && fail "t6 ran its test after TERM"
finish t5
start --timed t7
if wait_for 10 running t7; then ok "t7 runs once t5 ended: the signalled t6 held up no one"
else fail "t7 did not start after t5 ended: $(cat "$work/t7.err")"; fi
finish t7

echo "== the log"
log=$work/wine/slots/log
if out=$(bash "$slot" --check "$log"); then ok "this run's log passes: $out"
else fail "this run's log fails the check: $out"; fi
check_eq "starts logged, none of the signalled t6" "$(grep -c ' start ' "$log")" 16
grep -q ' start p1 plain waited [0-9.]* beside t3$' "$log" || fail "p1's start does not name t3 beside it: $(grep ' start p1 ' "$log")"
# Hand-made logs: EPOCH TIME start|end NAME KIND...
bad_logs=(
  "timed, started beside two others|1 x start p1 plain|2 x start p2 plain|3 x start t1 timed"
  "timed, joined by a second other|1 x start p1 plain|2 x start t1 timed|3 x start p2 plain|4 x end p2 rc 0"
  "timed beside a timed one|1 x start t1 timed|2 x start t2 timed|3 x end t1 rc 0|4 x end t2 rc 0"
)
for row in "${bad_logs[@]}"; do
  IFS='|' read -r -a lines <<<"$row"
  printf '%s\n' "${lines[@]:1}" | tac >"$work/bad.log"  # out of order, as appends may land
  if out=$(bash "$slot" --check "$work/bad.log"); then fail "${lines[0]}: passes the check: $out"
  else ok "${lines[0]}: fails the check ($(head -n 1 <<<"$out"))"; fi
done
printf '%s\n' "1 x start p1 plain" "2 x start t1 timed" "3 x end p1 rc 0" "4 x start p2 plain" \
  >"$work/good.log"
if out=$(bash "$slot" --check "$work/good.log"); then ok "a timed test beside one other in turn passes"
else fail "a timed test beside one other in turn fails: $out"; fi

checks_end "slots test"
