#!/usr/bin/env bash
# parkanchor.exe against a bridge that turns hostile and then sane again, under Wine: replies
# spoilt in every way the bridge knows (20 s), an unknown id in the replies, every exchange
# answered 0, and a bridge that answers but is not ready. Through all of it the program lives,
# opens no error box, keeps trying and shows the state of the link; once the bridge is sane it
# connects and holds the aircraft again.
#   hostile_test.sh BUILD_DIR      (FAULTS_SEED picks the spoiling; default 7)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../winenv.sh"
source "$here/../bridgectl.sh"
source "$here/faultlib.sh"
faults_init "$1" hostile
seed=${FAULTS_SEED:-7}

# Slow creep: the aircraft stays within the hold's drift limit through the longest outage.
bridge_start "$work/bridge.log" --creep 0.02 --seed "$seed"
echo "bridge seed $seed"
app_start
watch_start
wait_status "CONNECTED TO FS" 30 0 && ok "connected" || fail "never connected: $(watch_story 0)"
hold_settled "before the faults"

# --- Spoilt replies: random ids, sizes past the block or changed, no terminator, reply not 1 ---
echo "== garbage 20 s"
mark=$(watch_mark)
line=$(bridge_mark)
bridge_say garbage 20
wait_for 40 bridge_seen 'garbage over' "$line" || fail "the garbage fault never ended"
spoilt=$(tail -n +"$((line + 1))" "$BRIDGE_LOG" | sed -n 's/.*garbage over (\([0-9]*\) exchanges).*/\1/p')
blocks=$(blocks_since "$line")
lost=$(count_status "disconnected from FS" "$mark")
back=$(count_status "CONNECTED TO FS" "$mark")
echo "     $spoilt replies spoilt, $blocks new blocks, shown: $lost x disconnected, $back x connected"
check_le "replies spoilt" 20 "${spoilt:-0}"
check_le "kept reopening the link (new blocks)" 10 "$blocks"
check_le "losses shown" 2 "$lost"
# A spoilt reply can still pass the handshake (an unknown id behind both version words).
check_le "reconnections shown" 1 "$back"
app_intact "after garbage"
wait_now "CONNECTED TO FS" 15 && ok "connected once sane" \
  || fail "not connected after garbage: now '$(watch_now)'"
hold_settled "after garbage"

# --- An unknown id in the second record: the reply walk stops there, the link stays up ---
echo "== unknownid 10 s"
mark=$(watch_mark)
line=$(bridge_mark)
bridge_say unknownid 10
wait_for 30 bridge_seen 'unknownid over' "$line" || fail "the unknownid fault never ended"
hits=$(tail -n +"$((line + 1))" "$BRIDGE_LOG" | sed -n 's/.*unknownid over (\([0-9]*\) exchanges).*/\1/p')
check_le "replies with an unknown id" 20 "${hits:-0}"
check_eq "status changes during unknownid (none)" "$(watch_story "$mark")" ""
check_eq "new blocks during unknownid (link never reopened)" "$(blocks_since "$line")" 0
app_intact "after unknownid"
hold_settled "after unknownid"

# --- Every exchange answered 0: one loss shown, silent reopening, one reconnection ---
echo "== answer0 4 s"
held=$SETTLED_AT
mark=$(watch_mark)
line=$(bridge_mark)
bridge_say answer0 4
wait_for 30 bridge_seen 'answer0 over' "$line" || fail "the answer0 fault never ended"
wait_status "CONNECTED TO FS" 15 "$mark" || true
check_eq "statuses shown around answer0" "$(watch_story "$mark")" \
  "disconnected from FS > CONNECTED TO FS"
check_eq "titles shown around answer0" "$(watch_titles "$mark" | paste -sd '/')" \
  "Parkanchor disconnect/Parkanchor connected"
check_le "reopening attempts during answer0 (new blocks)" 5 "$(blocks_since "$line")"
app_intact "after answer0"
hold_settled "after answer0"
# Nothing was delivered while the bridge answered 0, so the hold went on with its stored position.
check_le "back at the held position ($SETTLED_AT m, held at $held m)" \
  "$(distance "$SETTLED_AT" "$held")" 0.05

# --- A bridge that answers but gives 0 as its version words is never taken as connected ---
echo "== notready 8 s after a loss"
mark=$(watch_mark)
line=$(bridge_mark)
bridge_say notready 8
bridge_say answer0 1
wait_status "disconnected from FS" 15 "$mark" || fail "the loss was not shown"
sleep 3
check_eq "status while the bridge is not ready" "$(watch_now)" "disconnected from FS"
check_le "handshakes tried while not ready (new blocks)" 2 "$(blocks_since "$line")"
wait_for 30 bridge_seen 'notready over' "$line" || fail "the notready fault never ended"
wait_status "CONNECTED TO FS" 15 "$mark" && ok "connected once ready" \
  || fail "not connected after notready: $(watch_story "$mark")"
hold_settled "after notready"

# --- Whatever it went through, it still ends normally ---
app_intact "at the end"
shown=$(inspect show "$caption" 10000) || true
check_eq "title at the end" "$(value title)" "Parkanchor connected"
inspect close "$caption"
rc=0
wait "$APP" || rc=$?
check_eq "exit code after closing" "$rc" 0
faults_finish "hostile bridge test"
