#!/usr/bin/env bash
# The main job, end to end: simbridge.exe serves a parked aircraft that creeps at 5 cm/s, and
# parkanchor.exe runs beside it under Wine. Prints, second by second, the aircraft's distance from
# its parking spot, the position writes the bridge has counted and the window's status: before
# Parkanchor, while it holds, and after the brakes are released and the aircraft rolls away.
# Installs and builds what is missing; ends by itself in about a minute, or on Ctrl-C, and stops
# everything it started.
#   scripts/demo.sh [--csv FILE] [--built]
# Every line of the trace goes to FILE as well (default build/demo/demo.csv), as
# seconds,distance_m,position_writes,window_status,phase (before, watching, held, released);
# scripts/plot.sh draws it. --built skips the installs and the build: build/windows is ready.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
csv="$root/build/demo/demo.csv"
built=""
while [ $# -gt 0 ]; do
  case $1 in
    --csv) csv=$(realpath -m "$2"); shift 2 ;;
    --built) built=1; shift ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) echo "demo: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done
cd "$root"

source scripts/lib/winenv.sh
source scripts/lib/bridgectl.sh
# The preparation's steps by run_step: a Ctrl-C while one runs ends the demo at once.
source scripts/lib/lanes.sh

if [ -z "$built" ]; then
  echo "== preparing (packages, build) =="
  bash scripts/setup.sh  # in the foreground: it may ask for a password (sudo)
  run_step cmake --preset windows >/dev/null
  run_step cmake --build --preset windows >/dev/null
fi
build="$root/build/windows"

echo "== starting Wine (the first start of a new prefix takes a little while) =="
winenv_init "$build"
logs=$(mktemp -d "${TMPDIR:-/tmp}/parkanchor-demo.XXXXXX")
cleanup_rm "$logs"
mkdir -p "$(dirname "$csv")"
echo "seconds,distance_m,position_writes,window_status,phase" >"$csv"

inspect() { "$WINE" "$build/tools/wininspect/wininspect.exe" "$@" | tr -d '\r'; }
caption=$WINENV_CAPTION

# The window's status line and taskbar title, read from outside by a watcher that runs beside
# the trace (a read takes about half a second under Wine, too long to wait for on every line):
# "no window" before parkanchor.exe shows one. A change is announced on a line of its own.
window_file=$logs/window
echo "status=no window" >"$window_file"
watch_window() {
  local shown
  while :; do
    shown=$(inspect show "$caption" 2>/dev/null) || shown="status=no window"
    printf '%s\n' "$shown" >"$window_file.new"
    mv "$window_file.new" "$window_file"
    sleep 0.2
  done
}
shown_status="no window"
read_window() {
  local key value status="no window" title=""
  while IFS='=' read -r key value; do
    case $key in
      status) status=$value ;;
      title) title=$value ;;
    esac
  done <"$window_file"
  if [ "$status" != "$shown_status" ]; then
    printf '   window: status "%s", taskbar title "%s"\n' "$status" "$title"
  fi
  shown_status=$status
}

