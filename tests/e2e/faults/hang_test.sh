#!/usr/bin/env bash
# parkanchor.exe against a bridge that holds every exchange past the 2 s send time-out, under Wine.
# The bridge holds each attempt until the client has given up on it and sent the next, so it sees
# and numbers every attempt; the checks judge by those attempts, not by the clock. A short hang
# (3 s) is ridden out by a retry: the link is neither lost nor reopened. A long one, kept up until
# the loss is shown, takes the read exchange through all nine attempts: then, and not before, the
# loss is shown and the link reopened under a new block; once the bridge answers again the program
# reconnects and the hold goes on with the position it held.
#   hang_test.sh BUILD_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/winenv.sh"
source "$here/../../../scripts/lib/bridgectl.sh"
source "$here/../holdcheck.sh"
source "$here/faultlib.sh"
faults_init "$1" hang

# The held attempts since log line $1, one per line: "<attempt> <block> <reads> <writes>".
attempts_since() {
  tail -n +"$(($1 + 1))" "$BRIDGE_LOG" | tr -d '\r' |
    sed -n 's/.* hang: attempt \([0-9]*\) of an exchange on \([^ ]*\) (\([0-9]*\) reads, \([0-9]*\) writes), held$/\1 \2 \3 \4/p'
}
# The exchanges among them, one per line: "<attempts> <block> <reads> <writes>" (an exchange's
# attempts are numbered from 1 on; the bridge starts again at 1 for the next one).
exchanges_since() {
  attempts_since "$1" | awk '
    $1 == 1 && n { print n, b, r, w }
    { n = $1; b = $2; r = $3; w = $4 }
    END { if (n) print n, b, r, w }'
}
# Held attempts since line $1 answered for another reason than their sender's next message.
other_releases() {
  tail -n +"$(($1 + 1))" "$BRIDGE_LOG" | grep -a ' answered 0 after ' | grep -avc 'its sender sent again'
}

# Slow creep: the aircraft stays within the hold's drift limit through the long hang.
bridge_start "$work/bridge.log" --creep 0.02
app_start
watch_start
if wait_status "CONNECTED TO FS" 30 0; then ok "connected"; else fail "never connected: $(watch_story 0)"; fi
hold_check "before the hangs"
held=$HELD
block=$(grep -a ' client block ' "$BRIDGE_LOG" | tail -n 1 | tr -d '\r' | sed 's/.* client block //')

# --- A short hang: an attempt or two time out, a retry gets through ---
echo "== hang 3 s"
mark=$(watch_mark)
line=$(bridge_mark)
bridge_say hang 3
wait_for 30 bridge_seen 'hang over' "$line" || fail "the short hang never ended"
exchanges_since "$line" | sed 's/^/     held: attempts, block, reads, writes: /'
read -r tries on _ < <(exchanges_since "$line" | tail -n 1)
if [ "$(exchanges_since "$line" | wc -l)" -eq 1 ] && [ "${tries:-0}" -ge 1 ] && [ "$tries" -le 8 ]; then
  ok "one exchange held for $tries attempt(s), then served"
else fail "the short hang's held exchanges: $(exchanges_since "$line" | paste -sd ';')"; fi
check_eq "block of the held exchange" "${on:-}" "$block"
hold_check "after the short hang"
check_eq "status changes around the short hang (none)" "$(watch_story "$mark")" ""
check_eq "new blocks after the short hang (link never reopened)" "$(blocks_since "$line")" 0
check_eq "held position after the short hang" "$HELD" "$held"

# --- A long hang, until the loss is shown: nine attempts, the loss, a new block ---
echo "== hang until the loss is shown"
mark=$(watch_mark)
line=$(bridge_mark)
bridge_say hang 3600
# The hang may begin with a tick's write-back, whose nine failed attempts the program ignores
# (the link stays open); the read exchange that follows fails the same way, and that one is shown.
if wait_status "disconnected from FS" 90 "$mark"; then ok "the loss was shown"
else fail "the long hang was never shown as a loss: $(watch_story "$mark")"; fi
if kill -0 "$APP" 2>/dev/null; then ok "alive during the long hang"; else fail "parkanchor ended in the hang"; fi
bridge_say hang 0
wait_for 30 bridge_seen 'hang over' "$line" || fail "the long hang never ended"
exchanges_since "$line" | sed 's/^/     held: attempts, block, reads, writes: /'
# The tick's read exchange on the block in use: its attempts until the program gave up.
read -r tries _ < <(exchanges_since "$line" | awk -v b="$block" '$2 == b && $3 >= 10' | head -n 1)
check_eq "attempts of the read exchange before the loss" "${tries:-none}" 9
# A write-back the hang caught first: nine attempts too, and the link kept.
read -r wtries _ < <(exchanges_since "$line" | awk -v b="$block" '$2 == b && $3 == 0' | head -n 1)
if [ -n "${wtries:-}" ]; then check_eq "attempts of the write-back held first" "$wtries" 9; fi
# After the ninth attempt the link was closed: what came next came under another block.
check_eq "held exchanges on the old block after the read exchange" \
  "$(exchanges_since "$line" | awk -v b="$block" 'seen && $2 == b { n++ } $2 == b && $3 >= 10 { seen = 1 } END { print n + 0 }')" 0
# Every held attempt was answered only once its sender had sent the next message, but the one
# held when the hang was ended.
check_le "held attempts answered otherwise than after the sender's next message" \
  "$(other_releases "$line")" 1
if wait_status "CONNECTED TO FS" 30 "$mark"; then ok "reconnected after the long hang"
else fail "not reconnected after the long hang: $(watch_story "$mark")"; fi
check_eq "statuses shown around the long hang" "$(watch_story "$mark")" \
  "disconnected from FS > CONNECTED TO FS"
wait_title "Parkanchor connected" 10 "$mark" || true
check_eq "titles shown around the long hang" "$(watch_titles "$mark" | paste -sd '/')" \
  "Parkanchor disconnect/Parkanchor connected"
check_le "link reopened under a new block" 1 "$(blocks_since "$line")"
app_intact "after the long hang"
# No exchange delivered anything while the bridge hung, so the stored position is written back.
hold_check "after the long hang"
check_eq "held position after the long hang" "$HELD" "$held"

inspect close "$caption"
rc=0
cleanup_wait "$APP" || rc=$?
check_eq "exit code after closing" "$rc" 0
faults_finish "hang test"
