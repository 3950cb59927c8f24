#!/usr/bin/env bash
# The bridge killed in the middle of a hold and started again, over and over, under Wine. Every
# cycle: the loss is shown ("disconnected from FS", and no other status) once the bridge is gone;
# after the restart the program reconnects ("CONNECTED TO FS"), the new bridge receives position
# writes of the very position the hold first stored. Afterwards the program holds no
# more handles, views or atoms than before the cycles.
#   restart_test.sh BUILD_DIR [CYCLES]      (default 100; also RESTART_CYCLES; for many more
#                                            cycles run it directly, ctest's timeout fits 100)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/winenv.sh"
source "$here/../../../scripts/lib/bridgectl.sh"
source "$here/../holdcheck.sh"
source "$here/faultlib.sh"
faults_init "$1" restart
cycles=${2:-${RESTART_CYCLES:-100}}

creep=0.02
bridge_start "$work/bridge.log" --creep "$creep"
# Parkanchor comes in once the aircraft has crept away from its spot, so the held position lies
# clearly apart from where a restarted bridge puts the aircraft, and from where a hold that armed
# afresh there would keep it.
# shellcheck disable=SC2317  # called through wait_for
far_enough() { bridge_dist_above 119; }
wait_for 30 far_enough || fail "the aircraft did not creep"
app_start
watch_start
if wait_status "CONNECTED TO FS" 30 0; then ok "connected"; else fail "never connected: $(watch_story 0)"; fi
hold_check "first hold"
held=$HELD
[ -n "$held" ] || faults_finish "restart test"
before=$(kit usage "$APP_WINPID" | tr -d '\r')
echo "     before the cycles: $before"

# One cycle; on a failed check it says which and returns 1.
cycle() {
  local n=$1 mark written
  mark=$(watch_mark)
  bridge_stop
  if ! wait_status "disconnected from FS" 20 "$mark"; then
    fail "cycle $n: loss not shown after the kill: $(watch_story "$mark")"
    return 1
  fi
  bridge_start "$work/bridge.log" --creep "$creep" || {
    fail "cycle $n: bridge did not start"
    return 1
  }
  if ! wait_status "CONNECTED TO FS" 30 "$mark"; then
    fail "cycle $n: not reconnected: $(watch_story "$mark")"
    return 1
  fi
  if ! wait_for 15 writes_above 0; then
    fail "cycle $n: no position writes reached the new bridge"
    return 1
  fi
  written=$(bridge_status held)
  if [ "$written" != "$held" ]; then
    fail "cycle $n: the new bridge was written $written, the hold stored $held"
    return 1
  fi
  wait_title "Parkanchor connected" 10 "$mark" || true
  if [ "$(watch_story "$mark")" != "disconnected from FS > CONNECTED TO FS" ] ||
    [ "$(watch_titles "$mark" | paste -sd '/')" != "Parkanchor disconnect/Parkanchor connected" ]; then
    fail "cycle $n: shown '$(watch_story "$mark")', titles '$(watch_titles "$mark" | paste -sd '/')'"
    return 1
  fi
  [ $((n % 10)) -eq 0 ] && echo "     cycle $n: ok, written $written"
  return 0
}

echo "== $cycles restart cycles"
start=$(date +%s%3N)
survived=0
for n in $(seq "$cycles"); do
  cycle "$n" || break
  survived=$n
done
took=$((($(date +%s%3N) - start) / 1000))
echo "     $survived of $cycles cycles survived in $took s" \
  "($(awk -v t="$took" -v n="$survived" 'BEGIN{printf "%.1f", n ? t / n : 0}') s each)"
check_eq "restart cycles survived" "$survived" "$cycles"

# What the program holds after all the reconnections: the current link's block and atom only.
after=$(kit usage "$APP_WINPID" | tr -d '\r')
echo "     after the cycles:  $after"
figure() { sed -n "s/.* $2=\([0-9]*\).*/\1/p" <<<"$1"; }
check_le "handles after the cycles (listed)" "$(figure "$after" handles_listed)" \
  "$(($(figure "$before" handles_listed) + 4))"
check_le "handles after the cycles (GetProcessHandleCount)" "$(figure "$after" handles)" \
  "$(($(figure "$before" handles) + 4))"
check_eq "mapped views after the cycles" "$(figure "$after" views)" "$(figure "$before" views)"
check_le "pagefile KB after the cycles" "$(figure "$after" pagefile_kb)" \
  "$(($(figure "$before" pagefile_kb) + 1024))"
atoms_check "block names still registered as atoms"

app_intact "after the cycles"
inspect close "$caption"
rc=0
cleanup_wait "$APP" || rc=$?
check_eq "exit code after closing" "$rc" 0
faults_finish "restart test"
