#!/usr/bin/env bash
# A block name taken by another process before the client asks for it, under Wine. The client's
# first name ("FsasmLib:IPC:<pid>:1") already belongs to a block: that open must fail (code 5)
# without touching the other block, leave no atom behind, and the next open must succeed under
# counter 2. Seen twice: from outside parkanchor.exe (the user sees only "not connect to FS" turn
# into "CONNECTED TO FS"), and through linkprobe, which shows the code.
#   squat_test.sh BUILD_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/winenv.sh"
source "$here/../../../scripts/lib/bridgectl.sh"
source "$here/faultlib.sh"
faults_init "$1" squat
mkfifo "$work/squat.in" "$work/probe.in"
exec 5<>"$work/squat.in" 6<>"$work/probe.in"
cleanup_own_fd 5 6  # each program gets only its own fifo, as its standard input

# squat NAME: another process creates the block NAME and holds it until squat_release.
squat() {
  : >"$work/squat.log"
  winenv_spawn squatter "$WINE" "$build/tests/e2e/faults/faultkit.exe" squat "$1" 300 \
    <"$work/squat.in" >"$work/squat.log" 2>&1
  SQUAT_PID=$WINENV_PID
  wait_for 30 log_has "$work/squat.log" '^squat ok' || fail "the squatter did not take $1"
  check_eq "block $1 new when taken" "$(tr -d '\r' <"$work/squat.log" | sed -n 's/^squat ok .*existed=//p')" 0
}
# The squatter's block must be as it left it: the client never wrote through it.
squat_release() {
  echo release >&5
  cleanup_wait "$SQUAT_PID"
  check_eq "the other process's block untouched" \
    "$(tr -d '\r' <"$work/squat.log" | sed -n 's/^squat released intact=\([01]\).*/\1/p')" 1
}
# no_atom PREFIX: no global atom is left under the first name, PREFIX + "1".
no_atom() {
  check_eq "atom of the failed open deleted" \
    "$(kit atoms "$1" 1 1 | tr -d '\r' | sed -n 's/.* found=\([0-9]*\).*/\1/p')" 0
}

# --- parkanchor.exe: the name is taken before the bridge exists ---
echo "== parkanchor"
app_start
check_eq "status with no bridge" "$(value status)" "not connect to FS"
prefix="FsasmLib:IPC:$APP_HEX:"
squat "${prefix}1"
watch_start
bridge_start "$work/bridge.log"
if wait_status "CONNECTED TO FS" 30 0; then ok "connected"; else fail "never connected: $(watch_story 0)"; fi
# Never shown as a loss: the failed open is silent, the next one connects.
check_eq "statuses shown" "$(watch_story 0)" "not connect to FS > CONNECTED TO FS"
wait_title "Parkanchor connected" 10 0 || true
check_eq "titles shown" "$(watch_titles 0 | paste -sd '/')" "Parkanchor/Parkanchor connected"
check_eq "first block the bridge served" \
  "$(grep -a ' client block ' "$BRIDGE_LOG" | head -n 1 | tr -d '\r' | sed 's/.* client block //')" \
  "${prefix}2"
no_atom "$prefix"
if wait_for 20 writes_above 0; then ok "holds (position writes)"; else fail "no position writes"; fi
squat_release
app_intact "after the taken name"

# --- linkprobe: the same, with the codes in view ---
echo "== linkprobe"
winenv_spawn linkprobe "$WINE" "$build/tests/e2e/link/linkprobe.exe" \
  <"$work/probe.in" >"$work/probe.log" 2>"$work/probe.err"
PROBE_PID=$WINENV_PID
answers=0
# shellcheck disable=SC2317  # called through wait_for
probe_answered() { log_count "$work/probe.log" && [ "$LOG_COUNT" -ge "$answers" ]; }
probe() {  # probe COMMAND: one command, its answer line into LINE
  echo "$1" >&6
  answers=$((answers + 1))
  wait_for 60 probe_answered || fail "linkprobe: no answer to '$1'"
  LINE=$(sed -n "${answers}p" "$work/probe.log" | tr -d '\r')
  echo "     $1  ->  $LINE"
}
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$LINE"; }
probe pid
prefix="FsasmLib:IPC:$(field hex):"
squat "${prefix}1"
line=$(bridge_mark)
probe open
check_eq "first open with the name taken: code" "$(field code)" 5
check_eq "first open with the name taken: counter" "$(field counter)" 1
probe state
check_eq "link after the failed open" "$(field open)" 0
no_atom "$prefix"
probe open
check_eq "second open: code" "$(field code)" 0
check_eq "second open: name" "$(field name)" "${prefix}2"
probe "read 0x3304 4"
probe process
check_eq "exchange under counter 2: code" "$(field code)" 0
check_eq "exchange under counter 2: bridge version" "$(field v0)" 0x19980005
# parkanchor's exchanges go on meanwhile, so only linkprobe's names count.
check_eq "blocks the bridge served for linkprobe" \
  "$(tail -n +"$((line + 1))" "$BRIDGE_LOG" | tr -d '\r' | sed -n "s/.* client block \($prefix\)/\1/p" | sort -u | paste -sd ' ')" \
  "${prefix}2"
squat_release
probe close
probe quit
cleanup_wait "$PROBE_PID" || fail "linkprobe exit code $?"

inspect close "$caption"
rc=0
cleanup_wait "$APP" || rc=$?
check_eq "parkanchor's exit code after closing" "$rc" 0
faults_finish "taken block name test"
