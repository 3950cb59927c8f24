#!/usr/bin/env bash
# A CI run whose work lane fails half-way, for lanes_test.sh: a Wine lane started as scripts/test.sh
# starts it (scripts/lib/lanes.sh), here ctest on the stand-in tests, two side by side; once both
# run, a step of the work lane fails. The lane's pid (its session) goes to WORK/lane, and
# "halfway" once the failing step is reached.
#   failing_run.sh WORK
set -euo pipefail
work=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/lanes.sh"
source "$here/../../scripts/lib/bridgectl.sh"  # wait_for
LANE_LOGS=$work
start_lane wine ctest --test-dir "$work/build" -j 2
echo "lane ${LANE_PIDS[wine]}" >"$work/lane"
both_running() { [ "$(cat "$work"/state/* 2>/dev/null | grep -c '^running$')" -eq 2 ]; }
wait_for 120 both_running || { echo "the stand-in tests did not start"; exit 2; }
echo "halfway" >>"$work/lane"
false
