# shellcheck shell=bash
# Sourced after winenv.sh: start, drive and read the stand-in bridge and parkanchor.exe.
#
#   bridge_start LOG [simbridge options...]  start simbridge.exe, commands go to it by bridge_say
#   bridge_say COMMAND...                      one command line on the bridge's standard input
#   bridge_stop                                kill it, as a crashing simulator would go, and wait
#                                              for it
#   bridge_field KEY                           KEY (dist, writes) from its latest trace line
#   bridge_status [KEY]                        KEY (dist, writes, exchanges...) as of now, asked for;
#                                              without KEY the whole status line
#   bridge_spread N                            "spread last": max - min of N successive trace dists
#   wait_for SECONDS CONDITION...              poll a shell condition every 0.2 s
#   nap SECONDS                                sleep, without starting a process
#   log_lines FILE [SKIP]                      FILE's whole lines after the first SKIP, in LOG_LINES
#   word_value LINE KEY                        KEY's value in a line of key=value words
#
# Expects $build (the Windows build folder). Sets BRIDGE_PID.

BRIDGE_PID=""
BRIDGE_LOG=""
BRIDGE_FIFO=""
BRIDGE_DIR=""

# The polls below run several times a second for minutes, beside tests that time what the user
# sees, and every process a poll starts costs milliseconds of CPU: the waits, and the readings of
# the logs they poll, start none.

# A pause without starting a process: a read with a time-out on a pipe nobody writes to, made on
# first use and held by this shell (its name is gone at once).
NAP_FD=""
nap() {
  if [ -z "$NAP_FD" ]; then
    local dir
    dir=$(mktemp -d "${TMPDIR:-/tmp}/nap.XXXXXX") || return 1
    mkfifo "$dir/pipe" && exec {NAP_FD}<>"$dir/pipe"
    rm -rf "$dir"
    cleanup_own_fd "$NAP_FD"
  fi
  read -r -t "$1" -u "$NAP_FD" _ || true
}

wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    nap 0.2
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

# The value of KEY in a line of "key=value" words (the last one, if it is there twice).
word_value() {  # word_value LINE KEY: prints it; fails when the line has no KEY
  [[ $1 =~ .*[[:space:]]$2=([^[:space:]]*) ]] || return 1
  printf '%s\n' "${BASH_REMATCH[1]}"
}

bridge_ready() {
  local line
  log_lines "$BRIDGE_LOG"
  for line in "${LOG_LINES[@]}"; do [[ $line == *' ready: '* ]] && return 0; done
  return 1
}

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

# The trace lines' time stamp: a new line means a new second of the bridge's clock.
bridge_seconds() {
  bridge_last_trace
  [[ $BRIDGE_TRACE =~ ^t=([0-9.]*)\  ]] && echo "${BASH_REMATCH[1]}"
  return 0
}

# Waits for the next trace line and prints its dist.
bridge_next_dist() {
  BRIDGE_SEEN=$(bridge_seconds)
  wait_for 5 bridge_new_second || return 1
  bridge_field dist
}
bridge_new_second() { [ "$(bridge_seconds)" != "$BRIDGE_SEEN" ]; }

# Asks for the state line at once instead of waiting for the next trace line.
bridge_status() {
  local mark line deadline=$((SECONDS + 10))
  log_lines "$BRIDGE_LOG"
  mark=${#LOG_LINES[@]}
  bridge_say status
  while :; do
    log_lines "$BRIDGE_LOG" "$mark"
    for line in "${LOG_LINES[@]}"; do
      [[ $line =~ ^t=[0-9.]*\ status\  ]] || continue
      if [ $# -eq 0 ]; then echo "$line"; else word_value "$line" "$1" || true; fi
      return 0
    done
    [ "$SECONDS" -ge "$deadline" ] && return 1
    nap 0.05
  done
}

# Spread (max - min) of N successive trace distances, and the last one, as "spread last".
bridge_spread() {
  local n=$1 d min="" max="" _
  for _ in $(seq "$n"); do
    d=$(bridge_next_dist) || return 1
    min=$(awk -v a="$d" -v b="${min:-$d}" 'BEGIN{print (a<b)?a:b}')
    max=$(awk -v a="$d" -v b="${max:-$d}" 'BEGIN{print (a>b)?a:b}')
  done
  awk -v a="$max" -v b="$min" -v l="$d" 'BEGIN{printf "%.3f %.3f\n", a-b, l}'
}
