#!/usr/bin/env bash
# Measures, under Wine against the stand-in bridge, the figures the README gives a pilot:
#   connect  parkanchor.exe runs with no bridge; simbridge.exe starts. From the moment the bridge's
#            window exists to the moment the status line reads "CONNECTED TO FS" (RUNS rounds).
#   arm      the aircraft stands braked at idle and creeps 5 cm/s: from the link opening (the
#            bridge sees the client) to the bridge's first position write, by the bridge's clock.
#   tick     the aircraft stands still (nothing to hold): the bridge's read exchanges over 10 s,
#            one per tick, by the bridge's clock.
#   hang     the bridge holds every exchange for 25 s: the longest the window takes to answer a
#            message meanwhile.
#   long hang  the bridge holds every exchange for 60 s, as while a simulator loads: probed every
#            250 ms, the longest stretch from a probe the window does not answer at once until it
#            answers two in a row at once, end to end over the whole hang; the few answers that
#            fall into the moments between the program's waits do not end it.
#   write-back hang  the aircraft is held; the bridge's thread is suspended the moment a batch of
#            writes is queued in the program's block, so the hang begins with a write-back (which
#            the bridge's hang fault cannot aim at): from then to "disconnected from FS".
#   scripts/measure.sh [BUILD_DIR]    BUILD_DIR defaults to build/windows; RUNS=5 by default.
# Builds nothing: run `cmake --build --preset windows` first. Stops everything it starts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/windows}" && pwd)
runs=${RUNS:-5}
source "$root/scripts/lib/winenv.sh"
source "$root/scripts/lib/bridgectl.sh"
winenv_init "$build"
logs=$(mktemp -d "${TMPDIR:-/tmp}/parkanchor-measure.XXXXXX")
cleanup_rm "$logs"

exe="$build/shell/parkanchor.exe"
caption=$WINENV_CAPTION
inspect() { "$WINE" "$build/tools/wininspect/wininspect.exe" "$@" | tr -d '\r'; }
field() { sed -n "s/^$1=//p"; }
stop_app() {
  inspect close "$caption" >/dev/null || true
  cleanup_wait "$1" 2>/dev/null || true
}
# min / median / max of the numbers on standard input
summary() { sort -n | awk '{ v[NR] = $1 } END { printf "min %s, median %s, max %s (%d runs)", v[1], v[int((NR + 1) / 2)], v[NR], NR }'; }

echo "wine: $("$WINE" --version)"

echo "== connect: bridge window appears -> status CONNECTED TO FS"
times=()
for run in $(seq "$runs"); do
  winenv_spawn parkanchor "$WINE" "$exe" 2>/dev/null
  app=$WINENV_PID
  inspect wait-status "$caption" "not connect to FS" 60000 >/dev/null
  inspect time-connect "$caption" 90000 >"$logs/connect" &
  timer=$!
  cleanup_pid "$timer"
  bridge_start "$logs/bridge.log"
  cleanup_wait "$timer"
  ms=$(field connect_ms <"$logs/connect")
  echo "   run $run: $ms ms"
  times+=("$ms")
  stop_app "$app"
  bridge_say quit
  bridge_stop
done
echo "   connect: $(printf '%s\n' "${times[@]}" | summary) ms"

echo "== arm: link opened -> first position write (creep 5 cm/s, parking brake set, idle)"
bridge_start "$logs/bridge.log" --creep 0.05
winenv_spawn parkanchor "$WINE" "$exe" 2>/dev/null
app=$WINENV_PID
inspect wait-status "$caption" "CONNECTED TO FS" 60000 >/dev/null
writing() { [ "$(bridge_status writes)" -gt 0 ] 2>/dev/null; }
wait_for 30 writing
opened=$(grep -a -m1 '^t=[0-9.]* client block' "$logs/bridge.log" | sed 's/^t=\([0-9.]*\) .*/\1/')
first=$(grep -a '^t=[0-9.]* status ' "$logs/bridge.log" | grep -v ' writes=0 ' | head -n 1 |
  sed 's/^t=\([0-9.]*\) .*/\1/')
