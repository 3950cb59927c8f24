#!/usr/bin/env bash
# A run told to stop ends within 15 s, and everything it started with it, however stuck its Wine
# server. Each case starts a run, waits until it is well under way, notes what is its (every
# process of its process group, and every process of its Wine prefix, wherever it went), signals
# it, and then checks that none of those runs 15 s later:
#   - demo.sh sent INT (Ctrl-C) while the program holds the aircraft;
#   - demo.sh sent INT while the program holds and its Wine server is stopped (SIGSTOP);
#   - a Wine test (halfway.sh, waiting as a test waits on a condition) sent TERM while its Wine
#     server is stopped.
# The signal goes to the script alone, as `kill` sends it: whatever else must stop, it stops. The
# demo runs on the build as it is (--built): a build beside the other Wine tests would relink the
# programs they run.
#   stop_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
source "$root/scripts/lib/cleanup.sh"
source "$root/scripts/lib/bridgectl.sh"  # wait_for, log_lines
# A prefix of the caller's is not theirs: the runs' are found by the WINEPREFIX of their processes.
unset WINEPREFIX
work=$(mktemp -d "${TMPDIR:-/tmp}/stop-test.XXXXXX")
cleanup_rm "$work"
source "$here/../../checks.sh"

# A process as "PID START": its number and its start time, so that a number handed on is not it.
declare -A THEIRS=()
proc_fields() {  # proc_fields PID: STATE, PGID, START of a process that exists
  local line fields
  { read -r line <"/proc/$1/stat"; } 2>/dev/null || return 1
  read -r -a fields <<<"${line##*) }"  # past "pid (comm) ", which may hold spaces
  STATE=${fields[0]} PGID=${fields[2]} START=${fields[19]}
}
env_prefix() {  # env_prefix PID: its WINEPREFIX, in PREFIX
  local var
  PREFIX=""
  while IFS= read -r -d '' var; do
    [[ $var == WINEPREFIX=* ]] && PREFIX=${var#WINEPREFIX=}
  done 2>/dev/null <"/proc/$1/environ" || true
  [ -n "$PREFIX" ]
}
# Theirs: the processes of process group GROUP, and those of Wine prefix WINEPREFIX_OF (found in
# the group); SERVER: the prefix's wineserver.
collect() {
  local group=$1 stat pid comm
  PREFIX_OF=""
  SERVER=""
  for stat in /proc/[0-9]*/stat; do
    pid=${stat//[^0-9]/}
    proc_fields "$pid" || continue
    [ "$STATE" != Z ] || continue
    if [ "$PGID" = "$group" ]; then
      THEIRS[$pid]=$START
      [ -n "$PREFIX_OF" ] || { env_prefix "$pid" && PREFIX_OF=$PREFIX; } || true
    fi
  done
  [ -n "$PREFIX_OF" ] || return 1
  for stat in /proc/[0-9]*/stat; do
    pid=${stat//[^0-9]/}
    if ! env_prefix "$pid" || [ "$PREFIX" != "$PREFIX_OF" ]; then continue; fi
    if ! proc_fields "$pid" || [ "$STATE" = Z ]; then continue; fi
    THEIRS[$pid]=$START
    { read -r comm <"/proc/$pid/comm"; } 2>/dev/null || continue
    [[ $comm != wineserver* ]] || SERVER=$pid
  done
}
none_left() {
  local pid
  LEFT=()
  for pid in "${!THEIRS[@]}"; do
    proc_fields "$pid" && [ "$START" = "${THEIRS[$pid]}" ] && [ "$STATE" != Z ] && LEFT+=("$pid")
  done
  [ "${#LEFT[@]}" -eq 0 ]
}
describe() {
  local pid
  for pid; do printf '%s (%s) ' "$pid" "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-80)"; done
}
# out_has FILE PATTERN: a whole line of FILE matches the glob PATTERN. A line, not the text: the
# state file's paths (its prefix, its folder) hold the script's name, "halfway".
out_has() {
  local line
  log_lines "$1"
  for line in "${LOG_LINES[@]}"; do
    # shellcheck disable=SC2053  # a glob on purpose
    [[ $line == $2 ]] && return 0
  done
  return 1
}

# end_group GROUP: a case that failed before its signal leaves nothing either: its process group
# (its own, made by job control, and still ours while its leader is our child) is killed.
end_group() {
  cleanup_is_child "$1" && kill -KILL -- "-$1" 2>/dev/null
  cleanup_wait "$1" 2>/dev/null || true
}

# case NAME SIGNAL STOP_SERVER READY_FILE READY_LINE CMD...  (READY_LINE: a glob for a whole line)
run_case() {
  local name=$1 signal=$2 stop_server=$3 ready_file=$4 ready_line=$5 subject began left rc=0
  shift 5
  echo "== $name"
  THEIRS=()
  # A job of its own (job control on): its own process group, and INT not ignored, as in a
  # terminal.
  set -m
  "$@" >"$work/$name.out" 2>&1 &
  subject=$!
  set +m
  cleanup_pid "$subject"
  if ! wait_for 300 out_has "$ready_file" "$ready_line"; then
    fail "$name: not under way ('$ready_line') within 300 s: $(tail -n 5 "$work/$name.out")"
    end_group "$subject"
    return
  fi
  if ! collect "$subject"; then
    fail "$name: no process of its with a Wine prefix: $(describe "${!THEIRS[@]}")"
    end_group "$subject"
    return
  fi
  if [ "$stop_server" = yes ]; then
    if [ -z "$SERVER" ]; then fail "$name: no Wine server of its prefix found"; end_group "$subject"; return; fi
    kill -STOP "$SERVER"
    echo "   its Wine server (pid $SERVER) stopped"
  fi
  echo "   ${#THEIRS[@]} processes of its, prefix $PREFIX_OF; sending $signal to $subject"
  began=$SECONDS
  kill "-$signal" "$subject"
  left=""
  wait_for 15 none_left || left=$(describe "${LEFT[@]}")
  # What is left is ended here, so that a failing case leaves the machine as it found it.
  none_left || kill -KILL "${LEFT[@]}" 2>/dev/null || true
  cleanup_signal KILL "$subject" || true
  cleanup_wait "$subject" || rc=$?
  if [ -z "$left" ]; then ok "$name: nothing of its runs $((SECONDS - began)) s after $signal"
  else fail "$name: still running 15 s after $signal (exit $rc): $left"; fi
  grep -a -m1 '^winenv: wine' "$work/$name.out" || true  # which Wine ran it
}

run_case demo-int INT no "$work/demo-int.out" "*HOLD FIRED*" \
  bash "$root/scripts/demo.sh" --built --csv "$work/demo-int.csv"
run_case demo-int-server-stopped INT yes "$work/demo-int-server-stopped.out" "*HOLD FIRED*" \
  bash "$root/scripts/demo.sh" --built --csv "$work/demo-stopped.csv"
: >"$work/halfway.state"
run_case test-term-server-stopped TERM yes "$work/halfway.state" halfway \
  bash "$here/halfway.sh" "$build" "$work/halfway.state" wait -

checks_end "stop test"
