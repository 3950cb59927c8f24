# shellcheck shell=bash
# Sourced after winenv.sh: start, drive and read the stand-in bridge and parkanchor.exe.
#
#   bridge_start LOG [simbridge options...]  start simbridge.exe, commands go to it by bridge_say
#   bridge_say COMMAND...                      one command line on the bridge's standard input
#   bridge_stop                                kill it, as a crashing simulator would go, and wait
#                                              for it
#   bridge_ask [KEY]                           KEY (dist, writes, exchanges...) as of now, asked
#                                              for, in BRIDGE_ANSWER; without KEY the whole status
#                                              line. For the waits: it starts no process
#   bridge_status [KEY]                        the same, printed (for one-off readings)
#   bridge_field KEY                           KEY (dist, writes) from its latest trace line
#   bridge_spread N                            "spread last": max - min of N successive trace dists
#   wait_for SECONDS CONDITION...              poll a shell condition every 0.2 s
#   nap SECONDS                                sleep, without starting a process
#   log_lines FILE [SKIP]                      FILE's whole lines after the first SKIP, in LOG_LINES
#   log_has FILE ERE [SKIP]                    a whole line after the first SKIP matches ERE: the
#                                              first such in LOG_MATCH, its number in LOG_MATCH_AT
#   log_count FILE [SKIP]                      how many whole lines follow the first SKIP, in
#                                              LOG_COUNT (true when there are any)
#   word_of LINE KEY                           KEY's value in a line of key=value words, in WORD
#   word_value LINE KEY                        the same, printed
#   milli DECIMAL                              a decimal such as a dist (0.125) in thousandths, in
#                                              MILLI, so that waits compare metres in shell
#                                              arithmetic
#
# Expects $build (the Windows build folder) and cleanup.sh (clock_cs). Sets BRIDGE_PID.

BRIDGE_PID=""
BRIDGE_LOG=""
BRIDGE_FIFO=""
BRIDGE_DIR=""

# The polls below run several times a second for minutes, beside tests that time what the user
# sees, and every process a poll starts costs milliseconds of CPU: the waits, and the readings of
# the logs they poll, start none.

# A pause without starting a process: a read with a time-out on a pipe nobody writes to, held by
# this shell (its name is gone at once). Made here, once, so that no poll ever makes it.
NAP_FD=""
nap_open() {
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/nap.XXXXXX") || return 1
  mkfifo "$dir/pipe" && exec {NAP_FD}<>"$dir/pipe"
  rm -rf "$dir"
  ! declare -F cleanup_own_fd >/dev/null || cleanup_own_fd "$NAP_FD"
}
nap_open
nap() { cleanup_timed_read -r -t "$1" -u "$NAP_FD" _ || true; }

# wait_for SECONDS CONDITION...: true once CONDITION holds, false when the deadline passes first.
# WAIT_STEP (default 0.2 s) is the pause between two polls.
wait_for() {
  local seconds=$1 deadline
  shift
  clock_cs
  deadline=$((CLOCK_CS + seconds * 100))
  until "$@"; do
    clock_cs
    [ "$CLOCK_CS" -ge "$deadline" ] && return 1
    nap "${WAIT_STEP:-0.2}"
  done
}

