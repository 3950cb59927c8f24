#!/usr/bin/env bash
# Two figures the README's answers to pilots give, under Wine against the stand-in bridge:
#   cpu   what a tick costs the whole machine (Wine's server and the bridge included): the CPU
#         time of the bridge serving a creeping aircraft with parkanchor.exe holding it, against the
#         same bridge beside an idle window of our own (tests/perf/emptywindow.exe: a static text
#         and a 200 ms timer that does nothing); and parkanchor.exe alone with no bridge, as it
#         waits when started before the simulator. Each run is in a control group of its own
#         (scripts/cpu_of.sh, so as root), whose CPU time is read when the hold (or the window) is
#         up and again SECONDS_STEADY later: steady running, Wine's start-up left out. ROUNDS runs each.
#   rate  the bridge at simulation rates 1, 4, 16 and 64 (simbridge --rate; the aircraft creeps
#         5 cm/s of simulated time, its ground speed unchanged): where the hold caught it, how far
#         it moved while held, and whether the hold lasted.
#   scripts/pilot_figures.sh cpu|rate [BUILD_DIR]   BUILD_DIR defaults to build/windows;
#                                                   SECONDS_STEADY=60 ROUNDS=3 by default (cpu)
# Builds nothing: run `cmake --build --preset windows` first. Stops everything it starts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
what=${1:-}
case $what in
  cpu | rate) ;;
  run-one) ;;  # one measured run of `cpu`, started by cpu_of.sh
  *) sed -n '2,15p' "$0" >&2; exit 2 ;;
esac
build=$(cd "${2:-$root/build/windows}" && pwd)
steady=${SECONDS_STEADY:-60}
rounds=${ROUNDS:-3}

if [ "$what" = cpu ]; then
  echo "wine: $(wine --version 2>/dev/null || echo '?'), load $(cut -d' ' -f1-3 /proc/loadavg)"
  declare -A runs
  for app in emptywindow parkanchor waiting; do
    for round in $(seq "$rounds"); do
      out=$(bash "$root/scripts/cpu_of.sh" bash "$0" run-one "$build" "$app" "$steady" 2>&1) || {
        echo "$out" >&2
        exit 1
      }
      ms=$(sed -n 's/^steady_ms=//p' <<<"$out")
      exchanges=$(sed -n 's/^exchanges=//p' <<<"$out")
      echo "   $app, round $round: $ms ms CPU over $steady s ($(awk -v m="$ms" -v s="$steady" \
        'BEGIN { printf "%.2f", m / s / 10 }') % of one core); bridge exchanges: ${exchanges:-none}"
      runs[$app]+="$ms "
    done
  done
  median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  awk -v idle="$(median "${runs[emptywindow]}")" -v held="$(median "${runs[parkanchor]}")" \
    -v waiting="$(median "${runs[waiting]}")" -v s="$steady" 'BEGIN {
      printf "   medians over %d s: idle window %d ms (%.2f %% of one core), Parkanchor holding %d ms " \
        "(%.2f %%): %.2f ms per tick of 200 ms more; Parkanchor waiting, no bridge, %d ms (%.2f %%)\n",
        s, idle, idle / s / 10, held, held / s / 10, (held - idle) / (s * 5), waiting, waiting / s / 10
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

# The CPU time, in ms, of the control group this script runs in (cpu_of.sh made it), read without
# starting a process.
group_ms() {
  local line path value
  while IFS= read -r line; do
    case $line in
      *:cpuacct:* | *,cpuacct:* | *:cpuacct,*) path=/sys/fs/cgroup/cpuacct${line##*:} ;;
      0::*) [ -n "${path:-}" ] || path=/sys/fs/cgroup${line#0::} ;;
    esac
  done </proc/self/cgroup
  if [ -r "$path/cpuacct.usage" ]; then
    read -r value <"$path/cpuacct.usage"
    echo $((value / 1000000))
  else
    while read -r line value; do [ "$line" = usage_usec ] && echo $((value / 1000)); done <"$path/cpu.stat"
  fi
}

if [ "$what" = run-one ]; then
  app=$3
  secs=$4
  [ "$app" = waiting ] || bridge_start "$logs/bridge.log" --creep 0.05
  case $app in
    waiting)
      winenv_spawn parkanchor "$WINE" "$exe" 2>/dev/null
      inspect wait-status "$caption" "not connect to FS" 60000 >/dev/null ||
        { echo "run-one: no window within 60 s" >&2; exit 1; } ;;
    parkanchor)
      winenv_spawn parkanchor "$WINE" "$exe" 2>/dev/null
      wait_for 60 writing || { echo "run-one: no hold within 60 s" >&2; exit 1; } ;;
    *)
      winenv_spawn emptywindow "$WINE" "$build/tests/perf/emptywindow.exe" 2>/dev/null
      inspect show emptywindow 60000 >/dev/null ||
        { echo "run-one: no idle window within 60 s" >&2; exit 1; } ;;
  esac
  [ "$app" = waiting ] || from=$(bridge_status exchanges)
  before=$(group_ms)
  nap "$secs"
  echo "steady_ms=$(($(group_ms) - before))"
  [ "$app" = waiting ] || echo "exchanges=$(($(bridge_status exchanges) - from))"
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
