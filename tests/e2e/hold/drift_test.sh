#!/usr/bin/env bash
# The hold's drift limits under Wine, where a wrong one shows: the aircraft is made to move, between
# one tick's write-back and the next tick's read, about as far as the limits allow, east, west,
# north and south, at rising speeds, while it reports no ground speed (so that only its drift can
# end a hold). Judged by the bridge's counts, not by the clock: every read the program held through
# lay within the limits (191 units of the longitude's high half west, 128 east, 2 of the
# latitude's either way), every read it let go at lay beyond them, and each way the reads held
# through came near the limit and a read beyond it was let go; else the run proves nothing.
#   drift_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/winenv.sh"
source "$here/../../../scripts/lib/bridgectl.sh"
source "$here/../holdcheck.sh"
source "$here/../../checks.sh"
winenv_init "$build"
logs=$(mktemp -d "${TMPDIR:-/tmp}/drift-test.XXXXXX")
cleanup_rm "$logs"
inspect="$build/tools/wininspect/wininspect.exe"
caption=$WINENV_CAPTION

# How near the limit the reads held through must come each way: a step of the sweep below moves a
# tick's read 3 to 5 units of the longitude further; the latitude's units are whole metres, so the
# last one kept must be the limit itself.
near_lon=16

# sweep SPEED...: the creep at each speed in turn (m/s along the heading; negative backwards), each
# for four evaluated reads counted by the bridge.
sweep() {
  local v
  for v in "$@"; do
    bridge_say "creep $v"
    bridge_ask evaluated || { fail "the bridge does not answer"; return 1; }
    wait_for 20 bridge_reach evaluated $((BRIDGE_ANSWER + 4)) ||
      { fail "fewer than four evaluated reads in 20 s at $v m/s"; return 1; }
  done
}
# speeds FROM STEP COUNT: COUNT speeds from FROM on, STEP apart, in hundredths of a metre per second.
speeds() {
  local i v sign speed
  SPEEDS=()
  for ((i = 0; i < $3; i++)); do
    v=$(($1 + i * $2))
    sign=""
    [ "$v" -ge 0 ] || sign=-
    printf -v speed '%s%d.%02d' "$sign" $((${v#-} / 100)) $((${v#-} % 100))
    SPEEDS+=("$speed")
  done
}

# let_go_lines: the reads the program let go at, as the bridge noted them ("DLAT DLON" in LET_GO),
# and whether each lay beyond the limits.
let_go_check() {  # let_go_check WHAT
  local line beyond=0 within=""
  LET_GO=()
  log_lines "$BRIDGE_LOG"
  for line in "${LOG_LINES[@]}"; do
    [[ $line =~ \ let\ go\ at\ dlat=(-?[0-9]+)\ dlon=(-?[0-9]+)$ ]] || continue
    LET_GO+=("${BASH_REMATCH[1]} ${BASH_REMATCH[2]}")
    if within_limits "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"; then
      within+=" ${BASH_REMATCH[1]}/${BASH_REMATCH[2]}"
    else beyond=$((beyond + 1)); fi
  done
  if [ -z "$within" ]; then ok "$1: every read let go at lay beyond the limits ($beyond reads)"
  else fail "$1: reads let go at within the limits (dlat/dlon):$within"; fi
}
# let_go_past DLAT_SIGN DLON_SIGN: a read let go at lay past a limit on that side (+ or -, 0 for
# either), e.g. "0 -" east.
let_go_past() {
  local pair dlat dlon
  for pair in "${LET_GO[@]}"; do
    read -r dlat dlon <<<"$pair"
    case $1$2 in
      0-) [ "$dlon" -lt $((-DRIFT_EAST)) ] && return 0 ;;
      0+) [ "$dlon" -gt "$DRIFT_WEST" ] && return 0 ;;
      -0) [ "$dlat" -lt $((-DRIFT_LAT)) ] && return 0 ;;
      +0) [ "$dlat" -gt "$DRIFT_LAT" ] && return 0 ;;
    esac
  done
  return 1
}
# kept_near dlat|dlon LOW HIGH: the reads held through so far (the bridge's latest answer) reached
# LOW one way and HIGH the other. Where a tick falls moves with the machine's load, so one sweep may
# miss the last unit before a limit: the sweeps go again, three rounds at most, until they reach it.
kept_near() {
  [[ $BRIDGE_ANSWER =~ \ kept_$1=(-?[0-9]+)\.\.(-?[0-9]+) ]] &&
    [ "${BASH_REMATCH[1]}" -le "$2" ] && [ "${BASH_REMATCH[2]}" -ge "$3" ]
}
near() {  # near WHAT GOT LIMIT MARGIN: |GOT| within MARGIN of |LIMIT|, and not beyond
  local got=${2#-} limit=${3#-}
  if [ "$got" -gt "$limit" ]; then fail "$1: held through $2, beyond the limit $3"
  elif [ "$got" -ge $((limit - $4)) ]; then ok "$1: held through $2, within $4 of the limit"
  else fail "$1: held through at most $2, not within $4 of the limit $3: the run proves nothing"; fi
}

# --- East and west: heading 90, so only the longitude moves ---
bridge_start "$logs/east-west.log" --heading 90 --creep 0 --step-ms 5
bridge_say speed 0
winenv_spawn parkanchor "$WINE" "$build/shell/parkanchor.exe"
app=$WINENV_PID
"$WINE" "$inspect" wait-status "$caption" "CONNECTED TO FS" 60000 >/dev/null ||
  fail "the program did not connect"
# A tick's 0.2 s at these speeds: 128 units east (0.81 m here) at about 4 m/s, 191 west at 6 m/s.
for round in 1 2 3; do
  speeds 300 10 26
  sweep "${SPEEDS[@]}"
  speeds -450 -15 25
  sweep "${SPEEDS[@]}"
  bridge_ask || true
  kept_near dlon $((-DRIFT_EAST + near_lon)) $((DRIFT_WEST - near_lon)) && break
  echo "     east and west: round $round did not come near both limits, sweeping again"
done
status=$BRIDGE_ANSWER
echo "     east and west: $status"
kept_check "east and west" "$status"
near "east" "$KEPT_DLON_MIN" "-$DRIFT_EAST" "$near_lon"
near "west" "$KEPT_DLON_MAX" "$DRIFT_WEST" "$near_lon"
let_go_check "east and west"
if let_go_past 0 -; then ok "east: a read past the limit let go"; else fail "east: no read past the limit let go"; fi
if let_go_past 0 +; then ok "west: a read past the limit let go"; else fail "west: no read past the limit let go"; fi
bridge_stop

# --- North and south: heading 0, so only the latitude moves ---
bridge_start "$logs/north-south.log" --heading 0 --creep 0 --step-ms 5
bridge_say speed 0
# 2 whole metres kept, 3 let go: a tick's 0.2 s at 10 to 15 m/s reaches either.
for round in 1 2 3; do
  speeds 800 60 20
  sweep "${SPEEDS[@]}"
  speeds -800 -60 20
  sweep "${SPEEDS[@]}"
  bridge_ask || true
  kept_near dlat $((-DRIFT_LAT)) "$DRIFT_LAT" && break
  echo "     north and south: round $round did not come near both limits, sweeping again"
done
status=$BRIDGE_ANSWER
echo "     north and south: $status"
kept_check "north and south" "$status"
near "north" "$KEPT_DLAT_MIN" "-$DRIFT_LAT" 0
near "south" "$KEPT_DLAT_MAX" "$DRIFT_LAT" 0
let_go_check "north and south"
if let_go_past - 0; then ok "north: a read past the limit let go"; else fail "north: no read past the limit let go"; fi
if let_go_past + 0; then ok "south: a read past the limit let go"; else fail "south: no read past the limit let go"; fi

"$WINE" "$inspect" close "$caption"
rc=0
cleanup_wait "$app" || rc=$?
if [ "$rc" -eq 0 ]; then ok "exit code 0"; else fail "exit code $rc"; fi
bridge_say quit
bridge_stop
if [ "$failures" -ne 0 ]; then
  echo "the bridges' last lines:"
  tail -n 15 "$logs"/*.log
fi
checks_end "drift test"
