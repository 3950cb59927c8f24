#!/usr/bin/env bash
# End to end under Wine: the product's link code (linkprobe) against the stand-in bridge
# (simbridge) through a real window, atom and shared block. Covers the handshake, batches of reads
# and writes, a server answering 0, a server that holds an exchange, a server window that vanishes
# and comes back (the next open uses the next mapping name), closing, and the exchange time.
#
#   link_test.sh BUILD_DIR
#
# Both programs run for the whole test and are driven line by line through fifos; their output
# stays in BUILD_DIR/e2e_link[-wineN]/ for a look after a failure.
set -u

BUILD=$(cd "$1" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
SIMBRIDGE=$BUILD/tools/simbridge/simbridge.exe
LINKPROBE=$BUILD/tests/e2e/link/linkprobe.exe
# One folder for each Wine: the same script runs under both at once.
WORK=$BUILD/e2e_link${PARKANCHOR_WINE:+-wine$PARKANCHOR_WINE}

# shellcheck source=../../../scripts/lib/winenv.sh
source "$HERE/../../../scripts/lib/winenv.sh"
# shellcheck source=../../../scripts/lib/bridgectl.sh
source "$HERE/../../../scripts/lib/bridgectl.sh"  # the waits: log_has, log_count, nap

fail() {
  echo "FAIL: $*"
  for f in bridge.out bridge.err old.out probe.out probe.err; do
    [ -s "$WORK/$f" ] && { echo "--- last lines of $f"; tail -n 15 "$WORK/$f"; }
  done
  exit 1
}

for exe in "$SIMBRIDGE" "$LINKPROBE"; do
  [ -f "$exe" ] || fail "$exe not built"
done
rm -rf "$WORK"
mkdir -p "$WORK"
winenv_init "$BUILD" || fail "no Wine environment"

# --- simbridge's command line ------------------------------------------------------------------
echo "== simbridge command line"
"$WINE" "$SIMBRIDGE" --help >"$WORK/help.out" 2>&1
rc=$?
{ [ "$rc" -eq 0 ] && grep -q '^usage: simbridge' "$WORK/help.out"; } || fail "--help: exit $rc, no usage text"
for bad in "--bogus 1" "--sim 70000" "--script fly"; do
  # shellcheck disable=SC2086  # split on purpose
  "$WINE" "$SIMBRIDGE" $bad >"$WORK/bad.out" 2>&1
  rc=$?
  [ "$rc" -eq 2 ] || fail "simbridge $bad: exit $rc, expected 2"
  grep -q 'usage: simbridge' "$WORK/bad.out" || fail "simbridge $bad: no usage text"
done

# --- The two programs, each fed through a fifo -------------------------------------------------
# A fifo opened read-write here never blocks and never reaches end-of-file while we hold it.
mkfifo "$WORK/bridge.in" "$WORK/probe.in"
exec 3<>"$WORK/bridge.in" 4<>"$WORK/probe.in"
cleanup_own_fd 3 4  # each program gets only its own fifo, as its standard input

# start_bridge OUTPUT ARGS...: simbridge reading the bridge fifo, its lines into OUTPUT.
start_bridge() {
  BRIDGE_OUT=$WORK/$1
  shift
  winenv_spawn simbridge "$WINE" "$SIMBRIDGE" "$@" <"$WORK/bridge.in" >"$BRIDGE_OUT" 2>>"$WORK/bridge.err"
  BRIDGE_PID=$WINENV_PID
  BRIDGE_MARK=0
}

# wait_bridge ERE [SECONDS]: wait for a line of simbridge's after the mark; it lands in MATCH,
# its line number in MATCH_AT.
wait_bridge() {
  WAIT_STEP=0.1 wait_for "${2:-20}" bridge_printed_or_ended "$1" || fail "simbridge never printed /$1/"
  log_has "$BRIDGE_OUT" "$1" "$BRIDGE_MARK" || fail "simbridge ended while we waited for /$1/"
  MATCH=$LOG_MATCH
  MATCH_AT=$LOG_MATCH_AT
}
bridge_printed_or_ended() {
  log_has "$BRIDGE_OUT" "$1" "$BRIDGE_MARK" || ! kill -0 "$BRIDGE_PID" 2>/dev/null
}
# The mark: the lines simbridge has printed so far, looked past by the next wait.
bridge_mark() { log_count "$BRIDGE_OUT" || true; BRIDGE_MARK=$LOG_COUNT; }
# bridge COMMAND: tell simbridge and wait until it has taken the command.
bridge() {
  bridge_mark
  echo "$1" >&3
  wait_bridge "^t=[0-9.]+ $1\$"
  BRIDGE_MARK=$MATCH_AT  # what the command set off comes after it
}

start_bridge bridge.out --sim 5 --engines 3 --heading 90 --creep 0.05
wait_bridge '^t=[0-9.]+ ready: window UIPCMAIN' 120
echo "simbridge: $MATCH"

winenv_spawn linkprobe "$WINE" "$LINKPROBE" <"$WORK/probe.in" >"$WORK/probe.out" 2>"$WORK/probe.err"
PROBE_PID=$WINENV_PID
PROBE_LINES=0

probe_answered_or_ended() {
  log_count "$WORK/probe.out" "$PROBE_LINES" || ! kill -0 "$PROBE_PID" 2>/dev/null
}
# probe COMMAND [SECONDS]: one command to linkprobe, its one answer line into LINE.
probe() {
  echo "$1" >&4
  WAIT_STEP=0.05 wait_for "${2:-60}" probe_answered_or_ended || fail "linkprobe gave no answer to '$1'"
  log_count "$WORK/probe.out" "$PROBE_LINES" || fail "linkprobe ended during '$1'"
  PROBE_LINES=$((PROBE_LINES + 1))
  LINE=${LOG_LINES[0]}
  echo "  $1  ->  $LINE"
}
# field KEY: the value of KEY=... in LINE.
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$LINE"; }
# expect KEY VALUE WHAT
expect() {
  [ "$(field "$1")" = "$2" ] || fail "$3: expected $1=$2 in: $LINE"
}
# expect_value KEY NUMBER WHAT: compared as numbers, so 0x004F... equals 0x4F...
expect_value() {
  local got
  got=$(field "$1")
  { [ -n "$got" ] && [ $((got)) -eq $(($2)) ]; } || fail "$3: expected $1=$2 in: $LINE"
}
expect_ok() {
  case "$LINE" in
    *" ok code=0"*) ;;
    *) fail "$1: not ok: $LINE" ;;
  esac
}
queue() {
  probe "$1"
  expect_ok "queue '$1'"
}

