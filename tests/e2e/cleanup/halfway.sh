#!/usr/bin/env bash
# A script of the end-to-end kind that fails half-way, for cleanup_test.sh: a display and prefix of
# its own, the stand-in bridge started and stopped (waited for), started again, parkanchor.exe
# showing its window, a temporary folder; then it ends with everything still running. What it made
# is written to STATE as "KEY VALUE" lines.
#   halfway.sh BUILD_DIR STATE HOW STRANGER_PID
# HOW: "fail" (a failing command under set -e), "term" (SIGTERM, as an impatient caller sends,
# and a second one while the cleanup runs), "wait" (it waits, as a test polls, until signalled) or
# "wait-wine" (it waits in a Wine program in the foreground, for a status never shown).
# STRANGER_PID ("-" for none) is put on the cleanup list as if a pid of ours had ended and the
# system had handed its number to that process.
set -euo pipefail
build=$(cd "$1" && pwd)
state=$2
how=$3
stranger=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/winenv.sh"
source "$here/../../../scripts/lib/bridgectl.sh"
winenv_init "$build"
logs=$(mktemp -d "${TMPDIR:-/tmp}/halfway.XXXXXX")
cleanup_rm "$logs"
{
  echo "prefix $WINEPREFIX"
  echo "display $DISPLAY"
  echo "xvfb $WINENV_DISPLAY_PID"
  echo "tmp $logs"
  echo "server $WINENV_SERVER_DIR"
} >>"$state"

bridge_start "$logs/bridge1.log"
echo "stopped $BRIDGE_PID" >>"$state"
bridge_stop
bridge_start "$logs/bridge2.log"
echo "bridge $BRIDGE_PID" >>"$state"
winenv_spawn parkanchor "$WINE" "$build/shell/parkanchor.exe"
echo "app $WINENV_PID" >>"$state"
caption=$WINENV_CAPTION
"$WINE" "$build/tools/wininspect/wininspect.exe" wait-status "$caption" "CONNECTED TO FS" 60000 >/dev/null
[ "$stranger" = - ] || CLEANUP_PIDS+=("$stranger")
echo "halfway" >>"$state"
case $how in
  fail) false ;;
  term)
    # The handler added last runs first, after the listed children are stopped and before the
    # prefix, the display and the folders go.
    cleanup_add kill -TERM $$
    kill -TERM $$
    ;;
  wait) while :; do nap 1; done ;;
  wait-wine) "$WINE" "$build/tools/wininspect/wininspect.exe" wait-status "$caption" "never shown" 600000 ;;
esac
echo "not reached" >>"$state"
