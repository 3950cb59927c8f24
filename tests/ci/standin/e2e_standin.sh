#!/usr/bin/env bash
# A stand-in end-to-end test: it starts a child, as the real ones start their display, bridge and
# program, then waits in a command in the foreground, as they wait on wininspect, until it is
# stopped. Its state goes to STATE as "KEY VALUE" lines: its pid, its child's, "running" once
# waiting, and last "cleaned" once its cleanup has run to the end.
# With "stubborn" it ignores SIGTERM (and so does what it waits in).
#   e2e_standin.sh BUILD_DIR STATE [stubborn]
set -euo pipefail
state=$2
source "$(dirname "$0")/../../../scripts/lib/cleanup.sh"
cleaned() { echo "cleaned" >>"$state"; }
cleanup_add cleaned
cleanup_spawn sleep 1000
echo "script $$" >>"$state"
echo "child $CLEANUP_PID" >>"$state"
# A cleanup that takes a moment, as removing a Wine prefix does, and says what it does on an
# output that may have lost its reader.
cleanup_add sleep 1
cleanup_add echo "stand-in: cleaning up"
echo "running" >>"$state"
[ "${3:-}" != stubborn ] || trap '' TERM
sleep 1000