echo "   link opened at t=$opened s, writes seen at t=$first s (the bridge is asked about every 0.3 s)"
echo "   arm: $(awk -v a="$opened" -v b="$first" 'BEGIN { printf "%.1f", b - a }') s"

echo "== tick: read exchanges per second, aircraft standing still"
# With the position unchanged, no tick writes: each makes its one read exchange.
bridge_say creep 0
count_from=$(bridge_status exchanges)
t_from=$(grep -a '^t=[0-9.]* status ' "$logs/bridge.log" | tail -n 1 | sed 's/^t=\([0-9.]*\) .*/\1/')
sleep 10
count_to=$(bridge_status exchanges)
t_to=$(grep -a '^t=[0-9.]* status ' "$logs/bridge.log" | tail -n 1 | sed 's/^t=\([0-9.]*\) .*/\1/')
echo "   tick: $((count_to - count_from)) exchanges in $(awk -v a="$t_from" -v b="$t_to" 'BEGIN { printf "%.2f", b - a }') s:" \
  "one every $(awk -v n="$((count_to - count_from))" -v a="$t_from" -v b="$t_to" 'BEGIN { printf "%.0f", (b - a) * 1000 / n }') ms"

echo "== hang: the bridge holds every exchange for 25 s"
# The window is sent a message every few milliseconds from before the hang until after it.
inspect longest-wait "$caption" 40000 >"$logs/longest" &
prober=$!
cleanup_pid "$prober"
sleep 1
bridge_say hang 25
cleanup_wait "$prober"
echo "   hang: the longest the window took to answer a message: $(field longest_ms <"$logs/longest") ms"

echo "== long hang: the bridge holds every exchange for 60 s"
# Each of the client's waits ends after about 19 s with a few milliseconds of life before the next
# one, so the single longest wait above is not what a pilot sees over a long hang.
inspect wait-status "$caption" "CONNECTED TO FS" 60000 >/dev/null
# Straight to the file, not through inspect's pipe, so that its first line is seen at once.
"$WINE" "$build/tools/wininspect/wininspect.exe" unresponsive "$caption" 90000 250 >"$logs/unresponsive" &
prober=$!
cleanup_pid "$prober"
probing() { grep -q '^probing=' "$logs/unresponsive"; }
wait_for 30 probing
bridge_say hang 60
cleanup_wait "$prober"
tr -d '\r' <"$logs/unresponsive" >"$logs/long"
echo "   long hang: the window did not answer at once for $(field unresponsive_ms <"$logs/long") ms on end," \
  "with $(field answers_inside <"$logs/long") late or lone answers inside ($(field probes <"$logs/long")" \
  "probes, one every 250 ms); IsHungAppWindow called it hung for $(field hung_ms <"$logs/long") ms at most"

echo "== write-back hang: the bridge stops answering from a write-back on"
# The freeze must come between the program queuing its write-back and the bridge answering it, a
# race faultkit may lose on a loaded machine: its next_reading_ms tells (about 19 s when the
# write-back hung, a tick when it had been answered), and a lost round is told and tried again.
for round in 1 2 3 4 5; do
  inspect wait-status "$caption" "CONNECTED TO FS" 60000 >/dev/null
  # Creeping, the held aircraft is written back on every tick.
  bridge_say creep 0.02
  writes_from=$(bridge_status writes)
  more_writes() { [ "$(bridge_status writes)" -gt "$writes_from" ] 2>/dev/null; }
  wait_for 30 more_writes
  "$WINE" "$build/tests/e2e/faults/faultkit.exe" freeze-on-write "$caption" 60 | tr -d '\r' >"$logs/freeze" || true
  next=$(field next_reading_ms <"$logs/freeze")
  lost=$(field disconnected_ms <"$logs/freeze")
  if [ "${next:-0}" -ge 5000 ]; then
    echo "   write-back hang (round $round): next reading queued after $next ms," \
      "\"disconnected from FS\" $lost ms after the bridge stopped at a write-back"
    break
  fi
  echo "   round $round: the freeze came after the bridge had answered the write-back" \
    "(next reading queued after ${next:-?} ms, loss shown after ${lost:-?} ms); again"
done
stop_app "$app"
