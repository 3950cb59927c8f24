#!/usr/bin/env bash
# A script that fails half-way leaves nothing behind and touches nothing it did not start: once
# halfway.sh has ended (by a failing command, and by SIGTERM), no process it started runs (the
# bridge, parkanchor.exe, its Xvfb), no process of its Wine prefix (the wineserver among them), its
# prefix, temporary folder and Wine server's folder are gone, its display was its own and not the
# caller's, a second SIGTERM during the cleanup did not cut it short, and every signal it sent went
# through the registry, to pids it had started and not yet waited for: the bridge it stopped while
# it ran, not after, and not a stranger whose pid it held.
#   cleanup_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/winenv.sh"
source "$here/../../../scripts/lib/bridgectl.sh"  # wait_for
work=$(mktemp -d "${TMPDIR:-/tmp}/cleanup-test.XXXXXX")
cleanup_rm "$work"
source "$here/../../checks.sh"

# A display of the caller's that answers: the script must still start its own.
winenv_start_display
caller_display=$DISPLAY

# Pids of running processes whose environment names PREFIX as WINEPREFIX.
prefix_processes() {
  local env pid
  for env in /proc/[0-9]*/environ; do
    pid=${env#/proc/}
    pid=${pid%/environ}
    { tr '\0' '\n' <"$env" | grep -qxF "WINEPREFIX=$1" && echo "$pid"; } 2>/dev/null
  done
  return 0
}
value() { sed -n "s/^$1 //p" "$state" | head -n 1; }

for how in fail term; do
  echo "== halfway.sh ends by '$how'"
  state=$work/$how.state
  trace=$work/$how.trace
  signals=$work/$how.signals
  : >"$state"
  : >"$signals"
  # A process the script did not start, which notes every signal it gets.
  # shellcheck disable=SC2016  # expanded by that shell
  cleanup_spawn bash -c 'for s in HUP INT TERM USR1; do trap "echo $s >>$1" "$s"; done
                         while :; do sleep 0.1; done' stranger "$signals"
  stranger=$CLEANUP_PID
  rc=0
  TMPDIR=$work CLEANUP_TRACE=$trace bash "$here/halfway.sh" "$build" "$state" "$how" "$stranger" \
    >"$work/$how.out" 2>&1 || rc=$?
  grep -a -m1 '^winenv: wine' "$work/$how.out" || true  # which Wine ran it
  if grep -qx halfway "$state" && ! grep -qx 'not reached' "$state" && [ "$rc" -ne 0 ]; then
    ok "ended half-way with exit code $rc"
  else
    fail "did not end half-way (exit code $rc): $(paste -sd ' ' "$state"); $(tail -n 5 "$work/$how.out")"
  fi

  gone() { ! kill -0 "$1" 2>/dev/null; }
  while read -r _ pid; do
    wait_for 10 gone "$pid" || fail "pid $pid it started still runs: $(tr '\0' ' ' <"/proc/$pid/cmdline")"
  done < <(grep '^spawn ' "$trace")
  ok "started $(grep -c '^spawn ' "$trace") processes, none left"
  prefix=$(value prefix)
  left=$(prefix_processes "$prefix")
  if [ -z "$left" ]; then ok "no process of its prefix left"
  else fail "processes of its prefix left: $(for p in $left; do tr '\0' ' ' <"/proc/$p/cmdline"; echo; done)"; fi
  for path in "$prefix" "$(value tmp)" "$(value server)"; do
    if [ -n "$path" ] && [ ! -e "$path" ]; then ok "$path removed"; else fail "'$path' left behind"; fi
  done
  leftovers=$(find "$work" -mindepth 1 -maxdepth 1 ! -name 'fail.*' ! -name 'term.*' -printf '%f ')
  if [ -z "$leftovers" ]; then ok "nothing left in its TMPDIR"; else fail "left in its TMPDIR: $leftovers"; fi
  display=$(value display)
  if [ -n "$display" ] && [ "$display" != "$caller_display" ]; then ok "its own display ($display, not $caller_display)"
  else fail "display '$display' is the caller's ($caller_display)"; fi
  # Its display closed: its server gone, and the number not held for it. Another test's display
  # may already have taken the number over, so the lock is judged by the pid it names.
  xvfb=$(value xvfb)
  owner=""
  { read -r owner <"/tmp/.X${display#:}-lock"; } 2>/dev/null || true
  if [ -z "$xvfb" ]; then fail "its display's server not noted"
  elif [ -d "/proc/$xvfb" ]; then fail "its display's server ($xvfb) still runs"
  elif [ "${owner// /}" = "$xvfb" ]; then fail "display $display still held for its server ($xvfb)"
  else ok "its display $display closed"; fi

  # Every pid it signalled was one it had started and not yet waited for.
  bad=$(awk '$1 == "spawn" { live[$2] = 1 } $1 == "reaped" { delete live[$2] }
             $1 == "signal" && !($2 in live) { print $2 }' "$trace" | sort -u | xargs)
  check_stopped=$(value stopped)
  if [ -z "$bad" ]; then ok "signalled only its own unreaped children ($(grep -c '^signal ' "$trace") signals)"
  else fail "signalled pids it had not started or had already waited for: $bad"; fi
  if [ "$(grep -x -e "signal $check_stopped" -e "reaped $check_stopped" "$trace" | paste -sd ,)" = \
    "signal $check_stopped,reaped $check_stopped" ]; then
    ok "the stopped bridge ($check_stopped) signalled through the registry, then taken off the list"
  else fail "the stopped bridge ($check_stopped): $(grep -x ".* $check_stopped" "$trace" | paste -sd ,)"; fi
  grep -qx "signal $(value app)" "$trace" || fail "parkanchor.exe ($(value app)) was not stopped by the cleanup"
  if kill -0 "$stranger" 2>/dev/null && [ ! -s "$signals" ]; then ok "the stranger (pid $stranger) untouched"
  else fail "the stranger got: $(paste -sd ' ' "$signals") (alive: $(kill -0 "$stranger" 2>/dev/null && echo yes || echo no))"; fi
  cleanup_signal KILL "$stranger" || true
  cleanup_wait "$stranger" 2>/dev/null || true
done

checks_end "cleanup test"
