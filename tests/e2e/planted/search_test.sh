#!/usr/bin/env bash
# The process-wide library search the program limits at start-up, tested where Wine can show it.
#
#   search_test.sh BUILD_DIR limited
#     Wine is told to prefer a found copy of the theme library over its own (WINEDLLOVERRIDES,
#     native first, for uxtheme), and a marked copy of it (planted.dll) lies beside the exe. The
#     system loads that library on the program's behalf once its window is drawn, and Wine looks
#     for it along the process's search order: a process that did not limit its search takes the
#     copy. parkanchor.exe must start, connect and close without the copy leaving its mark, the
#     theme library taken from the system folder. oldloader.exe (the program's own start-up on a
#     system that cannot limit the search, tests/e2e/planted/oldloader.cpp) must take the copy:
#     without that, Wine did not route the load through the search order and the first run proved
#     nothing.
#   search_test.sh BUILD_DIR missing
#     The start-up where the system lacks the function that limits the search (Windows 7 without
#     its loader update): oldloader.exe, nothing planted, must ask for the function, carry on
#     without it, connect, show the link's loss, and end with 0 when closed.
set -euo pipefail
build=$(cd "$1" && pwd)
mode=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/winenv.sh"
source "$here/../../../scripts/lib/bridgectl.sh"
winenv_init "$build"
work=$(mktemp -d "${TMPDIR:-/tmp}/search.XXXXXX")
cleanup_rm "$work"
inspect="$build/tools/wininspect/wininspect.exe"
caption=$WINENV_CAPTION
oldloader=$build/tests/e2e/planted/oldloader.exe
source "$here/../../checks.sh"

# run_copy EXE [LIBRARY]: a copy of EXE in a folder of its own under $work (with planted.dll as
# LIBRARY.dll beside it, when given), started from $work with the load trace on. Waits for it to
# connect to the bridge, then, unless the bridge was stopped meanwhile by the caller's STOP_BRIDGE,
# closes it; checks that it connected. Leaves the folder in COPY_DIR, the exit code in COPY_RC
# (empty: it did not end), what it printed in $COPY_DIR.out and the trace in $COPY_DIR.trace.
STOP_BRIDGE=""
run_copy() {
  local exe=$1 library=${2:-} program connected=0
  COPY_DIR=$work/$(basename "$exe" .exe)
  mkdir -p "$COPY_DIR"
  cp "$exe" "$COPY_DIR/"
  [ -z "$library" ] || cp "$build/tests/e2e/planted/planted.dll" "$COPY_DIR/$library.dll"
  cd "$work"
  WINEDEBUG=+loaddll winenv_spawn "$(basename "$exe")" "$WINE" "$COPY_DIR/$(basename "$exe")" \
    >"$COPY_DIR.out" 2>"$COPY_DIR.trace" </dev/null
  program=$WINENV_PID
  if "$WINE" "$inspect" wait-status "$caption" "CONNECTED TO FS" 60000 >/dev/null; then
    ok "$(basename "$exe") started and connected"
    connected=1
  else fail "$(basename "$exe") did not start and connect"; fi
  if [ "$connected" = 1 ] && [ -n "$STOP_BRIDGE" ]; then
    bridge_stop
    if "$WINE" "$inspect" wait-status "$caption" "disconnected from FS" 30000 >/dev/null; then
      ok "$(basename "$exe") showed the link's loss"
    else fail "$(basename "$exe") did not show the link's loss"; fi
  fi
  "$WINE" "$inspect" close "$caption" >/dev/null 2>&1 || true
  gone() { ! kill -0 "$program" 2>/dev/null; }
  COPY_RC=""
  if wait_for 30 gone; then
    COPY_RC=0
    cleanup_wait "$program" || COPY_RC=$?
  fi
}

# Whether the latest copy's trace shows LIBRARY loaded from the system folder (the trace doubles
# each backslash of a path).
from_system_folder() {
  tr -d '\r' <"$COPY_DIR.trace" | sed -n 's/.*Loaded L"\([^"]*\)".*/\1/p' | sed 's/\\\\/\\/g' |
    grep -qix "c:\\\\windows\\\\system32\\\\$1\.dll"
}

case $mode in
  limited)
    export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;uxtheme=n,b"
    bridge_start "$work/bridge.log"
    run_copy "$build/shell/parkanchor.exe" uxtheme
    check_eq "parkanchor.exe exit code" "${COPY_RC:-none, still running}" 0
    if [ ! -e "$COPY_DIR/uxtheme.dll.loaded" ]; then
      ok "the copy beside parkanchor.exe was not taken, though Wine was told to prefer it"
    else fail "the copy beside parkanchor.exe was taken: the process's search is not limited"; fi
    if from_system_folder uxtheme; then ok "uxtheme taken from the system folder"
    else fail "uxtheme not loaded from the system folder (the run stopped short, or it came from elsewhere)"; fi

    run_copy "$oldloader" uxtheme
    if [ -e "$COPY_DIR/uxtheme.dll.loaded" ]; then
      ok "without the limit the copy is taken: the check above can fail"
    else fail "without the limit the copy was not taken either: this Wine does not look for uxtheme along the search order, and the check above proves nothing"; fi
    ;;
  missing)
    bridge_start "$work/bridge.log"
    STOP_BRIDGE=1
    run_copy "$oldloader"
    asked=$(grep -a '^asked=' "$COPY_DIR.out" | tr -d '\r' || true)
    check_eq "the start-up asked for the function" "${asked:-nothing printed}" asked=1
    check_eq "exit code" "${COPY_RC:-none, still running}" 0
    ;;
  *)
    echo "usage: search_test.sh BUILD_DIR limited|missing" >&2
    exit 2
    ;;
esac
checks_end "search test ($mode)"
