# shellcheck shell=bash
# What the tests of a CI run's lanes share: the stand-in project (standin/, tests that note their
# pids and state and run a cleanup of their own), a Wine lane running it as scripts/test.sh starts
# one, and what is left of a lane once it should have stopped. Sourced after scripts/lib/cleanup.sh
# (or lanes.sh) and scripts/lib/bridgectl.sh (wait_for, log_lines).
#   standin_configure WORK [CMAKE_ARGS...]  a fresh WORK, the stand-in project configured in
#                                           WORK/build, its tests' states going to WORK/state
#   standin_lane WORK N                     a Wine lane (scripts/lib/lanes.sh) running the stand-in
#                                           tests N side by side, its pid (its session) written to
#                                           WORK/lane; returns once all N run, exits 2 if they don't
#   standin_noted WORK                      the pids the stand-in tests noted, in NOTED
#   lane_left SESSION [PID...]              true when nothing runs of session SESSION nor of the
#                                           PIDs; what does is in LEFT_PIDS, and with command
#                                           lines in LEFT

standin_configure() {
  local work=$1
  shift
  rm -rf "$work"
  mkdir -p "$work/state"
  # Ninja, not the default generator: a fresh Debian 13 has no make.
  cmake -G Ninja -S "$(dirname "${BASH_SOURCE[0]}")/standin" -B "$work/build" \
    -DSTANDIN_STATE="$work/state" "$@" >/dev/null
}

# How many stand-in tests have said they run (a test's state file gets a line "running").
standin_running() {  # standin_running WORK N: true once N have
  local state line count=0
  for state in "$1"/state/*; do
    log_lines "$state"
    for line in "${LOG_LINES[@]}"; do [ "$line" != running ] || count=$((count + 1)); done
  done
  [ "$count" -eq "$2" ]
}

standin_lane() {
  local work=$1 n=$2
  # shellcheck disable=SC2034  # read by lanes.sh
  LANE_LOGS=$work
  start_lane wine ctest --test-dir "$work/build" -j "$n"
  echo "lane ${LANE_PIDS[wine]}" >"$work/lane"
  wait_for 120 standin_running "$work" "$n" || { echo "the stand-in tests did not start"; exit 2; }
}

standin_noted() {
  # shellcheck disable=SC2034  # read by the caller
  mapfile -t NOTED < <(sed -n 's/^\(script\|child\) //p' "$1"/state/*)
}

# A process that has ended and waits to be reaped (state Z) runs nothing.
lane_left() {
  local session=$1 stat line state sid pid left=()
  shift
  for stat in /proc/[0-9]*/stat; do
    { read -r line <"$stat"; } 2>/dev/null || continue
    read -r state _ _ sid _ <<<"${line##*) }"
    [ "$sid" = "$session" ] && [ "$state" != Z ] && left+=("${stat//[^0-9]/}")
  done
  for pid; do
    { read -r line <"/proc/$pid/stat"; } 2>/dev/null || continue
    read -r state _ <<<"${line##*) }"
    [ "$state" != Z ] && left+=("$pid")
  done
  # shellcheck disable=SC2034  # read by the caller
  LEFT_PIDS=("${left[@]}")
  LEFT=$(for pid in "${left[@]}"; do echo "$pid $(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline")"; done | sort -u)
  [ -z "$LEFT" ]
}
