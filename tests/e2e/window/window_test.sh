#!/usr/bin/env bash
# parkanchor.exe under Wine with no simulator: the window as a user sees it from outside the
# process, a second copy beside it, minimising, and a normal close ending with exit code 0.
#   window_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../winenv.sh"
winenv_init "$build"

exe="$build/shell/parkanchor.exe"
inspect="$build/tests/e2e/window/wininspect.exe"
caption="Parkanchor 1.3  by Kestrelwood"
failures=0

expect() {  # expect KEY VALUE: checks KEY=VALUE in $shown
  local got
  got=$(printf '%s\n' "$shown" | sed -n "s/^$1=//p" | tr -d '\r')
  if [ "$got" = "$2" ]; then echo "ok   $1 = $2"
  else echo "FAIL $1: expected '$2', got '$got'"; failures=$((failures + 1)); fi
}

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
expect status "not connect to FS"
expect title "Parkanchor"
expect centred 1

# It keeps polling with nothing to talk to: a few seconds later nothing has changed.
sleep 3
shown=$("$WINE" "$inspect" show "$caption")
expect status "not connect to FS"
expect title "Parkanchor"

# Minimised, it stays alive and keeps its texts; restored, it is back.
"$WINE" "$inspect" minimize "$caption"
sleep 1
shown=$("$WINE" "$inspect" show "$caption")
expect minimized 1
kill -0 "$first" || { echo "FAIL parkanchor ended when minimised"; failures=$((failures + 1)); }
"$WINE" "$inspect" restore "$caption"
sleep 1
shown=$("$WINE" "$inspect" show "$caption" 5000)
expect minimized 0
expect status "not connect to FS"

# A second copy starts and runs like the first.
winenv_spawn parkanchor-2 "$WINE" "$exe"
second=$WINENV_PID
sleep 3
kill -0 "$second" || { echo "FAIL the second copy did not keep running"; failures=$((failures + 1)); }

# A normal close request ends each copy with exit code 0. The request goes to whichever window
# is found first, so each round waits for one more copy to end.
alive() { local n=0 pid; for pid in "$first" "$second"; do kill -0 "$pid" 2>/dev/null && n=$((n + 1)); done; echo $n; }
for round in 1 2; do
  "$WINE" "$inspect" close "$caption"
  for _ in $(seq 100); do [ "$(alive)" -le $((2 - round)) ] && break; sleep 0.1; done
  if [ "$(alive)" -gt $((2 - round)) ]; then
    echo "FAIL close request $round did not end a copy within 10 s"; failures=$((failures + 1))
  fi
done
for pid in "$first" "$second"; do
  rc=0
  wait "$pid" || rc=$?
  if [ "$rc" -eq 0 ]; then echo "ok   exit code 0 (pid $pid)"
  else echo "FAIL exit code $rc (pid $pid)"; failures=$((failures + 1)); fi
done

if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "window test passed"
