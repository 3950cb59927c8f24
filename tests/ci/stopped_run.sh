#!/usr/bin/env bash
# A CI run to be told to stop, for signal_test.sh: a Wine lane running the stand-in tests three side
# by side, one of which ignores SIGTERM; once they run, a long step of the work lane in the
# foreground, as a build is. The lane's pid (its session) goes to WORK/lane, the step's as
# "step PID", and "halfway" once it runs.
#   stopped_run.sh WORK
set -euo pipefail
work=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/lanes.sh"
source "$here/../../scripts/lib/bridgectl.sh"  # wait_for
source "$here/standin_lib.sh"
standin_lane "$work" 3
# shellcheck disable=SC2016  # expanded by that shell
run_step bash -c 'echo "step $$" >>"$1"; echo halfway >>"$1"; exec sleep 1000' step "$work/lane"
echo "not reached" >>"$work/lane"
