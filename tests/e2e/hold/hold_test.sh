#!/usr/bin/env bash
# The whole job under Wine: parkanchor.exe beside simbridge.exe with a parked aircraft creeping at
# 5 cm/s. It connects, holds the aircraft, survives the bridge being killed and restarted (hold
# resumed with the held values), and lets go when the throttle is advanced or the brakes are
# released. Window texts are read from outside the process; the hold is judged by what the bridge
# counts (evaluated reads, write-backs, the held position), not by distances over time.
#   hold_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/winenv.sh"
source "$here/../../../scripts/lib/bridgectl.sh"
source "$here/../holdcheck.sh"
source "$here/../../checks.sh"
winenv_init "$build"
logs=$(mktemp -d "${TMPDIR:-/tmp}/hold-test.XXXXXX")
cleanup_rm "$logs"

inspect() { "$WINE" "$build/tools/wininspect/wininspect.exe" "$@"; }
caption=$WINENV_CAPTION
value() { printf '%s\n' "$shown" | sed -n "s/^$1=//p" | tr -d '\r'; }
check() {  # check KEY VALUE against $shown
  if [ "$(value "$1")" = "$2" ]; then ok "$1 = $2"; else fail "$1: expected '$2', got '$(value "$1")'"; fi
}
at_least() { awk -v a="$1" -v b="$2" 'BEGIN{exit !(a>=b)}'; }
# Counts asked of the bridge as of now, not its last once-a-second trace line.
writes_above() { bridge_above writes "$1"; }
exchanges_above() { bridge_above exchanges "$1"; }

creep=0.05
bridge_start "$logs/bridge1.log" --creep "$creep"

# Without Parkanchor the aircraft keeps creeping.
read -r spread_free _ < <(bridge_spread 4)
echo "     free creep over 3 s: $spread_free m"
if at_least "$spread_free" 0.10; then ok "aircraft creeps without Parkanchor ($spread_free m in 3 s)"
else fail "aircraft did not creep on its own ($spread_free m)"; fi

winenv_spawn parkanchor "$WINE" "$build/shell/parkanchor.exe"
app=$WINENV_PID
shown=$(inspect wait-status "$caption" "CONNECTED TO FS" 60000) || true
check status "CONNECTED TO FS"
check title "Parkanchor connected"

# The hold fires after 11 evaluated ticks and then writes back on every evaluated tick.
if wait_for 20 writes_above 0; then ok "hold fired (position writes seen)"; else fail "no position writes within 20 s"; fi
hold_check "held" || true
held=$HELD

# The bridge dies in the middle of the hold: the window says so.
bridge_stop
shown=$(inspect wait-status "$caption" "disconnected from FS" 20000) || true
check status "disconnected from FS"
check title "Parkanchor disconnect"
# The longest status fits on one line inside the window.
IFS=, read -r lx ly lw lh <<<"$(value status_rect)"
if [ -n "$lw" ] && [ $((lx + lw)) -le 297 ] && [ "$lh" -lt 26 ]; then ok "status fits ($lw x $lh at $lx,$ly)"
else fail "status does not fit: rect '$(value status_rect)'"; fi

# Restarted, the bridge serves the aircraft from its parking spot again; Parkanchor reconnects and,
# still holding, puts it back where the hold fired.
bridge_start "$logs/bridge2.log" --creep "$creep"
shown=$(inspect wait-status "$caption" "CONNECTED TO FS" 30000) || true
check status "CONNECTED TO FS"
check title "Parkanchor connected"
if wait_for 10 writes_above 0; then ok "hold resumed after reconnecting"; else fail "no writes after reconnecting"; fi
hold_check "resumed" || true
# The new bridge is written the very bytes the first one was.
if [ -n "$held" ] && [ "$HELD" = "$held" ]; then ok "resumed with the held position ($held)"
else fail "resumed hold writes '$HELD', held was '$held'"; fi

# expect_release COMMAND...: after the command the hold lets go, judged on counts asked of the bridge
# right after it took the command. A tick whose reads came before the command may still write back
# once (three position records); the next tick's reads see the new state, and from then on the
# write counter stays flat over ten more exchanges (two seconds of ticks) while the aircraft creeps
# on. Leaves the write count in $released_writes.
expect_release() {
  local taken before settled at late after MILLI
  bridge_say "$@"
  # Answered after the command, in the order given: the counts as of the moment it took effect.
  taken=$(bridge_status exchanges)
  before=$(bridge_status writes)
  # The in-flight tick's write-back, then the next tick's reads: every exchange after those two
  # belongs to a tick that read the new state.
  if ! wait_for 10 exchanges_above "$((taken + 2))"; then
    fail "no exchanges after '$*'"
    return
  fi
  released_writes=$(bridge_status writes)
  settled=$(bridge_status exchanges)
  at=$(bridge_status dist)
  late=$((released_writes - before))
  if [ "$late" -le 3 ]; then ok "'$*': $late position write(s) from the tick in flight (at most 3)"
  else fail "'$*': $late position writes after the command took effect"; fi
  wait_for 10 exchanges_above "$((settled + 10))" || fail "exchanges stopped after '$*'"
  after=$(bridge_status writes)
  echo "     $*: writes $before -> $released_writes -> $after over $(($(bridge_status exchanges) - taken)) exchanges"
  if [ "$after" -eq "$released_writes" ]; then ok "'$*' released the hold"
  else fail "writes went on after '$*' ($released_writes -> $after)"; fi
  milli "$at" || MILLI=0
  if wait_for 10 bridge_dist_above $((MILLI + 100)); then
    ok "aircraft moves after '$*' (0.10 m beyond $at m)"
  else fail "aircraft still held after '$*' (at $(bridge_status dist) m, from $at m)"; fi
}

# Advancing a throttle lets go.
expect_release throttle 12000

# Back to idle: it arms again and holds.
bridge_say throttle 0
if wait_for 15 writes_above "$released_writes"; then ok "hold fired again at idle"; else fail "no new hold at idle"; fi

# Releasing the parking brake lets go and the aircraft rolls away.
expect_release parking off

inspect close "$caption"
rc=0
cleanup_wait "$app" || rc=$?
if [ "$rc" -eq 0 ]; then ok "exit code 0"; else fail "exit code $rc"; fi
bridge_say quit
bridge_stop

if [ "$failures" -eq 0 ]; then
  rm -rf "$logs"
  echo "hold test passed"
else
  echo "$failures check(s) failed; the bridge's traces:"
  tail -n 30 "$logs"/bridge*.log
  rm -rf "$logs"
  exit 1
fi
