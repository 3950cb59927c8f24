#!/usr/bin/env bash
# Timer messages from another program steer nothing: while parkanchor.exe polls the stand-in
# bridge, another process posts (and sends) timer messages to its window, the window's owner and
# its status line, with ids and callback values that are not its own, one of them the address of
# a function every process has at the same place (ExitProcess). The program must not crash or
# quit, must not tick faster than its 200 ms timer (the exchanges the bridge counted against the
# bridge's own clock, during the flood against just before it), and must go on polling afterwards.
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

# Its own pace first, over four seconds of the bridge's clock.
counted || true
before=$COUNTED
nap 4
counted || true
start=$COUNTED
baseline=$(rate "$before" "$start")
posted=$("$WINE" "$inspect" foreign-timers "$caption" 5000 | tr -d '\r') || true
counted || true
end=$COUNTED
echo "     foreign: $posted"
[[ $posted =~ posted=[1-9] ]] || fail "no foreign timer message was posted: '$posted'"

if kill -0 "$program" 2>/dev/null && [ -n "$end" ]; then
  flooded=$(rate "$start" "$end")
  # The program's own pace is a tick per 200 ms, with one exchange or two each; foreign ticks
  # taken as its own would come hundreds a second.
  if awk -v r="$flooded" -v b="$baseline" 'BEGIN { exit !(r <= 1.5 * b) }'; then
    ok "not faster under foreign timer messages: $flooded exchanges/s (before: $baseline/s)"
  else fail "ticked faster under foreign timer messages: $flooded exchanges/s (before: $baseline/s)"; fi
else
  fail "the program ended under foreign timer messages"
fi

# Still polling: the bridge counts further exchanges, and the window still answers.
still_polling() { counted && [ "${COUNTED#* }" -ge $((${end#* } + 5)) ]; }
if [ -n "$end" ] && wait_for 20 still_polling; then ok "polling goes on afterwards"
else fail "the program stopped polling"; fi
if "$WINE" "$inspect" wait-status "$caption" "CONNECTED TO FS" 10000 >/dev/null; then
  ok "the window still shows the connection"
else fail "the window no longer shows the connection"; fi

"$WINE" "$inspect" close "$caption" >/dev/null || true
gone() { ! kill -0 "$program" 2>/dev/null; }
if wait_for 30 gone; then
  rc=0
  cleanup_wait "$program" || rc=$?
  [ "$rc" -eq 0 ] || fail "parkanchor.exe exit code $rc"
else fail "parkanchor.exe did not end when closed"; fi
checks_end "foreign timer test"
