#!/usr/bin/env bash
# parkanchor.exe under Wine: the window as a user sees it from outside the process, with no
# simulator; minimised, it finds a bridge started meanwhile and holds the aircraft; a second copy
# beside it, a normal close ending with exit code 0, and the status text keeping its proportions on
# high-DPI screens.
#   window_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/winenv.sh"
source "$here/../../../scripts/lib/bridgectl.sh"  # wait_for, log_lines
source "$here/../holdcheck.sh"
source "$here/../../checks.sh"
winenv_init "$build"
logs=$(mktemp -d "${TMPDIR:-/tmp}/window-test.XXXXXX")
cleanup_rm "$logs"

exe="$build/shell/parkanchor.exe"
inspect="$build/tools/wininspect/wininspect.exe"
caption=$WINENV_CAPTION

value() { printf '%s\n' "$shown" | sed -n "s/^$1=//p" | tr -d '\r'; }
expect() {  # expect KEY VALUE: checks KEY=VALUE in $shown
  local got
  got=$(value "$1")
  if [ "$got" = "$2" ]; then ok "$1 = $2"; else fail "$1: expected '$2', got '$got'"; fi
}
# The status line judged by what holds with any font: at its designed place scaled to DPI, inside
# the client area, one line high (less than two lines of the design's 11-pixel characters at that
# scale). A font's handle means nothing in another process, so whether the line is the size its own
# font gives the text, unclipped, is checked in-process by formcheck (e2e_form). Reads $shown.
label_fits() {  # label_fits DPI
  local rect client x y w h cw ch want two_lines
  rect=$(value status_rect)
  client=$(value client)
  IFS=, read -r x y w h <<<"$rect"
  IFS=x read -r cw ch <<<"$client"
  want="$(((8 * $1 + 48) / 96)),$(((4 * $1 + 48) / 96))"
  two_lines=$((2 * (11 * $1 + 48) / 96))
  if [ -n "$rect" ] && [ "$x,$y" = "$want" ] && [ "$w" -gt 0 ] && [ "$h" -gt 0 ] &&
    [ $((x + w)) -le "$cw" ] && [ $((y + h)) -le "$ch" ] && [ "$h" -lt "$two_lines" ]; then
    ok "status line at $1 DPI: $rect in client $client, one line (under $two_lines high)"
  else
    fail "status line at $1 DPI: '$rect' in client '$client', not at $want inside it on one line" \
      "(under $two_lines high)"
  fi
}
# The waits read the window through one watcher (wininspect watch), which reads it ten times a
# second and prints what changed; a wait takes its complete readings (each ends in a seen= line)
# into WATCHED, and the window as last read into $shown, without starting a process.
declare -A WATCHED=()
watch_log=$logs/watch.log
watch_taken=0
watch_read() {
  local i last=-1 line key
  log_lines "$watch_log" "$watch_taken"
  for ((i = 0; i < ${#LOG_LINES[@]}; i++)); do [[ ${LOG_LINES[i]} == seen=* ]] && last=$i; done
  for ((i = 0; i < last; i++)); do
    line=${LOG_LINES[i]}
    if [ "$line" = window=none ]; then WATCHED=(); fi
    [[ $line == seen=* ]] || WATCHED[${line%%=*}]=${line#*=}
  done
  watch_taken=$((watch_taken + last + 1))
  shown=""
  for key in "${!WATCHED[@]}"; do shown+="$key=${WATCHED[$key]}"$'\n'; done
}
# True when the window, as the watcher read it last, shows VALUE for KEY.
watched() { watch_read && [ "${WATCHED[$1]-}" = "$2" ]; }

# The screen's pixels per inch are set for the high-DPI checks at the end; the first checks want
# the default, 96.
winenv_set_dpi 96

winenv_spawn parkanchor "$WINE" "$exe"
first=$WINENV_PID
shown=$("$WINE" "$inspect" show "$caption" 60000)
printf '%s\n' "$shown" | sed 's/^/  /'
expect caption "$caption"
expect client 297x58
expect minimizebox 1
expect maximizebox 0
expect sizable 0
expect sysmenu 1
expect modalframe 0
expect status "not connect to FS"
expect title "Parkanchor"
expect centred 1
label_fits 96
base=$(value status_rect | cut -d, -f3)
winenv_spawn watcher "$WINE" "$inspect" watch "$caption" 240000 >"$watch_log" 2>&1 </dev/null
watcher=$WINENV_PID

# Minimised, it keeps polling: with no bridge it still shows its first status; the bridge started
# while it lies minimised is found, "CONNECTED TO FS" appears and a hold arms, all read from outside
# while the window is still minimised; restored, the window shows the connection.
"$WINE" "$inspect" minimize "$caption"
wait_for 10 watched minimized 1 || true
expect minimized 1
expect status "not connect to FS"
expect title "Parkanchor"
bridge_start "$logs/bridge.log" --creep 0.05
wait_for 60 watched status "CONNECTED TO FS" || true
# The title follows the status; the watcher may read the window between the two.
wait_for 10 watched title "Parkanchor connected" || true
expect status "CONNECTED TO FS"
expect title "Parkanchor connected"
expect minimized 1
hold_check "while minimised" || true
watch_read
expect minimized 1
"$WINE" "$inspect" restore "$caption"
wait_for 10 watched minimized 0 || true
expect minimized 0
expect caption "$caption"
expect client 297x58
expect status "CONNECTED TO FS"
expect title "Parkanchor connected"
# The bridge goes; the copies below and the label widths are measured with no simulator. The
# watcher goes too: a second window of the same caption is next.
bridge_say quit
bridge_stop
cleanup_signal KILL "$watcher" || true
cleanup_wait "$watcher" 2>/dev/null || true

# A second copy starts and runs like the first: its own window appears beside the first one's.
winenv_spawn parkanchor-2 "$WINE" "$exe"
second=$WINENV_PID
if copies=$("$WINE" "$inspect" wait-count "$caption" 2 60000 | tr -d '\r'); then
  ok "two windows, processes $(printf '%s\n' "$copies" | sed -n 's/^pid=//p' | xargs)"
else
  fail "the second copy showed no window of its own"
fi
kill -0 "$second" || fail "the second copy did not keep running"

# A normal close request ends each copy with exit code 0. The request goes to whichever window
# is found first, so each round waits for one more copy to end.
# Wine 8 takes about 4 s to end a process whose window closed, Wine 10 a tenth of a second: each
# is held to its own (Wine 10's limit leaves room for a loaded machine, and still sees a program
# that lingers seconds after its window closed, which Wine 8's delay would hide).
# Judged by the Wine's major version, so that an update of Wine 8 (wine-8.0.1) keeps its limit.
ended() {  # ended N: at most N of the copies still run
  local n=0 pid
  for pid in "$first" "$second"; do kill -0 "$pid" 2>/dev/null && n=$((n + 1)); done
  [ "$n" -le "$1" ]
}
close_limit=2
if [[ $WINENV_VERSION =~ ^wine-([0-9]+)(\.|$) ]]; then
  [ "${BASH_REMATCH[1]}" -gt 8 ] || close_limit=10
else
  fail "no major version in the Wine's version '$WINENV_VERSION': held to the tighter close limit"
fi
for round in 1 2; do
  "$WINE" "$inspect" close "$caption"
  asked=${EPOCHREALTIME/./}
  if wait_for "$close_limit" ended $((2 - round)); then
    took=$(((${EPOCHREALTIME/./} - asked) / 100000))
    took=$((took / 10)).$((took % 10))
    ok "close request $round ended a copy in $took s ($WINENV_VERSION: within $close_limit s)"
  else
    fail "close request $round did not end a copy within $close_limit s ($WINENV_VERSION)"
  fi
done
for pid in "$first" "$second"; do
  rc=0
  cleanup_wait "$pid" || rc=$?
  if [ "$rc" -eq 0 ]; then ok "exit code 0 (pid $pid)"; else fail "exit code $rc (pid $pid)"; fi
done

# High DPI: the window and its text grow with the screen's pixels per inch, the text in width as
# much as in height (a face stretched in height alone looks squeezed). The label's width at 96 DPI
# (measured above) is the yardstick; at 144 and 192 it must be 1.5 and 2 times that, within a
# tenth.
label_width() {  # label_width DPI: starts a copy at DPI, sets $width to the status line's, closes it
  local pid rc=0
  width=
  winenv_set_dpi "$1"
  winenv_spawn "parkanchor-$1dpi" "$WINE" "$exe"
  pid=$WINENV_PID
  shown=$("$WINE" "$inspect" show "$caption" 60000) || { echo "FAIL no window at $1 DPI" >&2; return 1; }
  [ "$(value dpi)" = "$1" ] || { echo "FAIL the screen reads $(value dpi) DPI, not $1" >&2; return 1; }
  width=$(value status_rect | cut -d, -f3)
  label_fits "$1"
  "$WINE" "$inspect" close "$caption"
  cleanup_wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || { echo "FAIL exit code $rc at $1 DPI" >&2; return 1; }
}
for dpi in 144 192; do
  if label_width "$dpi" && [ -n "$width" ] && [ -n "$base" ]; then
    ratio=$(awk -v w="$width" -v b="$base" 'BEGIN { printf "%.2f", w / b }')
    if awk -v r="$ratio" -v d="$dpi" 'BEGIN { q = r / (d / 96); exit !(q >= 0.9 && q <= 1.1) }'; then
      ok "status label at $dpi DPI: $width pixels wide, $ratio x its width at 96 DPI"
    else
      fail "status label at $dpi DPI: $width pixels wide, $ratio x its width at 96 DPI," \
        "not $(awk -v d="$dpi" 'BEGIN { print d / 96 }') x within a tenth"
    fi
  else
    fail "no status label width at $dpi DPI (at 96 DPI: '$base')"
  fi
done
checks_end "window test"
