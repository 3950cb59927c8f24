#!/usr/bin/env bash
# A CI run whose work lane fails half-way, for lanes_test.sh: a Wine lane running the stand-in tests
# two side by side; once both run, a step of the work lane fails. The lane's pid (its session) goes
# to WORK/lane, and "halfway" once the failing step is reached.
#   failing_run.sh WORK
set -euo pipefail
work=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/lanes.sh"
source "$here/../../scripts/lib/bridgectl.sh"  # wait_for
source "$here/standin_lib.sh"
standin_lane "$work" 2
echo "halfway" >>"$work/lane"
false