# --- Open: handshake, simulator number as served -----------------------------------------------
echo "== open"
probe "open"
expect_ok "open"
expect sim 5 "simulator number"
expect bridge 0x19980005 "bridge version"
expect counter 1 "first mapping counter"
FIRST_NAME=$(field name)
wait_bridge "^t=[0-9.]+ client block $FIRST_NAME\$"
wait_bridge '^t=[0-9.]+ client version 1004$'
probe "open"
expect code 1 "open on an open link"

# --- Reads and writes through several batches --------------------------------------------------
echo "== batches"
queue "read 0x0366 2"
queue "read 0x0BC8 2"
queue "read 0x0AEC 2"
queue "read 0x3308 4"
probe "process"
expect_ok "read batch"
expect_value v0 0x1 "on ground"
expect_value v1 0x7FFF "parking brake"
expect_value v2 0x3 "engine count"
expect_value v3 0xFADE0005 "simulator word after the client version was written"

bridge "creep 0"
LAT=0x004F000012345678
LON=0x05C0000087654321
HDG=0x40000000
queue "write 0x0560 8 $LAT"
queue "write 0x0568 8 $LON"
queue "write 0x0580 4 $HDG"
probe "process"
expect_ok "write batch"
queue "read 0x0560 8"
queue "read 0x0568 8"
queue "read 0x0580 4"
probe "process"
expect_ok "read back"
expect_value v0 "$LAT" "latitude written one batch earlier"
expect_value v1 "$LON" "longitude written one batch earlier"
expect_value v2 "$HDG" "heading written one batch earlier"
queue "write 0x0560 8 0x004F000112345678"
queue "read 0x0560 8"
probe "process"
expect_ok "write and read in one batch"
expect_value v0 0x004F000112345678 "latitude written in the same batch"
bridge_mark
wait_bridge '^t=[0-9]+ dist=[0-9.]+ writes=4$' 5

bridge "creep 0.05"
probe "sleep 1000"
queue "read 0x0560 8"
queue "read 0x0568 8"
probe "process"
expect_ok "read while creeping"
expect_value v0 0x004F000112345678 "latitude while creeping east"
LON_NOW=$(field v1)
[ $((LON_NOW)) -gt $((LON)) ] || fail "longitude did not grow while creeping east: $LON -> $LON_NOW"