# Times on the bridge's clock ("12" on trace lines, "12.34" on the others) in hundredths, for
# comparing without a subprocess: into CENTI.
centi() {
  local whole=${1%.*} part=00
  [ "$whole" = "$1" ] || part=${1#*.}00
  CENTI=$((10#$whole * 100 + 10#${part:0:2}))
}

# The phase of a moment, judged by the bridge's own records: released from the moment it was told
# the parking brake is off, held once it has counted a position write, watching from the first
# exchange of a client (the link is open, the hold arming), before until then.
released_centi=""
linked_centi=""
phase_of() {  # phase_of SECONDS WRITES: into PHASE
  local linked
  if [ -z "$linked_centi" ]; then
    linked=$(sed -n '/^t=[0-9.]* client block/{s/^t=\([0-9.]*\) .*/\1/p;q}' "$BRIDGE_LOG")
    if [ -n "$linked" ]; then centi "$linked"; linked_centi=$CENTI; fi
  fi
  centi "$1"
  if [ -n "$released_centi" ] && [ "$CENTI" -ge "$released_centi" ]; then PHASE=released
  elif [ "$2" -gt 0 ]; then PHASE=held
  elif [ -n "$linked_centi" ] && [ "$CENTI" -ge "$linked_centi" ]; then PHASE=watching
  else PHASE=before
  fi
}

# One line of the trace, on the screen and in the CSV. Lines go in the order of the bridge's clock:
# a trace line of a second already passed by a line in between is not shown.
last_second=-1
row() {  # row SECONDS DIST WRITES
  read_window
  phase_of "$1" "$3"
  printf '   %6ss  %6s m from the parking spot   position writes so far: %-4s %s\n' \
    "$1" "$2" "$3" "$PHASE"
  printf '%s,%s,%s,%s,%s\n' "$1" "$2" "$3" "$shown_status" "$PHASE" >>"$csv"
  last_t=$1
  last_second=${1%.*}
  last_dist=$2
  last_writes=$3
}

# The bridge writes a trace line once a second of its clock: "t=S dist=D writes=W". Every one is
# shown, in order, even when showing the last took longer than a second.
next_trace() {
  awk -v l="$last_second" \
    '/^t=[0-9]+ dist=/ { sub(/\r$/, ""); if (substr($1, 3) + 0 > l) { print; exit } }' "$BRIDGE_LOG"
}
trace_ready() { [ -n "$(next_trace)" ]; }
trace_pattern='^t=([0-9.]+) .*dist=([0-9.]+) .*writes=([0-9]+)'
show_next_trace() {
  local line
  line=$(next_trace)
  [[ $line =~ $trace_pattern ]] || return 1
  row "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" "${BASH_REMATCH[3]}"
}
# Shows the next N trace lines as they come.
watch_trace() {
  local _
  for _ in $(seq "$1"); do
    wait_for 5 trace_ready || return 1
    show_next_trace
  done
}

# The bridge's state line, asked for now: its time, distance and writes, as "SECONDS DIST WRITES".
state_now() {
  local mark line
  mark=$(wc -l <"$BRIDGE_LOG")
  bridge_say status
  wait_for 10 state_after "$mark" || return 1
  line=$(tail -n +"$((mark + 1))" "$BRIDGE_LOG" | grep -a -m1 '^t=[0-9.]* status ' | tr -d '\r')
  [[ $line =~ $trace_pattern ]] || return 1
  echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]} ${BASH_REMATCH[3]}"
}
state_after() { tail -n +"$(($1 + 1))" "$BRIDGE_LOG" | grep -aq '^t=[0-9.]* status '; }

echo
echo "== 1. The aircraft stands parked: parking brake set, engines idle, yet it creeps =="
bridge_start "$logs/bridge.log" --creep 0.05
watch_trace 5
crept_from=$last_dist

echo
echo "== 2. Parkanchor starts beside the simulator =="
winenv_spawn parkanchor "$WINE" "$build/shell/parkanchor.exe"
app=$WINENV_PID
winenv_spawn window-watcher watch_window </dev/null
echo "   watching: a run of readings of a braked, idle aircraft whose position still changes arms the hold"
# Until the bridge counts the first position write: the trace as it comes, and in between the
# bridge's state asked for about every 0.3 s, so that the moment the hold fired is seen closely.
fired_t=""
clock_cs
deadline=$((CLOCK_CS + 3000))
while [ -z "$fired_t" ] && clock_cs && [ "$CLOCK_CS" -lt "$deadline" ]; do
  if trace_ready; then
    show_next_trace
  else
    read -r t d w < <(state_now) || break
    if [ "$w" -gt 0 ]; then row "$t" "$d" "$w"; else sleep 0.2; fi
  fi
  if [ "${last_writes:-0}" -gt 0 ]; then
    fired_t=$last_t
    fired_at=$last_dist
  fi
done
if [ -n "$fired_t" ]; then
  # By the bridge's clock: when it first saw this client.
  opened=$(grep -a -m1 '^t=[0-9.]* client block' "$logs/bridge.log" | sed 's/^t=\([0-9.]*\) .*/\1/')
  echo "   HOLD FIRED: first position writes seen at ${fired_t}s, $fired_at m from the parking spot,"
  since=$(awk -v a="$opened" -v b="$fired_t" 'BEGIN { printf "%.1f", b - a }')
  echo "   $since s after the link opened;"
  echo "   from now on the position is written back on every tick on which it has changed"
else
  echo "   the hold did not fire within 30 s"
fi

echo
echo "== 3. Held: the distance stays put =="
watch_trace 8
held_end=$last_dist

echo
echo "== 4. The pilot releases the parking brake and taxis off at 1 m/s: Parkanchor lets go =="
while trace_ready; do show_next_trace; done
mark=$(wc -l <"$logs/bridge.log")
bridge_say parking off
bridge_say creep 1
released_after() { tail -n +"$(($1 + 1))" "$logs/bridge.log" | grep -aq '^t=[0-9.]* parking off'; }
wait_for 10 released_after "$mark"
released_at=$(tail -n +"$((mark + 1))" "$logs/bridge.log" | grep -a -m1 '^t=[0-9.]* parking off' |
  sed 's/^t=\([0-9.]*\) .*/\1/')
centi "$released_at"
released_centi=$CENTI
read -r t d w < <(state_now)
row "$t" "$d" "$w"
watch_trace 5
rolled_end=$last_dist

echo
echo "== Summary =="
awk -v c="$crept_from" -v f="${fired_at:-0}" -v h="$held_end" -v r="$rolled_end" 'BEGIN {
  printf "   before Parkanchor: crept %.3f m in 5 s\n", c
  printf "   held:              %.3f m -> %.3f m over 8 s (moved %.3f m)\n", f, h, h - f
  printf "   released:          %.3f m -> %.3f m in 5 s\n", h, r }'

inspect close "$caption" >/dev/null
rc=0
cleanup_wait "$app" || rc=$?
bridge_say quit
bridge_stop
echo "   parkanchor.exe closed with exit code $rc"
echo "   the trace is in $csv (draw it: bash scripts/plot.sh $csv docs/demo.png)"
