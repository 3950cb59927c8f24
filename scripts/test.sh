#!/usr/bin/env bash
# Builds and runs every test: the native suites (ASan + UBSan, then under valgrind), the benchmarks
# once briefly, a minute of fuzzing, the format and static-analysis checks, the Windows programs and
# their end-to-end tests under Wine, the release checks, and at the end the guide's own commands
# (each "run one suite" command of CONTRIBUTING.md selects tests).
#
# Two lanes share the two cores. The Wine lane (the end-to-end tests, two side by side, each on a
# display, prefix and bridge of its own) runs from the Windows build on: some of its tests time what
# the user sees. The work lane (native builds and suites, valgrind, benchmarks, fuzzing, lint,
# release builds) times nothing the user sees: it runs on every core at the lowest priority, so it
# takes only what the Wine lane leaves idle and never weighs on the timed tests more than the one
# busy core they are proven under. Logs in build/ci/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/cleanup.sh

bash scripts/setup.sh
mkdir -p build/ci
start=$SECONDS
lap() { echo "test: $1 at $((SECONDS - start)) s"; }
stop_group() { cleanup_is_child "$1" && kill -TERM -- "-$1" 2>/dev/null; return 0; }

# Debian 13's root with Wine 10, for the second Wine lane: made first thing when missing (it waits
# mostly on the network and the disk), beside the builds.
setsid bash scripts/wineroot.sh >build/ci/wineroot.log 2>&1 &
BG_wineroot=$!
cleanup_add stop_group "$BG_wineroot"

# The Windows programs first: the Wine lane is the longer one.
cmake --preset windows >/dev/null
cmake --build --preset windows
lap "Windows build done"

# A process group of its own, so that a failure of the work lane stops the whole Wine lane (each
# end-to-end script then cleans up after itself). Stopped as a group, not listed as one pid.
setsid ctest --preset windows -L wine8 -j 2 >build/ci/wine.log 2>&1 &
wine_lane=$!
cleanup_add stop_group "$wine_lane"
# The same tests under Debian 13's Wine 10, a lane of their own: its first test (wine10_root) waits
# for the root being made above.
setsid ctest --preset windows -L wine10 -j 2 >build/ci/wine10.log 2>&1 &
wine10_lane=$!
cleanup_add stop_group "$wine10_lane"

# The work lane, in this shell from here on, at the lowest priority on every core; the Wine lane
# started above keeps its normal one.
renice -n 19 -p $$ >/dev/null

# Steps that need nothing of the ones before them run in the background, each in a process group
# of its own (stopped as a group if the run fails), their output in build/ci/NAME.log: they fill the
# moments the steps in the foreground leave a core idle.
background() {  # background NAME CMD...: start CMD; its pid in BG_<NAME>
  local name=$1
  shift
  setsid "$@" >"build/ci/$name.log" 2>&1 &
  printf -v "BG_$name" '%s' "$!"
  cleanup_add stop_group "$!"
}
finish() {  # finish NAME: wait for it, show its output, fail the run if it failed
  local pid_var="BG_$1" status=0
  wait "${!pid_var}" || status=$?
  cat "build/ci/$1.log"
  [ "$status" -eq 0 ] || { echo "test: $1 failed"; exit "$status"; }
  lap "$1 done"
}

# The fuzzing minute is a fixed stretch of time, not of work: it goes first, so that it overlaps
# the builds instead of adding a minute at the end. The release checks need only the Windows build.
cmake --preset fuzz
cmake --build --preset fuzz
background fuzz ctest --preset fuzz
background release ctest --preset windows -L release

# Lint needs only the compile databases, which configuring writes: it fills the gaps of the builds.
cmake --preset native
background lint bash scripts/lint.sh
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

wine_status=0
wait "$wine_lane" || wine_status=$?
cat build/ci/wine.log
lap "Wine lane done"
[ "$wine_status" -eq 0 ] || { echo "test: the end-to-end tests failed"; exit "$wine_status"; }
finish wineroot
wine_status=0
wait "$wine10_lane" || wine_status=$?
cat build/ci/wine10.log
lap "Wine 10 lane done"
[ "$wine_status" -eq 0 ] || { echo "test: the end-to-end tests under Wine 10 failed"; exit "$wine_status"; }

bash scripts/check_guide.sh
lap "all done"
