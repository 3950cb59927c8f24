#!/usr/bin/env bash
# parkanchor.exe against a bridge that cuts one reply short on the tick that completes the arming
# run: the bridge serves that poll, then puts its unknown id at the latitude's record, so the
# latitude, longitude, heading and everything behind them never reach the program. The program
# must not hold what it was not served: judged by the bridge's own counts, the hold fires on a
# later, whole reading and every held position written is one the bridge delivered just before.
#   cut_test.sh BUILD_DIR
# shellcheck disable=SC2119  # bridge_status without a key: the whole status line
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/winenv.sh"
source "$here/../../../scripts/lib/bridgectl.sh"
source "$here/../holdcheck.sh"
source "$here/faultlib.sh"
faults_init "$1" cut

# Every poll reads a changed position at this creep, so the 11th poll is the 11th evaluated one:
# the tick that fires the hold. Record 5 of a poll is its latitude read.
cut_read=11
cut_record=5
bridge_start "$work/bridge.log" --creep 0.05 --script "cut $cut_read $cut_record"
app_start
if wait_for 60 bridge_seen ' cut: ' 0; then ok "the bridge cut a reply"
else fail "no reply was cut: $(bridge_status)"; fi
line=$(grep -a ' cut: ' "$BRIDGE_LOG" | head -n 1 | tr -d '\r')
echo "     $line"
# The cut must have landed on the firing tick, or the run proves nothing.
check_eq "the cut reply was the 11th evaluated poll" \
  "$(sed -n 's/.*position read \([0-9]*\) (evaluated \([0-9]*\)).*/\1 \2/p' <<<"$line")" \
  "$cut_read $cut_read"

# shellcheck disable=SC2317  # called through wait_for
held_now() { bridge_ask held && [ "$BRIDGE_ANSWER" != none ]; }
if wait_for 20 held_now; then ok "the hold fired after the cut"
else fail "no hold within 20 s of the cut: $(bridge_status)"; fi
status=$(bridge_status)
echo "     $status"
check_eq "held positions written that the bridge did not deliver" \
  "$(status_key unserved_holds "$status")" 0
check_eq "held positions written (the hold fired once)" "$(status_key held_changes "$status")" 1
check_eq "statuses shown (connected, never lost)" "$(inspect show "$caption" 10000 |
  sed -n 's/^status=//p' | tr -d '\r')" "CONNECTED TO FS"
hold_check "after the cut"

faults_finish "cut test"
