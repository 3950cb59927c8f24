#!/usr/bin/env bash
# A CI run told to stop (SIGTERM to scripts/test.sh, or Ctrl-C) ends within 15 s, and all it
# started with it: stopped_run.sh is sent SIGTERM while a long step runs in its foreground and its
# Wine lane runs three stand-in tests, one of which ignores SIGTERM. Within 15 s the run has ended,
# and nothing of its lane (its session, and the pids its tests noted) or of its step runs; the
# tests that heeded the signal ran their cleanup to the end.
#   signal_test.sh WORK
set -euo pipefail
work=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/cleanup.sh"
source "$here/../../scripts/lib/bridgectl.sh"  # wait_for, log_lines
source "$here/standin_lib.sh"
standin_configure "$work" -DSTANDIN_STUBBORN=ON
source "$here/../checks.sh"

: >"$work/lane"
cleanup_spawn bash "$here/stopped_run.sh" "$work" >"$work/run.out" 2>&1
run=$CLEANUP_PID
halfway() { log_lines "$work/lane"; [[ " ${LOG_LINES[*]} " == *" halfway "* ]]; }
if ! wait_for 150 halfway; then
  fail "the run did not get half-way: $(cat "$work/run.out")"
  checks_end "signal test"
fi
log_lines "$work/lane"
lane=${LOG_LINES[0]#lane }
step=${LOG_LINES[1]#step }
standin_noted "$work"
# What of the run is left: the run, its step, its lane's session, the pids its tests noted.
run_left() { lane_left "$lane" "$run" "$step" "${NOTED[@]}"; }
began=$SECONDS
cleanup_signal TERM "$run"
if wait_for 15 run_left; then ok "nothing of the run left $((SECONDS - began)) s after SIGTERM"
else
  fail "left of the run 15 s after SIGTERM: $LEFT"
  kill -KILL "${LEFT_PIDS[@]}" 2>/dev/null || true  # all of them the run's
fi
rc=0
cleanup_wait "$run" || rc=$?
check_eq "the run's exit code" "$rc" 143
for name in a b; do
  if tail -n 1 "$work/state/$name" | grep -qx cleaned; then ok "$name: its cleanup ran to the end"
  else fail "$name: its cleanup did not run to the end: $(paste -sd ' ' "$work/state/$name")"; fi
done
grep -q "not reached" "$work/lane" && fail "the run went on past its step"

checks_end "signal test"
