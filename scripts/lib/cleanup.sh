# shellcheck shell=bash
# The one exit handler of a script: what it started and made goes when it ends, however it ends
# (done, failed under set -e, Ctrl-C, killed by ctest's time-out), and nothing else is touched.
#
#   source scripts/lib/cleanup.sh
#   cleanup_add CMD [ARGS...]      run CMD ARGS at exit; the last added runs first
#   cleanup_spawn CMD [ARGS...]    CMD in the background, listed; its pid in CLEANUP_PID
#   cleanup_pid PID                a child this shell started: stopped at exit unless waited for
#   cleanup_wait PID               wait for PID, take it off the list; returns its exit status
#   cleanup_forget PID             take PID off the list (after a `wait` of its own)
#   cleanup_stop PID...            stop these children now (also as a handler: cleanup_add
#                                  cleanup_stop PID, for one that must outlive the others)
#   cleanup_signal SIGNAL PID      send SIGNAL to PID if it is still a child of ours that runs;
#                                  fails if not. Scripts signal what they started only this way.
#   cleanup_rm PATH...             files or folders removed at exit (dir=$(mktemp -d); cleanup_rm "$dir")
#   clock_cs                       hundredths of a second since the machine started, in CLOCK_CS:
#                                  the clock of every deadline
#   cleanup_own_fd FD...           descriptors (of fifos, say) the script keeps for itself: closed
#                                  in the children cleanup_spawn starts; cleanup_drop_fd FD after
#                                  closing one
#   cleanup_timed_read ARGS...     `read ARGS` for a read with a time-out (-t): the only way scripts
#                                  make one (lint.sh), see below
#
# At exit the pids still listed are sent SIGTERM (SIGKILL after 3 s), but only those that are
# still this shell's children: a pid the system has handed to someone else since is never
# signalled. Then the handlers run, last added first; further HUP, INT, TERM and PIPE signals are
# ignored meanwhile, so the cleanup is never cut short, and so every wait in it and in its
# handlers has a limit: told to stop, a script has ended within 15 s. Scripts never set an EXIT
# trap of their own.
# A signal that arrives while `read -t` waits never ends the script from inside that read. bash
# (5.2.15 and 5.2.37 alike) leaves the read's timer armed when a trap exits there, and the next
# command substitution of the cleanup (it runs many) jumps back into the read's abandoned stack
# frame: the shell dies of a segmentation fault and nothing is cleaned up. So a signal during a
# timed read is noted, and acted on as soon as the read has returned (at its time-out at the latest).
# CLEANUP_TRACE=FILE appends "spawn PID", "reaped PID" and "signal PID" lines to FILE.

