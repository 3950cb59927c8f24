#!/usr/bin/env bash
# parkanchor.exe against a bridge that holds exchanges past the 2 s send time-out, under Wine. A
# short hang (3 s) is ridden out by a retry: the link is neither lost nor reopened. A long one
# (25 s) outlasts all nine attempts (about 18.9 s): the loss is shown, and once the bridge answers
# again the program reconnects and the hold goes on at its stored position.
#   hang_test.sh BUILD_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/winenv.sh"
source "$here/../../../scripts/lib/bridgectl.sh"
source "$here/faultlib.sh"
faults_init "$1" hang

now_ms() { date +%s%3N; }

# Slow creep: the aircraft stays within the hold's drift limit through the long hang.
bridge_start "$work/bridge.log" --creep 0.02
app_start
watch_start
if wait_status "CONNECTED TO FS" 30 0; then ok "connected"; else fail "never connected: $(watch_story 0)"; fi
hold_settled "before the hangs"
held=$SETTLED_AT

# --- A short hang: the first attempt times out, a retry gets through ---
echo "== hang 3 s"
mark=$(watch_mark)
line=$(bridge_mark)
bridge_say hang 3
wait_for 20 bridge_seen 'hang over' "$line" || fail "the short hang never ended"
if bridge_seen 'hang: holding an exchange' "$line"; then ok "an exchange was held"
else fail "no exchange was held"; fi
hold_settled "after the short hang"
check_eq "status changes around the short hang (none)" "$(watch_story "$mark")" ""
check_eq "new blocks after the short hang (link never reopened)" "$(blocks_since "$line")" 0
check_le "still at the held position ($SETTLED_AT m, held at $held m)" \
  "$(distance "$SETTLED_AT" "$held")" 0.05

# --- A long hang: nine attempts time out, the loss is shown, then it comes back ---
echo "== hang 25 s"
mark=$(watch_mark)
line=$(bridge_mark)
started=$(now_ms)
bridge_say hang 25
if wait_status "disconnected from FS" 40 "$mark"; then
  took=$((($(now_ms) - started) / 100))
  took=$((took / 10)).$((took % 10))
  echo "     loss shown after $took s"
  # The exchange gives up only after its nine attempts, and well before the hang ends.
  check_le "gave up no sooner than nine time-outs allow" 17 "$took"
  check_le "gave up before the hang ended" "$took" 25
  check_eq "title on the loss" "$(watch_titles "$mark" | head -n 1)" "Parkanchor disconnect"
else
  fail "the long hang was never shown as a loss: $(watch_story "$mark")"
fi
if kill -0 "$APP" 2>/dev/null; then ok "alive during the long hang"; else fail "parkanchor ended in the hang"; fi
wait_for 30 bridge_seen 'hang over' "$line" || fail "the long hang never ended"
if wait_status "CONNECTED TO FS" 20 "$mark"; then ok "reconnected after the long hang"
else fail "not reconnected after the long hang: $(watch_story "$mark")"; fi
check_eq "statuses shown around the long hang" "$(watch_story "$mark")" \
  "disconnected from FS > CONNECTED TO FS"
check_le "link reopened under a new block" 1 "$(blocks_since "$line")"
app_intact "after the long hang"
hold_settled "after the long hang"
# No exchange delivered anything while the bridge hung, so the stored position is written back.
check_le "back at the held position ($SETTLED_AT m, held at $held m)" \
  "$(distance "$SETTLED_AT" "$held")" 0.05

inspect close "$caption"
rc=0
wait "$APP" || rc=$?
check_eq "exit code after closing" "$rc" 0
faults_finish "hang test"
