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
#
# Expects $build (the Windows build folder). Sets BRIDGE_PID.

BRIDGE_PID=""
BRIDGE_LOG=""
BRIDGE_FIFO=""
BRIDGE_DIR=""

wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.2
  done
}

bridge_ready() { grep -q ' ready: ' "$BRIDGE_LOG" 2>/dev/null; }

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

# Waited for, so its pid leaves the cleanup list: the system may hand that number out again.
bridge_stop() {
  [ -n "$BRIDGE_PID" ] || return 0
  kill -KILL "$BRIDGE_PID" 2>/dev/null || true
  cleanup_wait "$BRIDGE_PID" 2>/dev/null || true
  exec 7>&-
  cleanup_drop_fd 7
  rm -f "$BRIDGE_FIFO"
  BRIDGE_PID=""
}

bridge_field() {
  grep -a "^t=[0-9.]* dist=" "$BRIDGE_LOG" | tail -n 1 | tr -d '\r' | sed -n "s/.*[[:space:]]$1=\([^[:space:]]*\).*/\1/p"
}

# The trace lines' time stamp: a new line means a new second of the bridge's clock.
bridge_seconds() {
  grep -a "^t=[0-9.]* dist=" "$BRIDGE_LOG" | tail -n 1 | sed -n 's/^t=\([0-9.]*\) .*/\1/p'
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
  mark=$(wc -l <"$BRIDGE_LOG")
  bridge_say status
  until line=$(tail -n +"$((mark + 1))" "$BRIDGE_LOG" | grep -a -m1 '^t=[0-9.]* status '); do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.05
  done
  if [ $# -eq 0 ]; then tr -d '\r' <<<"$line"; return; fi
  tr -d '\r' <<<"$line" | sed -n "s/.*[[:space:]]$1=\([^[:space:]]*\).*/\1/p"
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
