#!/usr/bin/env bash
# The test scripts' deadlines hold when the wall clock is set while they wait: wait_for and
# bridge_ask, with the wall clock stepped an hour forward at every pause (as setting the date does,
# seen by bash's SECONDS), still wait for a condition that comes true after a second, still end a
# wait that never comes true at its deadline and not before it, and still take an answer that the
# bridge writes half a second after it was asked.
#   clock_test.sh WORK_DIR
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$1
rm -rf "$work"
mkdir -p "$work"
source "$root/scripts/lib/cleanup.sh"
source "$root/scripts/lib/bridgectl.sh"
source "$root/tests/checks.sh"

# Every pause steps the wall clock.
nap() {
  SECONDS=$((SECONDS + 3600))
  cleanup_timed_read -r -t "$1" -u "$NAP_FD" _ || true
}
# Hundredths of a second since the machine started, read here rather than taken from the library.
now() { local up; read -r up _ </proc/uptime; NOW=$((10#${up/./})); }
since() { now; echo $((NOW - $1)); }

now
from=$NOW
true_after_a_second() { now; [ $((NOW - from)) -ge 100 ]; }
if wait_for 5 true_after_a_second; then ok "wait_for waited for its condition ($(since "$from") cs)"
else fail "wait_for gave up after $(since "$from") cs, its condition due at 100 and its deadline at 500"; fi

now
from=$NOW
if wait_for 2 false; then fail "wait_for held a condition that never holds"
else
  waited=$(since "$from")
  if [ "$waited" -ge 200 ] && [ "$waited" -lt 400 ]; then ok "wait_for ended at its 2 s deadline ($waited cs)"
  else fail "wait_for ended after $waited cs, its deadline at 200"; fi
fi

# A stand-in bridge: it reads one command, and answers half a second later in its log.
mkfifo "$work/in"
exec 7<>"$work/in"
BRIDGE_LOG=$work/bridge.log
: >"$BRIDGE_LOG"
# shellcheck disable=SC2016  # expanded by that shell
cleanup_spawn bash -c 'read -r command; sleep 0.5; echo "t=1.00 status writes=7 asked=$command" >>"$1"' \
  bridge "$BRIDGE_LOG" <"$work/in"
if bridge_ask asked; then check_eq "bridge_ask's answer" "$BRIDGE_ANSWER" status
else fail "bridge_ask gave up before the answer came: $(cat "$BRIDGE_LOG")"; fi

checks_end "clock test"
