#!/usr/bin/env bash
# The foreign-timer guard only where the platform needs it. timercheck runs the program's entry on
# its real Win32 back end against the stand-in bridge and, once connected, sets a thread timer with
# a callback on the program's thread from code of the process other than the program, as an input
# method does; then counts that timer's calls over the program's next 15 ticks.
#   checked: the table's dispatch checks callbacks as Windows does, so the start-up probe sees its
#            callback refused: no message hook is set, and the thread timer fires in both halves
#            of the window while the program polls.
#   plain:   this platform's dispatch. Under Wine the probe's callback is called, so the hook is
#            set (what keeps foreign_test.sh's floods harmless), and it drops the thread timer's
#            every call: the cost of the guard where it is needed.
#   thread_timers_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/winenv.sh"
source "$here/../../../scripts/lib/bridgectl.sh"
source "$here/../../checks.sh"
winenv_init "$build"
logs=$(mktemp -d "${TMPDIR:-/tmp}/thread-timers.XXXXXX")
cleanup_rm "$logs"
timercheck="$build/tests/e2e/ticks/timercheck.exe"
bridge_start "$logs/bridge.log"

# run MODE: timercheck's lines in SHOWN, its exit code in RC.
run() {
  local out="$logs/timercheck-$1.out"
  RC=0
  # timercheck gives up on the connection after a minute and on the ticks after another.
  winenv_spawn "timercheck $1" timeout 180 "$WINE" "$timercheck" "$1" >"$out" 2>&1 </dev/null
  cleanup_wait "$WINENV_PID" || RC=$?
  SHOWN=$(tr -d '\r' <"$out")
  echo "timercheck $1 (exit $RC):"
  grep -E '^(hooks|status|library_timer|fired_first|fired_second|ticks)=' <<<"$SHOWN" |
    sed 's/^/  /' || true
}
value() { sed -n "s/^$1=//p" <<<"$SHOWN"; }
# The window's 15 ticks went by, connected, and the program closed normally.
polled() {
  check_eq "$1: connected when the timer was set" "$(value status)" "CONNECTED TO FS"
  check_eq "$1: the process's own thread timer was set" "$(value library_timer)" 1
  if [ "$(value ticks)" -ge 15 ] 2>/dev/null; then ok "$1: the program ticked $(value ticks) times meanwhile"
  else fail "$1: the program's ticks meanwhile: '$(value ticks)', expected 15"; fi
  check_eq "$1: exit code" "$RC" 0
}

exchanges_before=0
bridge_ask exchanges && exchanges_before=$BRIDGE_ANSWER
run checked
polled checked
check_eq "checked: message hooks set (the probe saw its callback refused)" "$(value hooks)" 0
first=$(value fired_first) second=$(value fired_second)
if [ "${first:-0}" -ge 5 ] && [ "${second:-0}" -ge 5 ]; then
  ok "checked: the thread timer keeps firing while the program polls ($first, then $second calls)"
else fail "checked: the thread timer fired $first, then $second times (expected 5 or more in each half)"; fi
bridge_ask exchanges || BRIDGE_ANSWER=0
if [ "$BRIDGE_ANSWER" -ge $((exchanges_before + 15)) ]; then
  ok "checked: the bridge counted $((BRIDGE_ANSWER - exchanges_before)) exchanges of the program"
else fail "checked: the bridge counted $((BRIDGE_ANSWER - exchanges_before)) exchanges, expected 15 or more"; fi

run plain
polled plain
# Wine's dispatch calls any callback a timer message names: the guard is set and drops them all.
check_eq "plain (Wine): message hooks set (the probe's callback was called)" "$(value hooks)" 1
check_eq "plain (Wine): the thread timer's calls (the guard drops them)" \
  "$(value fired_first) $(value fired_second)" "0 0"

bridge_say quit
bridge_stop
checks_end "thread timers test"
