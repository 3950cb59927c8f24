#!/usr/bin/env bash
# A CI run whose work lane fails half-way leaves nothing of its Wine lane running: within a few
# seconds of the end of failing_run.sh no process of that lane runs (not ctest, not the tests'
# `timeout`, not their scripts, not what those started or wait on in the foreground), and each
# test's script ran its cleanup to the end.
#   lanes_test.sh WORK
set -euo pipefail
work=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/cleanup.sh"
source "$here/../../scripts/lib/bridgectl.sh"  # wait_for
source "$here/standin_lib.sh"
standin_configure "$work"
source "$here/../checks.sh"

rc=0
bash "$here/failing_run.sh" "$work" >"$work/run.out" 2>&1 || rc=$?
if grep -qx halfway "$work/lane" && [ "$rc" -eq 1 ]; then ok "the run failed half-way (exit code $rc)"
else fail "the run did not fail half-way (exit code $rc): $(cat "$work/run.out")"; fi

# The processes of the lane: its session, and the pids its tests noted.
lane=$(sed -n 's/^lane //p' "$work/lane")
standin_noted "$work"
if wait_for 5 lane_left "$lane" "${NOTED[@]}"; then ok "nothing of the lane (session $lane) left within 5 s of the run's end"
else fail "left of the lane (session $lane) 5 s after the run's end: $LEFT"; fi
for state in "$work"/state/*; do
  if tail -n 1 "$state" | grep -qx cleaned; then ok "${state##*/}: its cleanup ran to the end"
  else fail "${state##*/}: its cleanup did not run to the end: $(paste -sd ' ' "$state")"; fi
done

checks_end "lanes test"