# The whole lines of FILE from line SKIP + 1 on (a line still being written is left out), without
# their line ends, in LOG_LINES.
log_lines() {  # log_lines FILE [SKIP]
  local n
  LOG_LINES=()
  [ -f "$1" ] || return 0
  mapfile -s "${2:-0}" LOG_LINES <"$1"
  n=${#LOG_LINES[@]}
  if [ "$n" -gt 0 ] && [[ ${LOG_LINES[n - 1]} != *$'\n' ]]; then unset 'LOG_LINES[n - 1]'; fi
  LOG_LINES=("${LOG_LINES[@]%$'\n'}")
  LOG_LINES=("${LOG_LINES[@]%$'\r'}")
}

# Whether a whole line of FILE after the first SKIP matches ERE; the first that does in LOG_MATCH,
# its line number in LOG_MATCH_AT.
log_has() {  # log_has FILE ERE [SKIP]
  local i skip=${3:-0}
  log_lines "$1" "$skip"
  for ((i = 0; i < ${#LOG_LINES[@]}; i++)); do
    if [[ ${LOG_LINES[i]} =~ $2 ]]; then
      # shellcheck disable=SC2034  # read by the scripts that source this
      LOG_MATCH=${LOG_LINES[i]}
      # shellcheck disable=SC2034
      LOG_MATCH_AT=$((skip + i + 1))
      return 0
    fi
  done
  return 1
}

# How many whole lines FILE has after the first SKIP, in LOG_COUNT; true when there are any.
log_count() {  # log_count FILE [SKIP]
  log_lines "$1" "${2:-0}"
  LOG_COUNT=${#LOG_LINES[@]}
  [ "$LOG_COUNT" -gt 0 ]
}

# The value of KEY in a line of "key=value" words (the last one, if it is there twice), in WORD.
word_of() {  # word_of LINE KEY: fails when the line has no KEY
  WORD=""
  [[ $1 =~ .*[[:space:]]$2=([^[:space:]]*) ]] || return 1
  WORD=${BASH_REMATCH[1]}
}
word_value() {  # word_value LINE KEY: prints it; fails when the line has no KEY
  word_of "$1" "$2" || return 1
  printf '%s\n' "$WORD"
}

# A decimal with at most three places (a dist: "0.125", "12.5", "-0.020") in thousandths, in MILLI;
# fails on anything else.
milli() {  # milli DECIMAL
  [[ $1 =~ ^(-?)([0-9]*)(\.([0-9]{0,3}))?$ ]] && [ -n "${BASH_REMATCH[2]}${BASH_REMATCH[4]}" ] ||
    return 1
  local places=${BASH_REMATCH[4]}000
  MILLI=$((10#${BASH_REMATCH[2]:-0} * 1000 + 10#${places:0:3}))
  [ -z "${BASH_REMATCH[1]}" ] || MILLI=$((-MILLI))
}

bridge_ready() { log_has "$BRIDGE_LOG" ' ready: '; }

bridge_start() {
  BRIDGE_LOG=$1
  shift
  local attempt
  if [ -z "$BRIDGE_DIR" ]; then
    BRIDGE_DIR=$(mktemp -d "${TMPDIR:-/tmp}/simbridge.XXXXXX") || return 1
    cleanup_rm "$BRIDGE_DIR"
  fi
  # A Wine process start very rarely stalls after others were killed (seen about once in a few
  # hundred starts on a loaded machine): such a start is abandoned and made again, and said so.
  for attempt in 1 2 3; do
    BRIDGE_FIFO=$BRIDGE_DIR/in
    rm -f "$BRIDGE_FIFO"
    mkfifo "$BRIDGE_FIFO"
    : >"$BRIDGE_LOG"
    # Held open read-write by us first, so that neither side's open of the pipe blocks; no other
    # child gets it.
    exec 7<>"$BRIDGE_FIFO"
    cleanup_own_fd 7
    winenv_spawn simbridge "$WINE" "${build:?}/tools/simbridge/simbridge.exe" "$@" \
      <"$BRIDGE_FIFO" >"$BRIDGE_LOG" 2>&1
    BRIDGE_PID=$WINENV_PID
    wait_for 30 bridge_ready && return 0
    echo "simbridge did not get ready in 30 s (start $attempt of 3):" >&2
    cat "$BRIDGE_LOG" >&2
    bridge_stop
  done
  return 1
}

bridge_say() { echo "$*" >&7; }

# Waited for, so its pid leaves the cleanup list: the system may hand that number out again. A
# bridge that has quit by itself is not signalled.
bridge_stop() {
  [ -n "$BRIDGE_PID" ] || return 0
  cleanup_signal KILL "$BRIDGE_PID" || true
  cleanup_wait "$BRIDGE_PID" 2>/dev/null || true
  exec 7>&-
  cleanup_drop_fd 7
  rm -f "$BRIDGE_FIFO"
  BRIDGE_PID=""
}

# The latest trace line, in BRIDGE_TRACE (empty when there is none yet).
bridge_last_trace() {
  local i
  BRIDGE_TRACE=""
  log_lines "$BRIDGE_LOG"
  for ((i = ${#LOG_LINES[@]} - 1; i >= 0; i--)); do
    if [[ ${LOG_LINES[i]} =~ ^t=[0-9.]*\ dist= ]]; then
      BRIDGE_TRACE=${LOG_LINES[i]}
      return 0
    fi
  done
}

bridge_field() {
  bridge_last_trace
  word_value "$BRIDGE_TRACE" "$1" || true
}

# The latest trace line's time stamp, in BRIDGE_SECOND: a new line means a new second of the
# bridge's clock.
bridge_second() {
  bridge_last_trace
  BRIDGE_SECOND=""
  [[ $BRIDGE_TRACE =~ ^t=([0-9.]*)\  ]] && BRIDGE_SECOND=${BASH_REMATCH[1]}
  return 0
}

# Waits for the next trace line; its dist in BRIDGE_DIST.
bridge_next_dist() {
  bridge_second
  BRIDGE_SEEN=$BRIDGE_SECOND
  wait_for 5 bridge_new_second || return 1
  word_of "$BRIDGE_TRACE" dist
  BRIDGE_DIST=$WORD
}
bridge_new_second() { bridge_second && [ "$BRIDGE_SECOND" != "$BRIDGE_SEEN" ]; }

# Asks for the state line at once instead of waiting for the next trace line: KEY's value, or
# without KEY the whole line, in BRIDGE_ANSWER. Fails when no answer comes within 10 s.
bridge_ask() {
  local mark line deadline
  clock_cs
  deadline=$((CLOCK_CS + 1000))
  BRIDGE_ANSWER=""
  log_lines "$BRIDGE_LOG"
  mark=${#LOG_LINES[@]}
  bridge_say status
  while :; do
    log_lines "$BRIDGE_LOG" "$mark"
    for line in "${LOG_LINES[@]}"; do
      [[ $line =~ ^t=[0-9.]*\ status\  ]] || continue
      if [ $# -eq 0 ]; then BRIDGE_ANSWER=$line
      else word_of "$line" "$1" && BRIDGE_ANSWER=$WORD; fi
      return 0
    done
    clock_cs
    [ "$CLOCK_CS" -ge "$deadline" ] && return 1
    nap 0.05
  done
}
bridge_status() {  # bridge_status [KEY]: bridge_ask, printed
  if [ $# -eq 0 ]; then bridge_ask || return 1; else bridge_ask "$1" || return 1; fi
  printf '%s\n' "$BRIDGE_ANSWER"
}

# Counts asked of the bridge, for the waits: true when KEY's count is above N (at least N).
bridge_above() { bridge_ask "$1" && [[ $BRIDGE_ANSWER =~ ^[0-9]+$ ]] && [ "$BRIDGE_ANSWER" -gt "$2" ]; }
bridge_reach() { bridge_ask "$1" && [[ $BRIDGE_ANSWER =~ ^[0-9]+$ ]] && [ "$BRIDGE_ANSWER" -ge "$2" ]; }
# True when the aircraft is more than MILLIMETRES from its parking spot, asked of the bridge.
bridge_dist_above() { bridge_ask dist && milli "$BRIDGE_ANSWER" && [ "$MILLI" -gt "$1" ]; }

# Spread (max - min) of N successive trace distances, and the last one, as "spread last" in metres.
bridge_spread() {
  local n=$1 i min="" max=""
  for ((i = 0; i < n; i++)); do
    bridge_next_dist && milli "$BRIDGE_DIST" || return 1
    if [ -z "$min" ] || [ "$MILLI" -lt "$min" ]; then min=$MILLI; fi
    if [ -z "$max" ] || [ "$MILLI" -gt "$max" ]; then max=$MILLI; fi
  done
  printf '%d.%03d %s\n' $(((max - min) / 1000)) $(((max - min) % 1000)) "$BRIDGE_DIST"
}
