#!/usr/bin/env bash
# Builds and runs every test: the native suites (ASan + UBSan, then under valgrind), the benchmarks
# once briefly, a minute of fuzzing, the format and static-analysis checks, the Windows programs and
# their end-to-end tests under Wine, the release checks, and at the end the guide's own commands
# (each "run one suite" command of CONTRIBUTING.md selects tests).
#
# Two kinds of lane share the two cores. The Wine lanes (the end-to-end tests under Debian 12's Wine 8
# and under Debian 13's Wine 10, two side by side in each, each test on a display, prefix and bridge
# of its own) run from the Windows build on: some of their tests time what the user sees. The work lane (native builds and suites, valgrind, benchmarks, fuzzing, lint,
# release builds) times nothing the user sees: it runs on every core at the lowest priority, so it
# takes only what the Wine lane leaves idle and never weighs on the timed tests more than the one
# busy core they are proven under. Logs in build/ci/. When a step fails, whatever still runs beside
# it is stopped whole before the run ends (scripts/lib/lanes.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/lanes.sh

bash scripts/setup.sh
bash scripts/wineroot.sh --check  # the other release's Wine can be had here, or stop now
mkdir -p build/ci
LANE_LOGS=build/ci
start=$SECONDS
lap() { echo "test: $1 at $((SECONDS - start)) s"; }

# The root of the Debian release that holds the Wine this machine lacks, for the other Wine lane:
# made first thing when missing (it waits mostly on the network and the disk), beside the builds.
start_lane wineroot bash scripts/wineroot.sh

# The Windows programs first: the Wine lane is the longer one.
cmake --preset windows >/dev/null
cmake --build --preset windows
lap "Windows build done"

# A lane of its own: a failure of the work lane stops all of it at once, each end-to-end script
# cleaning up after itself.
# Each Wine lane's log opens with the Wine it runs (scripts/wineroot.sh).
start_lane wine bash -c 'bash scripts/wineroot.sh 8 && exec ctest --preset windows -L wine8 -j 2'
# The same tests under Debian 13's Wine 10, a lane of their own: where that Wine is in a root, the
# lane waits for the root being made above.
start_lane wine10 bash -c 'bash scripts/wineroot.sh 10 && exec ctest --preset windows -L wine10 -j 2'

# The work lane, in this shell from here on, at the lowest priority on every core; the Wine lane
# started above keep their normal one.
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
cmake --preset fuzz
cmake --build --preset fuzz
start_lane fuzz ctest --preset fuzz -V  # -V: how many inputs it ran
start_lane release ctest --preset windows -L release

# Lint needs only the compile databases, which configuring writes: it fills the gaps of the builds.
cmake --preset native
start_lane lint bash scripts/lint.sh
cmake --build --preset native
ctest --preset native -j "$(nproc)"
lap "native suites done"
bash scripts/valgrind.sh
lap "valgrind done"
cmake --preset bench
cmake --build --preset bench
ctest --preset bench
finish lint
finish fuzz
finish release
finish wine
finish wineroot
finish wine10

bash scripts/check_guide.sh
lap "all done"
