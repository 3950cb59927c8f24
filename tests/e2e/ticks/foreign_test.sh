#!/usr/bin/env bash
# Timer messages from another program steer nothing: while parkanchor.exe polls the stand-in
# bridge, another process posts (and sends) timer messages to its window, the window's owner and
# its status line, with ids and callback values that are not its own, one of them the address of
# a function every process has at the same place (ExitProcess). Then, in a second flood, it posts
# them to the program's thread, where they name no window at all, and to every window of that
# thread, the ones the system made for it included (threadtimers.exe). After each flood the
# program must not have crashed or quit, must not have ticked faster than its 200 ms timer (the
# exchanges the bridge counted against the bridge's own clock, during the flood against just
# before it), must go on polling and must still show the connection.
#   foreign_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/winenv.sh"
source "$here/../../../scripts/lib/bridgectl.sh"
winenv_init "$build"
logs=$(mktemp -d "${TMPDIR:-/tmp}/foreign.XXXXXX")
cleanup_rm "$logs"
inspect="$build/tools/wininspect/wininspect.exe"
caption=$WINENV_CAPTION
source "$here/../../checks.sh"

# The bridge's clock and exchange count now, as "SECONDS EXCHANGES" in COUNTED (the waits read it:
# no process started).
counted() {
  COUNTED=""
  # shellcheck disable=SC2119 # the whole status line, asked for without a key
  bridge_ask || return 1
  local second
  [[ $BRIDGE_ANSWER =~ ^t=([0-9.]*)\  ]] || return 1
  second=${BASH_REMATCH[1]}
  word_of "$BRIDGE_ANSWER" exchanges || return 1
  COUNTED="$second $WORD"
}
# Exchanges per second of the bridge's clock between two readings of counted.
rate() { awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, " "); split(b, y, " ");
  printf "%.2f\n", (y[2] - x[2]) / (y[1] - x[1]) }'; }

bridge_start "$logs/bridge.log"
winenv_spawn parkanchor "$WINE" "$build/shell/parkanchor.exe" </dev/null
program=$WINENV_PID
"$WINE" "$inspect" wait-status "$caption" "CONNECTED TO FS" 60000 >/dev/null ||
  fail "the program did not connect"

# The bridge has counted five exchanges more than at the end of the latest flood.
flood_end=""
still_polling() { counted && [ "${COUNTED#* }" -ge $((${flood_end#* } + 5)) ]; }

# One flood: the program's own pace first, over four seconds of the bridge's clock, then COMMAND
# (which prints what it posted, posted=<n> among it), then the checks above.
flood() {  # flood WHAT COMMAND...
  local what=$1 before start baseline posted end flooded
  shift
  counted || true
  before=$COUNTED
  nap 4
  counted || true
  start=$COUNTED
  baseline=$(rate "$before" "$start")
  posted=$("$@" | tr -d '\r') || true
  counted || true
  end=$COUNTED
  echo "     $what: $posted"
  [[ $posted =~ posted=[1-9] ]] || fail "no timer message was posted to $what: '$posted'"

  if kill -0 "$program" 2>/dev/null && [ -n "$end" ]; then
    flooded=$(rate "$start" "$end")
    # The program's own pace is a tick per 200 ms, with one exchange or two each; foreign ticks
    # taken as its own would come hundreds a second.
    if awk -v r="$flooded" -v b="$baseline" 'BEGIN { exit !(r <= 1.5 * b) }'; then
      ok "not faster under timer messages posted to $what: $flooded exchanges/s (before: $baseline/s)"
    else fail "ticked faster under timer messages posted to $what: $flooded exchanges/s (before: $baseline/s)"; fi
  else
    fail "the program ended under timer messages posted to $what"
    return 0
  fi

  # Still polling: the bridge counts further exchanges, and the window still answers.
  flood_end=$end
  if wait_for 20 still_polling; then ok "polling goes on after the flood to $what"
  else fail "the program stopped polling after the flood to $what"; fi
  if "$WINE" "$inspect" wait-status "$caption" "CONNECTED TO FS" 10000 >/dev/null; then
    ok "the window still shows the connection after the flood to $what"
  else fail "the window no longer shows the connection after the flood to $what"; fi
}

flood "its windows" "$WINE" "$inspect" foreign-timers "$caption" 5000
if kill -0 "$program" 2>/dev/null; then
  flood "its thread" "$WINE" "$build/tests/e2e/ticks/threadtimers.exe" "$caption" 5000
else fail "the thread's flood not run: the program had already ended"; fi

"$WINE" "$inspect" close "$caption" >/dev/null || true
gone() { ! kill -0 "$program" 2>/dev/null; }
if wait_for 30 gone; then
  rc=0
  cleanup_wait "$program" || rc=$?
  [ "$rc" -eq 0 ] || fail "parkanchor.exe exit code $rc"
else fail "parkanchor.exe did not end when closed"; fi
checks_end "foreign timer test"