if [ -z "${CLEANUP_LOADED:-}" ]; then
  CLEANUP_LOADED=1
  CLEANUP_HANDLERS=()
  CLEANUP_PIDS=()
  CLEANUP_FDS=()

  # The time since the machine started, which nothing sets: the wall clock, and bash's SECONDS
  # with it, moves when the date is set, and a step forward ends a wait at once. Read without
  # starting a process.
  clock_cs() {
    local up
    read -r up _ </proc/uptime
    CLOCK_CS=$((10#${up/./}))
  }

  cleanup_trace() { [ -z "${CLEANUP_TRACE:-}" ] || echo "$*" >>"$CLEANUP_TRACE"; }

  cleanup_add() {
    local cmd
    printf -v cmd '%q ' "$@"
    CLEANUP_HANDLERS+=("$cmd")
  }

  # True while PID is a child of this shell that has not ended (its parent in /proc is us).
  cleanup_is_child() {
    local stat state ppid
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }  # past "pid (comm) ", which may hold spaces
    read -r state ppid _ <<<"$stat"
    [ "$ppid" = "$$" ] && [ "$state" != Z ]
  }

  cleanup_pid() {
    # Children that have ended meanwhile leave the list, so a long loop of starts keeps it short.
    local pid kept=()
    for pid in "${CLEANUP_PIDS[@]}"; do
      cleanup_is_child "$pid" && kept+=("$pid")
    done
    CLEANUP_PIDS=("${kept[@]}" "$1")
    cleanup_trace "spawn $1"
  }

  cleanup_own_fd() { CLEANUP_FDS+=("$@"); }
  # cleanup_unlist ARRAY VALUE: VALUE taken out of the array named ARRAY.
  cleanup_unlist() {
    local -n list=$1
    local item kept=()
    for item in "${list[@]}"; do
      [ "$item" = "$2" ] || kept+=("$item")
    done
    list=("${kept[@]}")
  }
  cleanup_drop_fd() { cleanup_unlist CLEANUP_FDS "$1"; }

  # The child's standard input is the caller's (a background job would otherwise read /dev/null,
  # and a caller may hand it a pipe to take commands from). A shell function runs in the subshell;
  # a program replaces it, so the listed pid is the program's.
  cleanup_spawn() {
    (
      local fd
      for fd in "${CLEANUP_FDS[@]}"; do
        eval "exec $fd>&-"
      done
      if declare -F "$1" >/dev/null; then
        "$@"
        exit
      fi
      exec "$@"
    ) <&0 &
    CLEANUP_PID=$!
    cleanup_pid "$CLEANUP_PID"
  }

  cleanup_forget() {
    cleanup_unlist CLEANUP_PIDS "$1"
    cleanup_trace "reaped $1"
  }

  cleanup_wait() {
    local rc=0
    wait "$1" || rc=$?
    cleanup_forget "$1"
    return "$rc"
  }

  cleanup_rm() { cleanup_add rm -rf -- "$@"; }

  CLEANUP_IN_READ=""
  CLEANUP_SIGNALLED=""
  cleanup_on_signal() {
    if [ -n "$CLEANUP_IN_READ" ]; then CLEANUP_SIGNALLED=$1; else exit "$1"; fi
  }
  cleanup_timed_read() {
    local rc=0
    CLEANUP_IN_READ=1
    # shellcheck disable=SC2162  # the caller's options, -r among them
    read "$@" || rc=$?
    CLEANUP_IN_READ=""
    [ -z "$CLEANUP_SIGNALLED" ] || exit "$CLEANUP_SIGNALLED"
    return "$rc"
  }

  cleanup_signal() {
    cleanup_is_child "$2" || return 1
    cleanup_trace "signal $2"
    kill "-$1" "$2" 2>/dev/null
  }

  # Stops the listed children that still run: SIGTERM, SIGKILL to those left after 3 s; waited for.
  cleanup_stop() {
    local pid live=() deadline
    for pid in "$@"; do
      cleanup_signal TERM "$pid" && live+=("$pid")
    done
    clock_cs
    deadline=$((CLOCK_CS + 300))
    for pid in "${live[@]}"; do
      while cleanup_is_child "$pid" && clock_cs && [ "$CLOCK_CS" -lt "$deadline" ]; do sleep 0.05; done
      cleanup_signal KILL "$pid" || true
      wait "$pid" 2>/dev/null
      cleanup_forget "$pid"
    done
  }

  cleanup_run() {
    local rc=$? i
    # A second signal (the caller's, after `timeout` passed one on; a second Ctrl-C) would end the
    # shell half-way through the cleanup, and so would a line written to a reader that has gone (a
    # ctest stopped with its tests). Ignored, the commands the cleanup runs ignore them too.
    trap '' HUP INT TERM PIPE
    trap - EXIT
    # The signal that ended a timed read is acted on now: the handlers' own pauses go on.
    CLEANUP_SIGNALLED=""
    set +e
    [ "${#CLEANUP_PIDS[@]}" -eq 0 ] || cleanup_stop "${CLEANUP_PIDS[@]}"
    CLEANUP_PIDS=()
    for ((i = ${#CLEANUP_HANDLERS[@]} - 1; i >= 0; i--)); do
      eval "${CLEANUP_HANDLERS[i]}"
    done
    CLEANUP_HANDLERS=()
    exit "$rc"
  }

  trap cleanup_run EXIT
  # A signal ends the script through the EXIT handler, with the usual status.
  trap 'cleanup_on_signal 129' HUP
  trap 'cleanup_on_signal 130' INT
  trap 'cleanup_on_signal 143' TERM
  trap 'cleanup_on_signal 141' PIPE
fi
