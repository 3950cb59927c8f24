#!/usr/bin/env bash
# The main job, end to end: simbridge.exe serves a parked aircraft that creeps at 5 cm/s, and
# parkanchor.exe runs beside it under Wine. Prints the status, when the hold fires and the
# aircraft's distance from its parking spot, then releases the brakes and lets it roll away.
# Installs and builds what is missing; ends by itself in under a minute, or on Ctrl-C, and stops
# everything it started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

echo "== preparing (packages, build) =="
bash scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows >/dev/null
build="$root/build/windows"

source tests/e2e/winenv.sh
source tests/e2e/bridgectl.sh
echo "== starting Wine (the first start of a new prefix takes a little while) =="
winenv_init "$build"
logs=$(mktemp -d "${TMPDIR:-/tmp}/parkanchor-demo.XXXXXX")
trap 'winenv_cleanup; rm -rf "$logs"' EXIT

inspect() { "$WINE" "$build/tests/e2e/window/wininspect.exe" "$@" | tr -d '\r'; }
caption="Parkanchor $(cat "$build/version.txt")  by Kestrelwood"
show_window() {
  local shown
  shown=$(inspect show "$caption" 30000) || return 0
  printf '   window: status "%s", taskbar title "%s"\n' \
    "$(printf '%s\n' "$shown" | sed -n 's/^status=//p')" "$(printf '%s\n' "$shown" | sed -n 's/^title=//p')"
}
# Prints N seconds of the bridge's trace: distance from the parking spot and position writes.
watch_distance() {
  local _ d
  for _ in $(seq "$1"); do
    d=$(bridge_next_dist) || return 1
    printf '   %5ss  %6s m from the parking spot   position writes so far: %s\n' \
      "$(bridge_seconds)" "$d" "$(bridge_field writes)"
  done
}
writing() { [ "$(bridge_status writes)" -gt 0 ] 2>/dev/null; }

echo
echo "== 1. The aircraft stands parked: parking brake set, engines idle, yet it creeps =="
bridge_start "$logs/bridge.log" --creep 0.05
watch_distance 5
crept_from=$(bridge_field dist)

echo
echo "== 2. Parkanchor starts beside the simulator =="
winenv_spawn parkanchor "$WINE" "$build/shell/parkanchor.exe"
app=$WINENV_PID
inspect wait-status "$caption" "CONNECTED TO FS" 60000 >/dev/null || true
show_window
echo "   watching: a run of readings of a braked, idle aircraft whose position still changes arms the hold"
if wait_for 20 writing; then
  # By the bridge's clock: when it first saw this client, and the state line that first counted a
  # position write (asked for about every 0.3 s).
  opened=$(grep -a -m1 '^t=[0-9.]* client block' "$logs/bridge.log" | sed 's/^t=\([0-9.]*\) .*/\1/')
  state=$(grep -a '^t=[0-9.]* status ' "$logs/bridge.log" | tail -n 1 | tr -d '\r')
  fired_at=$(sed -n 's/.* dist=\([^ ]*\).*/\1/p' <<<"$state")
  fired_t=$(sed -n 's/^t=\([0-9.]*\) .*/\1/p' <<<"$state")
  echo "   HOLD FIRED at $fired_at m from the parking spot, $(awk -v a="$opened" -v b="$fired_t" \
    'BEGIN { printf "%.1f", b - a }') s after the link opened;"
  echo "   from now on the position is written back on every tick on which it has changed"
else
  echo "   the hold did not fire within 20 s"
fi

echo
echo "== 3. Held: the distance stays put =="
watch_distance 8
held_end=$(bridge_field dist)

echo
echo "== 4. The pilot releases the parking brake and taxis off at 1 m/s: Parkanchor lets go =="
bridge_say parking off
bridge_say creep 1
watch_distance 5
rolled_end=$(bridge_field dist)

echo
echo "== Summary =="
awk -v c="$crept_from" -v f="${fired_at:-0}" -v h="$held_end" -v r="$rolled_end" 'BEGIN {
  printf "   before Parkanchor: crept %.3f m in 5 s\n", c
  printf "   held:              %.3f m -> %.3f m over 8 s (moved %.3f m)\n", f, h, h - f
  printf "   released:          %.3f m -> %.3f m in 5 s\n", h, r }'

inspect close "$caption" >/dev/null
rc=0
wait "$app" || rc=$?
bridge_say quit
bridge_stop
echo "   parkanchor.exe closed with exit code $rc"
