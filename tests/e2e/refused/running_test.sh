#!/usr/bin/env bash
# Refused while the program runs, on its real Win32 back end under Wine: runcheck refuses each
# system call of the window layer that the running program makes, one at a time, across a change
# of resolution and a lost link (the bridge answering 0 for a while), and checks, against its
# table of rows: what the refusal shows while the link is lost, no message box, the true status
# once the link is back, and no handle left behind. This script gives the bridge what runcheck asks
# for ("bridge <command>" lines) and takes its "ok"/"FAIL" lines as checks.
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

# runcheck gives up on each wait within a minute; the whole table takes a few.
winenv_spawn runcheck timeout 480 "$WINE" "$build/tests/e2e/refused/runcheck.exe" \
  >"$out" 2>"$logs/runcheck.err" </dev/null
program=$WINENV_PID
taken=0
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
      *) echo "     $line" ;;
    esac
  done
  if ended && ! log_count "$out" "$taken"; then break; fi
done
ended || fail "runcheck gave no line for two minutes"
rc=0
cleanup_wait "$program" || rc=$?
check_eq "runcheck's exit code" "$rc" 0
[ "$taken" -gt 0 ] || fail "runcheck printed nothing: $(tail -5 "$logs/runcheck.err")"

bridge_say quit
bridge_stop
checks_end "refused while running test"
