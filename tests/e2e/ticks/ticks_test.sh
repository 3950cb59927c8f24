#!/usr/bin/env bash
# Ticks never nest and never stop, under Wine: ticknest's timer handler runs a message pump of its
# own and then the timer's error box, each for ten timer periods; the ticks that fall due inside
# those loops must be dropped by the window layer, not run inside the busy tick. Then a tick throws
# an int: the timer shows the fixed text and the ticks after it must run. Fails when any tick ran
# nested, when ticking stopped after the int, and when the run did not produce the situation at all
# (no tick fell due inside a loop, a box missing). The boxes are shown in the common controls'
# sixth version, the look of today's Windows, which a start without a box does not load.
#   ticks_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/winenv.sh"
source "$here/../../checks.sh"
winenv_init "$build"
out=$(mktemp "${TMPDIR:-/tmp}/ticknest.XXXXXX")
cleanup_rm "$out"

# ticknest closes itself after its last tick, or gives up after a minute.
winenv_spawn ticknest "$WINE" "$build/tests/e2e/ticks/ticknest.exe" >"$out" 2>&1 </dev/null
rc=0
cleanup_wait "$WINENV_PID" || rc=$?
line=$(grep -a '^ticks=' "$out" | tr -d '\r' || true)
echo "ticknest (exit $rc): ${line:-no result line}"
field() { sed -n "s/.*\<$1=\(-\?[0-9]*\).*/\1/p" <<<"$line"; }

[ -n "$line" ] || fail "ticknest printed no result: $(cat "$out")"
[ "$(field nested)" = 0 ] || fail "$(field nested) tick(s) ran inside a busy tick"
[ "${line#*gave_up}" = "$line" ] || fail "ticknest did not finish within its minute"
[ "$(field due_in_pump)" -gt 0 ] 2>/dev/null || fail "no tick fell due inside the handler's pump"
[ "$(field due_in_box)" -gt 0 ] 2>/dev/null || fail "no tick fell due inside the error box"
[ "$(field boxes)" = 2 ] || fail "$(field boxes) of the 2 error boxes shown"
[ "$(field unknown)" = 1 ] || fail "the thrown int's box did not carry the fixed text"
[ "$(field after)" = 3 ] || fail "ticking did not go on after the thrown int"
[ "$(field controls_at_first_tick)" = 0 ] ||
  fail "common controls loaded before any box (version $(field controls_at_first_tick)): a start pays for them"
[ "$(field controls_in_box)" = 6 ] ||
  fail "the error box showed with common controls version $(field controls_in_box), not the sixth"
[ "$rc" -eq 0 ] || fail "ticknest exit code $rc"
rm -f "$out"
checks_end "ticks test"
