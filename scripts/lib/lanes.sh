# shellcheck shell=bash
# Lanes: commands that run beside a script's own steps (scripts/test.sh), each in a session of its
# own, their output in $LANE_LOGS/NAME.log.
#
#   source scripts/lib/lanes.sh        (sources cleanup.sh)
#   start_lane NAME CMD...             CMD in a session of its own; its pid in LANE_PIDS[NAME]
#   wait_lane NAME                     wait for it; returns its exit status
#   run_step CMD...                    CMD as a step of the script's own, its output the script's,
#                                      but in a session of its own like a lane; its exit status
#
# A step run in the foreground would keep a signal to the script from acting until it has ended
# (the shell runs its handler only then): a build or valgrind takes minutes. A step run by
# run_step is waited for by `wait`, which a signal interrupts, and stopped like a lane.
#
# A lane not yet waited for when the script ends (a step failed, or a signal) is stopped whole: every
# process group in its session gets SIGTERM, not only the lane's first process. ctest dies of the
# signal without passing it on, and each end-to-end test runs under `timeout`, which makes a
# process group of its own: signalled like this, each test's script stops what it started and
# removes what it made, as at its own time-out (Wine's server and services, which leave the
# session, go with the script's prefix). The script then waits until nothing of its lanes runs
# (SIGKILL to what is left after 10 s, the time a test's cleanup has), so that when it has ended,
# they have too: within 15 s of the signal.

# shellcheck source=cleanup.sh
source "$(dirname "${BASH_SOURCE[0]}")/cleanup.sh"

declare -A LANE_PIDS=()
LANES_HANDLED=""

start_lane() {
  local name=$1
  shift
  lanes_handler
  # Started in the background by a shell without job control, setsid is no group leader: it makes
  # the session without forking, so the pid is the session's.
  setsid "$@" >"${LANE_LOGS:?}/$name.log" 2>&1 &
  LANE_PIDS[$name]=$!
}

lanes_handler() {
  [ -z "$LANES_HANDLED" ] || return 0
  cleanup_add stop_lanes
  LANES_HANDLED=1
}

run_step() {
  lanes_handler
  # Its standard input is the script's (a background job would read /dev/null).
  setsid "$@" <&0 &
  LANE_PIDS[step]=$!
  wait_lane step
}

wait_lane() {
  local rc=0
  wait "${LANE_PIDS[$1]}" || rc=$?
  unset "LANE_PIDS[$1]"
  return "$rc"
}

# The process groups of the processes in the sessions SID..., in the keys of LANE_GROUPS. The
# scan starts no process: the script runs it at the lowest priority, on a loaded machine.
declare -A LANE_GROUPS=()
lane_groups() {
  local stat line sids=" $* "
  LANE_GROUPS=()
  for stat in /proc/[0-9]*/stat; do
    { read -r line <"$stat"; } 2>/dev/null || continue
    # Past "pid (comm) ", which may hold spaces: state, parent, group, session. A process that has
    # ended (state Z) runs nothing and waits only for its parent, which may be init, to reap it.
    [[ ${line##*) } =~ ^([^\ ]+)\ [0-9]+\ ([0-9]+)\ ([0-9]+) ]] || continue
    [ "${BASH_REMATCH[1]}" != Z ] && [[ $sids == *" ${BASH_REMATCH[3]} "* ]] &&
      LANE_GROUPS[${BASH_REMATCH[2]}]=1
  done
  return 0
}

# Handler: the lanes still running stopped whole, and waited for. Only a lane whose first process
# is still our child is signalled: its session then still exists, and while a session or a group
# has a member, the system hands out neither its number nor the number of any of its groups.
# ctest may start one more test before the signal ends it: groups that appear later are signalled
# as they are found.
stop_lanes() {
  local name pid sids=() group signalled=" " signal=TERM began deadline
  clock_cs
  began=$CLOCK_CS
  deadline=$((began + 1000))
  for name in "${!LANE_PIDS[@]}"; do
    pid=${LANE_PIDS[$name]}
    if cleanup_is_child "$pid"; then
      echo "lanes: stopping $name" >&2
      sids+=("$pid")
    fi
  done
  while [ "${#sids[@]}" -gt 0 ]; do
    lane_groups "${sids[@]}"
    [ "${#LANE_GROUPS[@]}" -gt 0 ] || break
    clock_cs
    if [ "$CLOCK_CS" -ge "$deadline" ]; then
      [ "$signal" = KILL ] && break
      echo "lanes: still running after 10 s, killed: ${!LANE_GROUPS[*]}" >&2
      signal=KILL
      signalled=" "
      deadline=$((CLOCK_CS + 300))
    fi
    for group in "${!LANE_GROUPS[@]}"; do
      [[ $signalled == *" $group "* ]] && continue
      kill "-$signal" -- "-$group" 2>/dev/null || true
      signalled+="$group "
    done
    sleep 0.1
  done
  for name in "${!LANE_PIDS[@]}"; do
    wait "${LANE_PIDS[$name]}" 2>/dev/null || true
  done
  [ "${#sids[@]}" -gt 0 ] || return 0
  if [ "${#LANE_GROUPS[@]}" -eq 0 ]; then
    clock_cs
    echo "lanes: nothing of them runs, $(((CLOCK_CS - began) / 100)) s later" >&2
  else
    echo "lanes: still there after SIGKILL: the process groups ${!LANE_GROUPS[*]}" >&2
  fi
}
