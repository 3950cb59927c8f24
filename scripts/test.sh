#!/usr/bin/env bash
# Builds and runs every test: the native suites (ASan + UBSan, then under valgrind), the benchmarks
# once briefly, a minute of fuzzing, the format and static-analysis checks, the Windows programs and
# their end-to-end tests under Wine, the release checks, and at the end the guide's own commands
# (each "run one suite" command of CONTRIBUTING.md selects tests).
#
# Two kinds of lane share the two cores. The Wine lane (the end-to-end tests under Debian 12's Wine 8
# and under Debian 13's Wine 10, one the machine's own and the other from a root, up to four side by
# side, each test on a display, prefix and bridge of its own) runs from the Windows build on: some
# of its tests time what the user sees, and those run beside at most one other Wine test (ctest's
# resource slots, tests/e2e/add_e2e_test.cmake). The work lane (native builds and suites, valgrind,
# benchmarks, fuzzing, lint, release builds) times nothing the user sees: it runs on every core at
# the lowest priority, so it takes only what the Wine lane leaves idle. Logs in build/ci/. When a
# step fails, whatever still runs beside it is stopped whole before the run ends
# (scripts/lib/lanes.sh). Every step runs by run_step, so that Ctrl-C or SIGTERM ends the run, and
# all it started, within 15 s.
#
# One ctest at a time per test tree: every test that starts Wine (label wine, wine8 or wine10, the
# release checks' version test included) in one ctest on build/windows, which holds their load; the
# other release checks on a tree of their own (build/windows/release-checks). So after a run,
# `ctest --preset windows --rerun-failed` runs again the Wine tests that failed, and nothing when
# none did.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/lanes.sh

bash scripts/setup.sh  # in the foreground: it may ask for a password (sudo)
bash scripts/wineroot.sh --check  # the other release's Wine can be had here, or stop now
mkdir -p build/ci
LANE_LOGS=build/ci
start=$SECONDS
lap() { echo "test: $1 at $((SECONDS - start)) s"; }

# The root of the Debian release that holds the Wine this machine lacks, for the other Wine lane:
# made first thing when missing (it waits mostly on the network and the disk), beside the builds.
start_lane wineroot bash scripts/wineroot.sh

# The Windows programs first: the Wine lane is the longer one.
run_step cmake --preset windows >/dev/null
run_step cmake --build --preset windows
lap "Windows build done"

# A lane of its own: a failure of the work lane stops all of it at once, each end-to-end script
# cleaning up after itself. Both Wines in one ctest: each Wine's tests wait for their first one
# (wine8_root, wine10_root), which waits for the root being made above where that Wine is in one
# (the wineroot lane's log names both Wines). The list of failed tests starts afresh: ctest
# rewrites it only when a test fails.
windows_tmp=build/windows/Testing/Temporary
rm -f "$windows_tmp/LastTestsFailed.log"
start_lane wine ctest --preset windows -L '^wine(8|10)?$' -j 4

# The work lane, in this shell from here on, at the lowest priority on every core; the Wine lane
# started above keeps its normal one.
renice -n 19 -p $$ >/dev/null

# Steps that need nothing of the ones before them run beside them, each a lane of its own, their
# output in build/ci/NAME.log: they fill the moments the steps in the foreground leave a core idle.
finish() {  # finish NAME: wait for the lane, show its output, fail the run if it failed
  local status=0
  wait_lane "$1" || status=$?
  cat "build/ci/$1.log"
  [ "$status" -eq 0 ] || { echo "test: $1 failed"; exit "$status"; }
  lap "$1 done"
}

# The fuzzing minute is a stretch of time (with a floor of work): it goes first, so that it overlaps
# the builds instead of adding a minute at the end. The release checks need only the Windows build.
run_step cmake --preset fuzz
run_step cmake --build --preset fuzz
start_lane fuzz ctest --preset fuzz -V  # -V: how many inputs it ran
start_lane release ctest --test-dir build/windows/release-checks -L release -LE '^wine$'

# Lint needs only the compile databases, which configuring writes: it fills the gaps of the builds.
run_step cmake --preset native
start_lane lint bash scripts/lint.sh
run_step cmake --build --preset native
run_step ctest --preset native -j "$(nproc)"
lap "native suites done"
run_step bash scripts/valgrind.sh
lap "valgrind done"
run_step cmake --preset bench
run_step cmake --build --preset bench
run_step ctest --preset bench
finish lint
finish fuzz
finish release
finish wine
finish wineroot
# Nothing failed: a list that names no test, so that --rerun-failed runs none (without a list it
# runs them all).
[ -f "$windows_tmp/LastTestsFailed.log" ] || echo "0:none" >"$windows_tmp/LastTestsFailed.log"

run_step bash scripts/check_guide.sh
lap "all done"
