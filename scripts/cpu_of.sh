#!/usr/bin/env bash
# The CPU time a command takes, counting every process it starts, also those that leave its
# process tree (a Wine server lives on after the program that started it, so `time` misses it):
# the command runs in a control group of its own. Needs root and a cpuacct (v1) or cpu (v2) group.
#   scripts/cpu_of.sh CMD [ARGS...]     prints "cpu: W s wall, U s user, S s system, P processes"
#                                       on standard error after CMD's own output; CMD's exit status
set -uo pipefail
[ $# -gt 0 ] || { echo "usage: scripts/cpu_of.sh CMD [ARGS...]" >&2; exit 2; }
source "$(dirname "$0")/lib/cleanup.sh"

if [ -d /sys/fs/cgroup/cpuacct ]; then
  group=$(mktemp -d /sys/fs/cgroup/cpuacct/cpu_of.XXXXXX) || exit 1
  usage() { awk '/^user/{u=$2} /^system/{s=$2} END{print u * 10, s * 10}' "$group/cpuacct.stat"; }
elif [ -f /sys/fs/cgroup/cgroup.controllers ]; then
  group=$(mktemp -d /sys/fs/cgroup/cpu_of.XXXXXX) || exit 1
  usage() { awk '/^user_usec/{u=$2} /^system_usec/{s=$2} END{print int(u / 1000), int(s / 1000)}' "$group/cpu.stat"; }
else
  echo "cpu_of: no cpuacct or cgroup v2 hierarchy here" >&2
  exit 2
fi
# The group goes once it is empty: this shell leaves it for its parent's group first.
# shellcheck disable=SC2317  # run at exit
leave_group() {
  local parent
  parent=$(dirname "$group")
  echo $$ >"$parent/cgroup.procs" 2>/dev/null
  rmdir "$group" 2>/dev/null || true
}
cleanup_add leave_group

echo $$ >"$group/cgroup.procs" || exit 1
# The last process number handed out, before and after: how many processes the system started
# (all of its processes, which on a quiet machine are this command's).
last_pid() { cut -d' ' -f5 /proc/loadavg; }
first=$(last_pid)
start=$(date +%s%N)
rc=0
"$@" || rc=$?
wall=$((($(date +%s%N) - start) / 1000000))
read -r user system < <(usage)
pid_max=$(cat /proc/sys/kernel/pid_max)
processes=$((($(last_pid) - first + pid_max) % pid_max))  # the numbers wrap at pid_max
awk -v w="$wall" -v u="$user" -v s="$system" -v p="$processes" \
  'BEGIN{printf "cpu: %.1f s wall, %.1f s user, %.1f s system, %d processes\n", w/1000, u/1000, s/1000, p}' >&2
exit "$rc"