# --- A server that answers 0 -------------------------------------------------------------------
echo "== answer 0"
bridge "answer0 3"
queue "read 0x3304 4"
probe "process"
expect code 13 "exchange answered with 0"
expect_value v0 0xA5A5A5A5 "destination of a failed exchange"
probe "state"
expect open 1 "link after a failed exchange"
probe "process"
expect code 10 "process after a failed exchange (the batch is gone)"
wait_bridge '^t=[0-9.]+ answer0 over \(1 exchanges\)$' 10
queue "read 0x3304 4"
probe "process"
expect_ok "exchange after answer0"
expect_value v0 0x19980005 "bridge version after answer0"

# --- A reply that stops early: the probe shows what was delivered and nothing behind it ---------
echo "== unknown id"
bridge "unknownid 3"
queue "read 0x0366 2"
queue "read 0x0BC8 2"
queue "read 0x0AEC 2"
probe "process"
expect_ok "reply stopped at its second record (still a success)"
expect delivered 1 "records delivered before the stop"
expect_value v0 0x1 "on ground, before the stop"
expect v1 - "parking brake, behind the stop"
expect v2 - "engine count, behind the stop"
wait_bridge '^t=[0-9.]+ unknownid over \(1 exchanges\)$' 10

# --- A server that holds an exchange past the send time-out ------------------------------------
echo "== hang"
bridge "hang 3"
queue "read 0x3308 4"
probe "process" 60
expect_ok "exchange retried after a held attempt"
expect_value v0 0xFADE0005 "simulator word after the retry"
[ "$(field ms)" -ge 2000 ] || fail "exchange came through in $(field ms) ms, before the 2 s time-out"
wait_bridge '^t=[0-9.]+ hang: attempt 1 of an exchange on [^ ]+ \(1 reads, 0 writes\), held$'

# --- A server window that vanishes and comes back ----------------------------------------------
echo "== vanish"
bridge "vanish 6"
wait_bridge '^t=[0-9.]+ window gone$'
queue "read 0x3304 4"
probe "process" 60
case "$(field code)" in
  11 | 12) ;;
  *) fail "exchange with a vanished window: expected code 11 or 12: $LINE" ;;
esac
probe "close"
probe "open"
expect code 2 "open while the window is gone"
expect counter 1 "counter after an open that found no window"
wait_bridge '^t=[0-9.]+ window back$' 30
probe "open"
expect_ok "open after the window came back"
expect counter 2 "counter of the next open"
SECOND_NAME=$(field name)
[ "$SECOND_NAME" = "${FIRST_NAME%:1}:2" ] || fail "second mapping name $SECOND_NAME after $FIRST_NAME"
wait_bridge "^t=[0-9.]+ client block $SECOND_NAME\$"

# --- Exchange time: the poll cycle's 13 reads ---------------------------------------------------
echo "== timing"
probe "time 2000" 240
expect n 2000 "timed exchanges"
expect ok 2000 "timed exchanges delivered whole"
echo "exchange time over 2000 exchanges of 13 reads: mean $(field mean_us) us," \
  "median $(field median_us) us, min $(field min_us) us, max $(field max_us) us"

# --- Close ---------------------------------------------------------------------------------------
echo "== close"
probe "close"
probe "process"
expect code 9 "process on a closed link"
probe "state"
expect open 0 "link after close"
probe "quit"
cleanup_wait "$PROBE_PID"
rc=$?
[ "$rc" -eq 0 ] || fail "linkprobe exit $rc"

# A mistyped command ends simbridge with 2, so a test never runs on without its fault.
echo "fly away" >&3
cleanup_wait "$BRIDGE_PID"
rc=$?
[ "$rc" -eq 2 ] || fail "simbridge after a bad command: exit $rc, expected 2"
grep -q "bad command: unknown command 'fly'" "$BRIDGE_OUT" || fail "simbridge did not name the bad command"

# --- A server under the older class name with too old a version --------------------------------
echo "== old class, old version"
start_bridge old.out --class FS98MAIN --version 0x19980004
wait_bridge '^t=[0-9.]+ ready: window FS98MAIN' 120
"$WINE" "$LINKPROBE" "open; state" >"$WORK/probe-old.out" 2>>"$WORK/probe.err"
LINE=$(head -n 1 "$WORK/probe-old.out")
echo "  open  ->  $LINE"
expect code 14 "open against an FS98MAIN window with version 0x19980004"
LINE=$(sed -n 2p "$WORK/probe-old.out")
expect open 0 "link after a refused version"
echo "quit" >&3
cleanup_wait "$BRIDGE_PID"
rc=$?
[ "$rc" -eq 0 ] || fail "simbridge after quit: exit $rc"

echo "PASS"
