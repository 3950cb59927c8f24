#!/usr/bin/env bash
# The whole job under Wine: parkanchor.exe beside simbridge.exe with a parked aircraft creeping at
# 5 cm/s. It connects, holds the aircraft, survives the bridge being killed and restarted (hold
# resumed with the held values), and lets go when the throttle is advanced or the brakes are
# released. Window texts are read from outside the process.
#   hold_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../winenv.sh"
source "$here/../bridgectl.sh"
winenv_init "$build"
logs=$(mktemp -d "${TMPDIR:-/tmp}/hold-test.XXXXXX")

inspect() { "$WINE" "$build/tests/e2e/window/wininspect.exe" "$@"; }
caption="Parkanchor 1.3  by Kestrelwood"
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
ok() { echo "ok   $*"; }
value() { printf '%s\n' "$shown" | sed -n "s/^$1=//p" | tr -d '\r'; }
check() {  # check KEY VALUE against $shown
  if [ "$(value "$1")" = "$2" ]; then ok "$1 = $2"; else fail "$1: expected '$2', got '$(value "$1")'"; fi
}
at_least() { awk -v a="$1" -v b="$2" 'BEGIN{exit !(a>=b)}'; }
at_most() { awk -v a="$1" -v b="$2" 'BEGIN{exit !(a<=b)}'; }
writes_above() { [ "$(bridge_field writes)" -gt "$1" ] 2>/dev/null; }

creep=0.05
bridge_start "$logs/bridge1.log" --creep "$creep"

# Without Parkanchor the aircraft keeps creeping.
read -r spread_free last_free < <(bridge_spread 4)
echo "     free creep over 3 s: $spread_free m"
at_least "$spread_free" 0.10 && ok "aircraft creeps without Parkanchor ($spread_free m in 3 s)" \
  || fail "aircraft did not creep on its own ($spread_free m)"

winenv_spawn parkanchor "$WINE" "$build/shell/parkanchor.exe"
app=$WINENV_PID
shown=$(inspect wait-status "$caption" "CONNECTED TO FS" 60000) || true
check status "CONNECTED TO FS"
check title "Parkanchor connected"

# The hold fires after 11 evaluated ticks and then writes back on every tick.
if wait_for 20 writes_above 0; then ok "hold fired (position writes seen)"; else fail "no position writes within 20 s"; fi
read -r spread_held held_at < <(bridge_spread 6)
echo "     held: spread over 5 s $spread_held m at $held_at m from the parking spot"
at_most "$spread_held" 0.03 && ok "aircraft held (spread $spread_held m <= 0.03)" \
  || fail "aircraft not held: spread $spread_held m over 5 s"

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
wait_for 10 writes_above 0 && ok "hold resumed after reconnecting" || fail "no writes after reconnecting"
read -r spread_resumed at_resumed < <(bridge_spread 4)
echo "     resumed: at $at_resumed m (held at $held_at m), spread $spread_resumed m"
if at_most "$(awk -v a="$at_resumed" -v b="$held_at" 'BEGIN{d=a-b; print (d<0)?-d:d}')" 0.05 &&
   at_most "$spread_resumed" 0.05; then ok "resumed with the held position"
else fail "resumed hold not at the held position"; fi

# expect_release COMMAND...: after the command the hold lets go: no more position writes, and the
# aircraft creeps on. Leaves the write count in $released_writes.
expect_release() {
  bridge_say "$@"
  sleep 1
  local before spread
  before=$(bridge_field writes)
  read -r spread _ < <(bridge_spread 4)
  released_writes=$(bridge_field writes)
  echo "     $*: writes $before -> $released_writes, moved $spread m in 3 s"
  [ "$released_writes" -eq "$before" ] && ok "'$*' released the hold" \
    || fail "writes went on after '$*' ($before -> $released_writes)"
  at_least "$spread" 0.10 && ok "aircraft moves after '$*'" || fail "aircraft still held after '$*'"
}

# Advancing a throttle lets go.
expect_release throttle 12000

# Back to idle: it arms again and holds.
bridge_say throttle 0
wait_for 15 writes_above "$released_writes" && ok "hold fired again at idle" || fail "no new hold at idle"

# Releasing the parking brake lets go and the aircraft rolls away.
expect_release parking off

inspect close "$caption"
rc=0
wait "$app" || rc=$?
[ "$rc" -eq 0 ] && ok "exit code 0" || fail "exit code $rc"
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
