#!/usr/bin/env bash
# A start the platform refuses, on the program's real Win32 back end under Wine: startcheck refuses
# one system call of the window layer while the window is made (the timer, either window class,
# the application window, the form, the status line, the message hook; and memory running out
# while the form is made), or the message loop's GetMessage once the window is on the screen. Each
# time the box shows the framework's text with the program's title, no window of the program
# exists beside it (but the window whose loop failed) or after it, and the process ends with exit
# code 1.
# Then parkanchor.exe closed while its link is open ends with 0.
#   refused_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/winenv.sh"
source "$here/../../../scripts/lib/bridgectl.sh"  # bridge_start, wait_for
source "$here/../../checks.sh"
winenv_init "$build"
logs=$(mktemp -d "${TMPDIR:-/tmp}/refused-test.XXXXXX")
cleanup_rm "$logs"
startcheck="$build/tests/e2e/refused/startcheck.exe"

# refused CALL N TEXT [bad_alloc]: the Nth CALL refused; the box must read TEXT. With BESIDE set
# (the program's window classes, sorted), those windows stand beside the box (the loop failed with
# the window on the screen); without, none does (the start failed). None is left after it.
refused() {
  local call=$1 n=$2 text=$3 how=("${@:4}") rc=0 out what
  what="$call call $n${how[*]:+ (${how[*]})}"
  out="$logs/startcheck.out"
  # startcheck gives up on the box after 30 s; a minute bounds the whole start.
  winenv_spawn "startcheck $what" timeout 60 "$WINE" "$startcheck" "$call" "$n" "${how[@]}" \
    >"$out" 2>&1 </dev/null
  cleanup_wait "$WINENV_PID" || rc=$?
  local shown
  shown=$(tr -d '\r' <"$out")
  value() { sed -n "s/^$1=//p" <<<"$shown"; }
  echo "startcheck $what (exit $rc):"
  grep -E '^(refused|box|caption|left|visible|after)=' <<<"$shown" | sed 's/^/  /' || true
  if [ "$(value refused)" = 1 ] && [ "$(value box)" = "$text" ] &&
    [ "$(value caption)" = Parkanchor ]; then
    ok "$what refused: the box reads \"$text\", titled Parkanchor"
  else
    fail "$what refused: expected one refusal and the box \"$text\" titled Parkanchor"
  fi
  local beside
  beside=$(value left | tr ' ' '\n' | sort | xargs)
  if [ -n "${BESIDE:-}" ]; then
    if [ -n "$(value caption)" ] && [ "$beside" = "$BESIDE" ] && grep -q '^after=$' <<<"$shown"; then
      ok "$what refused: the box stands beside the program's window ($BESIDE), and nothing is left after it"
    else
      fail "$what refused: expected $BESIDE beside the box and nothing after (beside: '$beside', after: '$(value after)')"
    fi
  elif [ -n "$(value caption)" ] && [ -z "$(value left)" ] && [ -z "$(value visible)" ] &&
    grep -q '^after=$' <<<"$shown"; then
    ok "$what refused: no window of the program beside the box, nor after it"
  else
    fail "$what refused: windows left (beside the box: '$(value left)', visible: '$(value visible)', after: '$(value after)')"
  fi
  check_eq "$what refused: exit code" "$rc" 1
}

refused SetTimer 1 "Not enough timers available"
refused RegisterClassExA 1 "RegisterClass failed (error 8)"
refused RegisterClassExA 2 "RegisterClass failed (error 8)"
refused CreateWindowExA 1 "CreateWindowEx (application) failed (error 8)"
refused CreateWindowExA 2 "CreateWindowEx (form) failed (error 8)"
refused CreateWindowExA 3 "CreateWindowEx (label) failed (error 8)"
refused SetWindowsHookExA 1 "SetWindowsHookEx failed (error 8)"
refused CreateWindowExA 2 "std::bad_alloc" bad_alloc
refused SetWindowsHookExA 1 "std::bad_alloc" bad_alloc
# The loop's first message refused (-1) once the window is on the screen: a failure, never a close.
BESIDE="TParkanchorApplication TParkanchorForm" refused GetMessageA 1 "GetMessage failed (error 8)"

# A normal close stays 0 while the link is open: the window closes without closing it.
exe="$build/shell/parkanchor.exe"
inspect="$build/tools/wininspect/wininspect.exe"
bridge_start "$logs/bridge.log"
winenv_spawn parkanchor "$WINE" "$exe"
program=$WINENV_PID
if "$WINE" "$inspect" wait-status "$WINENV_CAPTION" "CONNECTED TO FS" 60000 >/dev/null; then
  ok "parkanchor.exe connected"
else
  fail "parkanchor.exe did not connect within a minute"
fi
"$WINE" "$inspect" close "$WINENV_CAPTION" || fail "no window to close"
ended() { ! kill -0 "$program" 2>/dev/null; }
wait_for 20 ended || fail "parkanchor.exe still ran 20 s after the close request"
rc=0
cleanup_wait "$program" || rc=$?
check_eq "closed while connected: exit code" "$rc" 0
bridge_say quit
bridge_stop

checks_end "refused start test"
