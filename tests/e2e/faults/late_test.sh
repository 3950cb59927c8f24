#!/usr/bin/env bash
# parkanchor.exe against a bridge that answers each exchange only on its ninth attempt, the last
# the program makes, and never says it is ready (both version words zero), under Wine: the longest
# an opening of the link can block. The handshake then runs all five passes, each through all nine
# attempts, before the program gives the bridge up, closes the link and opens it anew under another
# block; the status stays "not connect to FS". Once the bridge answers at once and is ready, the
# program connects. The checks judge by the attempts the bridge counted, not by the clock.
#
# The longest the window took to answer a message over that opening, as timed from another process
# (wininspect longest-wait), is printed beside the bridge's own time for the opening, for
# docs/measurements.md: shown, not judged.
#   late_test.sh BUILD_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/winenv.sh"
source "$here/../../../scripts/lib/bridgectl.sh"
source "$here/faultlib.sh"
faults_init "$1" late

# The late fault's attempts since log line $1, one per line:
# "<t> <attempt> <block> <reads> <writes> <held|served>".
late_attempts() {
  tail -n +"$(($1 + 1))" "$BRIDGE_LOG" | tr -d '\r' |
    sed -n 's/^t=\([0-9.]*\) late: attempt \([0-9]*\) of an exchange on \([^ ]*\) (\([0-9]*\) reads, \([0-9]*\) writes), \(held\|served\)$/\1 \2 \3 \4 \5 \6/p'
}
# Whether the late fault has held an attempt on a block other than $1: the link was opened anew.
# shellcheck disable=SC2317  # called through wait_for
reopened() {
  local line
  log_lines "$BRIDGE_LOG"
  for line in "${LOG_LINES[@]}"; do
    [[ $line == *' late: attempt '*' of an exchange on '* && $line != *" on $1 "* ]] && return 0
  done
  return 1
}
# shellcheck disable=SC2317  # called through wait_for
probing() {
  log_lines "$work/longest.log"
  [[ ${LOG_LINES[*]:-} == *probing=* ]]
}

app_start
watch_start
if wait_status "not connect to FS" 30 0; then ok "no bridge yet"; else fail "no first status: $(watch_story 0)"; fi
mark=$(watch_mark)

# The window is sent a message every few milliseconds from before the bridge appears; the one sent
# as the opening begins waits for its end.
winenv_spawn prober "$WINE" "$build/tools/wininspect/wininspect.exe" longest-wait "$caption" 20000 \
  >"$work/longest.log" 2>&1 </dev/null
prober=$WINENV_PID
wait_for 60 probing || fail "the window was never probed: $(cat "$work/longest.log")"

# Both faults from the bridge's start on, so that the program's very first exchange is late.
bridge_start "$work/bridge.log" --script "late 3600; notready 3600"
wait_for 60 bridge_seen ' late: attempt 1 of an exchange on ' 0 || fail "no exchange reached the bridge"
block=$(late_attempts 0 | head -n 1 | cut -d' ' -f3)
echo "   first block: $block"
# Five passes of nine attempts take about 85 s; a loaded machine takes longer.
if wait_for 240 reopened "$block"; then ok "the link was given up and opened anew"
else fail "the link was never opened anew: $(late_attempts 0 | tail -n 3 | paste -sd ';')"; fi

# Each exchange on the first block as "<attempts held> <served attempt> <reads> <writes>".
passes=$(late_attempts 0 | awk -v b="$block" '
  $3 != b { next }
  $6 == "held" { held++ }
  $6 == "served" { print held, $2, $4, $5; held = 0 }')
while read -r pass; do echo "     pass: attempts held, attempt served, reads, writes: $pass"; done <<<"$passes"
check_eq "handshake passes on the first block" "$(echo "$passes" | grep -c .)" 5
check_eq "every pass served on its ninth attempt after eight held" \
  "$(echo "$passes" | awk '{ print $1, $2 }' | sort -u | paste -sd ';')" "8 9"
# The first pass reads both version words and writes the program's; the later ones only read.
check_eq "records of each pass (reads writes)" \
  "$(echo "$passes" | awk '{ print $3 $4 }' | paste -sd ' ')" "21 20 20 20 20"
attempts=$(late_attempts 0 | awk -v b="$block" '$3 == b' | wc -l)
check_eq "attempts on the first block, none after the fifth pass" "$attempts" 45
check_eq "status changes while the bridge was never ready (none)" "$(watch_story "$mark")" ""
# The window is blocked in the next opening by now: only the process is looked at here.
if kill -0 "$APP" 2>/dev/null; then ok "alive after the late opening"; else fail "parkanchor ended"; fi

# The bridge's clock: from the first pass's first attempt to the fifth pass's ninth, served.
span=$(late_attempts 0 | awk -v b="$block" '$3 == b { if (first == "") first = $1; last = $1 }
  END { printf "%.2f", last - first }')
cleanup_wait "$prober" || fail "wininspect longest-wait failed: $(cat "$work/longest.log")"
longest=$(tr -d '\r' <"$work/longest.log" | sed -n 's/^longest_ms=//p')
echo "   measured: the window's longest wait for an answer ${longest:-?} ms;" \
  "the bridge saw the opening's $attempts attempts over $span s (first to last)"

# A bridge that answers at once and is ready: the program connects.
bridge_say late 0
bridge_say notready 0
if wait_status "CONNECTED TO FS" 60 "$mark"; then ok "connected once the bridge answered"
else fail "never connected after the faults: $(watch_story "$mark")"; fi
check_eq "statuses shown" "$(watch_story "$mark")" "CONNECTED TO FS"
app_intact "after the late openings"

inspect close "$caption"
rc=0
cleanup_wait "$APP" || rc=$?
check_eq "exit code after closing" "$rc" 0

# What the run leaves in the system. The window closes without closing the link, and a global atom
# belongs to the system's table, not to the process: the open link's atom (the block's name)
# outlives the process, until the user logs off; the atoms of the links it closed are gone.
atoms_check "atoms left after the end: the open link's alone"
faults_finish "late test"
