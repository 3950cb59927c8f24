#!/usr/bin/env bash
# parkanchor.exe against a bridge that turns hostile and then sane again, under Wine: replies
# spoilt in every way the bridge knows (20 s), an unknown id in the replies, every exchange
# answered 0, and a bridge that answers but is not ready. Through all of it the program lives,
# opens no error box, keeps trying and shows the state of the link; once the bridge is sane it
# connects and holds the aircraft again.
#   hostile_test.sh BUILD_DIR      (FAULTS_SEED picks the spoiling; default 7)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/winenv.sh"
source "$here/../../../scripts/lib/bridgectl.sh"
source "$here/../holdcheck.sh"
source "$here/faultlib.sh"
faults_init "$1" hostile
seed=${FAULTS_SEED:-7}

# Slow creep: the aircraft stays within the hold's drift limit through the longest outage.
bridge_start "$work/bridge.log" --creep 0.02 --seed "$seed"
echo "bridge seed $seed"
app_start
watch_start
if wait_status "CONNECTED TO FS" 30 0; then ok "connected"; else fail "never connected: $(watch_story 0)"; fi
hold_check "before the faults"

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
if wait_now "CONNECTED TO FS" 15; then ok "connected once sane"
else fail "not connected after garbage: now '$(watch_now)'"; fi
hold_check "after garbage"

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
hold_check "after unknownid"

# --- Every exchange answered 0: one loss shown, silent reopening, one reconnection ---
echo "== answer0 4 s"
held=$HELD
mark=$(watch_mark)
line=$(bridge_mark)
bridge_say answer0 4
wait_for 30 bridge_seen 'answer0 over' "$line" || fail "the answer0 fault never ended"
wait_status "CONNECTED TO FS" 15 "$mark" || true
check_eq "statuses shown around answer0" "$(watch_story "$mark")" \
  "disconnected from FS > CONNECTED TO FS"
wait_title "Parkanchor connected" 10 "$mark" || true
check_eq "titles shown around answer0" "$(watch_titles "$mark" | paste -sd '/')" \
  "Parkanchor disconnect/Parkanchor connected"
check_le "reopening attempts during answer0 (new blocks)" 5 "$(blocks_since "$line")"
app_intact "after answer0"
hold_check "after answer0"
# Nothing was delivered while the bridge answered 0, so the hold went on with its stored position.
check_eq "held position after answer0" "$HELD" "$held"

# --- A bridge that answers but gives 0 as its version words is never taken as connected ---
# The link is lost (answer0) while the bridge is not ready; the not-ready period is counted from
# when the loss was seen: it lasts until the program has tried and been refused several handshakes,
# however long the loss took to show, and is then ended by hand.
echo "== notready after a loss"
mark=$(watch_mark)
line=$(bridge_mark)
bridge_say notready 3600
bridge_say answer0 1
if wait_status "disconnected from FS" 15 "$mark"; then ok "the loss was shown"; else fail "the loss was not shown"; fi
wait_for 30 bridge_seen 'answer0 over' "$line" || fail "the answer0 fault never ended"
line=$(bridge_mark)
# Every refused handshake releases its block, so the next attempt names a new one.
# shellcheck disable=SC2317  # called through wait_for
refused_three() { blocks_count "$line" && [ "$BLOCKS" -ge 3 ]; }
if wait_for 20 refused_three; then ok "handshakes tried while not ready ($(blocks_since "$line") new blocks)"
else fail "handshakes tried while not ready: $(blocks_since "$line") new blocks"; fi
check_eq "statuses shown while the bridge is not ready" "$(watch_story "$mark")" "disconnected from FS"
line=$(bridge_mark)
bridge_say notready 0
wait_for 10 bridge_seen 'notready over' "$line" || fail "the notready fault did not end"
refused=$(tail -n +"$((line + 1))" "$BRIDGE_LOG" | sed -n 's/.*notready over (\([0-9]*\) exchanges).*/\1/p')
check_le "exchanges answered not ready" 3 "${refused:-0}"
if wait_status "CONNECTED TO FS" 15 "$mark"; then ok "connected once ready"
else fail "not connected after notready: $(watch_story "$mark")"; fi
hold_check "after notready"

# --- Whatever it went through, it still ends normally ---
app_intact "at the end"
shown=$(inspect show "$caption" 10000) || true
check_eq "title at the end" "$(value title)" "Parkanchor connected"
inspect close "$caption"
rc=0
cleanup_wait "$APP" || rc=$?
check_eq "exit code after closing" "$rc" 0
faults_finish "hostile bridge test"
