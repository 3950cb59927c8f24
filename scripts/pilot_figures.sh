#!/usr/bin/env bash
# Two figures the README's answers to pilots give, under Wine against the stand-in bridge:
#   cpu   what a tick costs the whole machine (Wine's server and the bridge included): the CPU
#         time of the bridge serving a creeping aircraft with parkanchor.exe holding it, against the
#         same bridge beside an idle window of our own (tests/perf/emptywindow.exe: a static text
#         and a 200 ms timer that does nothing). Each is run twice, for SHORT and for LONG seconds
#         after the hold (or the idle window) is up, each run in a control group of its own
#         (scripts/cpu_of.sh, so as root); the long run less the short one is LONG - SHORT seconds
#         of steady running, with Wine's start-up taken out. And parkanchor.exe alone, no bridge
#         running, as it waits when started before the simulator.
#   rate  the bridge at simulation rates 1, 4, 16 and 64 (simbridge --rate; the aircraft creeps
#         5 cm/s of simulated time, its ground speed unchanged): where the hold caught it, how far
#         it moved while held, and whether the hold lasted.
#   scripts/pilot_figures.sh cpu|rate [BUILD_DIR]   BUILD_DIR defaults to build/windows;
#                                                   SHORT=15 LONG=75 by default
# Builds nothing: run `cmake --build --preset windows` first. Stops everything it starts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
what=${1:-}
case $what in
  cpu | rate) ;;
  run-one) ;;  # one measured run of `cpu`, started by cpu_of.sh
  *) sed -n '2,16p' "$0" >&2; exit 2 ;;
esac
build=$(cd "${2:-$root/build/windows}" && pwd)
short=${SHORT:-15}
long=${LONG:-75}

if [ "$what" = cpu ]; then
  echo "wine: $(wine --version 2>/dev/null || echo '?'), load $(cut -d' ' -f1-3 /proc/loadavg)"
  declare -A cpu
  for app in emptywindow parkanchor waiting; do
    for secs in "$short" "$long"; do
      out=$(bash "$root/scripts/cpu_of.sh" bash "$0" run-one "$build" "$app" "$secs" 2>&1) || {
        echo "$out" >&2
        exit 1
      }
      line=$(grep '^cpu: ' <<<"$out")
      cpu[$app$secs]=$(awk '{ print $5 + $8 }' <<<"$line")  # "cpu: W s wall, U s user, S s system"
      exchanges=$(sed -n 's/^exchanges=//p' <<<"$out")
      echo "   $app, $secs s: $line; bridge exchanges in the $secs s: ${exchanges:-none}"
      [ "$app" = parkanchor ] && [ "$secs" = "$long" ] && long_exchanges=$exchanges
      [ "$app" = parkanchor ] && [ "$secs" = "$short" ] && short_exchanges=$exchanges
    done
  done
  awk -v e1="${cpu[emptywindow$short]}" -v e2="${cpu[emptywindow$long]}" \
    -v p1="${cpu[parkanchor$short]}" -v p2="${cpu[parkanchor$long]}" \
    -v w1="${cpu[waiting$short]}" -v w2="${cpu[waiting$long]}" \
    -v x1="$short_exchanges" -v x2="$long_exchanges" -v span=$((long - short)) 'BEGIN {
      idle = e2 - e1; held = p2 - p1; waiting = w2 - w1; ticks = span * 5
      printf "   over %d s of steady running: idle window %.2f s CPU (%.2f %% of one core), " \
        "Parkanchor holding %.2f s (%.2f %%); difference %.2f s, %.2f ms per tick (%d ticks, %d exchanges)\n",
        span, idle, idle / span * 100, held, held / span * 100, held - idle,
        (held - idle) / ticks * 1000, ticks, x2 - x1
      printf "   Parkanchor waiting with no bridge: %.2f s (%.2f %% of one core)\n",
        waiting, waiting / span * 100
    }'
  exit 0
fi

source "$root/scripts/lib/winenv.sh"
source "$root/scripts/lib/bridgectl.sh"
winenv_init "$build"
logs=$(mktemp -d "${TMPDIR:-/tmp}/parkanchor-pilot.XXXXXX")
cleanup_rm "$logs"
exe="$build/shell/parkanchor.exe"
caption=$WINENV_CAPTION
inspect() { "$WINE" "$build/tools/wininspect/wininspect.exe" "$@" | tr -d '\r'; }
writing() { [ "$(bridge_status writes)" -gt 0 ] 2>/dev/null; }

if [ "$what" = run-one ]; then
  app=$3
  secs=$4
  [ "$app" = waiting ] || bridge_start "$logs/bridge.log" --creep 0.05
  if [ "$app" = waiting ]; then
    winenv_spawn parkanchor "$WINE" "$exe" 2>/dev/null
    inspect wait-status "$caption" "not connect to FS" 60000 >/dev/null ||
      { echo "run-one: no window within 60 s" >&2; exit 1; }
    nap "$secs"
    exit 0
  elif [ "$app" = parkanchor ]; then
    winenv_spawn parkanchor "$WINE" "$exe" 2>/dev/null
    wait_for 60 writing || { echo "run-one: no hold within 60 s" >&2; exit 1; }
  else
    winenv_spawn emptywindow "$WINE" "$build/tests/perf/emptywindow.exe" 2>/dev/null
    inspect show emptywindow 60000 >/dev/null ||
      { echo "run-one: no idle window within 60 s" >&2; exit 1; }
  fi
  from=$(bridge_status exchanges)
  nap "$secs"
  echo "exchanges=$(($(bridge_status exchanges) - from))"
  exit 0
fi

echo "wine: $("$WINE" --version), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== rate: the aircraft creeps 5 cm/s of simulated time; parking brake set, idle"
for rate in 1 4 16 64; do
  bridge_start "$logs/bridge.log" --creep 0.05 --rate "$rate"
  winenv_spawn parkanchor "$WINE" "$exe" 2>/dev/null
  app=$WINENV_PID
  inspect wait-status "$caption" "CONNECTED TO FS" 60000 >/dev/null
  opened_dist=$(bridge_status dist)
  wait_for 60 writing || { echo "rate $rate: no hold within 60 s" >&2; exit 1; }
  held_dist=$(bridge_status dist)
  read -r spread last < <(bridge_spread 6)
  status=$(bridge_status)
  # A longitude unit is 360/2^32 degrees: metres at the bridge's latitude, 47.25 degrees.
  east_west=$(awk -v u="$(word_value "$status" max_dlon)" \
    'BEGIN { printf "%.2f", u * 360 / 4294967296 * 10001750 / 90 * cos(47.25 * atan2(0, -1) / 180) }')
  echo "   rate $rate: $opened_dist m from the spot when connected, $held_dist m when first" \
    "seen held ($(awk -v a="$opened_dist" -v b="$held_dist" 'BEGIN { printf "%.2f", b - a }') m" \
    "between); over the next 6 s the once-a-second trace stayed within $spread m (last $last m);" \
    "held $(word_value "$status" held_changes) time(s), $(word_value "$status" written_back)" \
    "write-backs; largest drift from the held spot between two readings: $east_west m east-west," \
    "$(word_value "$status" max_dlat) whole metre(s) north-south"
  inspect close "$caption" >/dev/null || true
  cleanup_wait "$app" 2>/dev/null || true
  bridge_say quit
  bridge_stop
done
