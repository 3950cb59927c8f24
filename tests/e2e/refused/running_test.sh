#!/usr/bin/env bash
# Refused while the program runs, on its real Win32 back end under Wine: runcheck refuses each
# system call of the window layer that the running program makes, one at a time, across a change
# of resolution and a lost link (the bridge answering 0 for a while), and checks, against its
# table of rows: what the refusal shows while the link is lost, no message box, the true status
# once the link is back, and no handle left behind. Then each call of the close refused in turn, a
# start each: exit code 0, no box, and none of the program's windows left but where the close table
# says. This script gives the bridge what runcheck asks for ("bridge <command>" lines) and takes its
# "ok"/"FAIL" lines as checks.
#   running_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/winenv.sh"
source "$here/../../../scripts/lib/bridgectl.sh"
source "$here/../../checks.sh"
winenv_init "$build"
logs=$(mktemp -d "${TMPDIR:-/tmp}/refused-running.XXXXXX")
cleanup_rm "$logs"
out="$logs/runcheck.out"
bridge_start "$logs/bridge.log"

# runcheck [close ROW]: its lines taken as they come, the bridge given what they ask for; the
# rows of a "close rows:" line in CLOSE_ROWS.
CLOSE_ROWS=""
runcheck() {
  local out="$logs/runcheck.out" program taken=0 rc=0
  : >"$out"
  # runcheck gives up on each wait within a minute; the whole table takes a few.
  winenv_spawn "runcheck $*" timeout 480 "$WINE" "$build/tests/e2e/refused/runcheck.exe" "$@" \
    >"$out" 2>"$logs/runcheck.err" </dev/null
  program=$WINENV_PID
  ended() { ! kill -0 "$program" 2>/dev/null; }
  more() { log_count "$out" "$taken" || ended; }
  while wait_for 120 more; do
    log_lines "$out" "$taken"
    for line in "${LOG_LINES[@]}"; do
      taken=$((taken + 1))
      case $line in
        "bridge "*) bridge_say "${line#bridge }" ;;
        "ok "*) ok "${line#ok }" ;;
        "FAIL "*) fail "${line#FAIL }" ;;
        "close rows:"*) CLOSE_ROWS=${line#close rows:} ;&
        *) echo "     $line" ;;
      esac
    done
    if ended && ! log_count "$out" "$taken"; then break; fi
  done
  ended || fail "runcheck $* gave no line for two minutes"
  cleanup_wait "$program" || rc=$?
  check_eq "runcheck $*: exit code" "$rc" 0
  [ "$taken" -gt 0 ] || fail "runcheck $* printed nothing: $(tail -5 "$logs/runcheck.err")"
}

runcheck
# The close, a start for each row: first with nothing refused, which lists the rows.
runcheck close none
[ -n "$CLOSE_ROWS" ] || fail "runcheck close none listed no row to refuse"
for row in $CLOSE_ROWS; do runcheck close "$row"; done

bridge_say quit
bridge_stop
checks_end "refused while running test"
