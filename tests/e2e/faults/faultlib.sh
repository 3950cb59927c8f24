# shellcheck shell=bash
# Sourced by the fault scripts after winenv.sh and bridgectl.sh: parkanchor.exe started and read
# from outside, a watcher that logs every status and title it shows (and any error box), and the
# checks the scripts share.
#
#   faults_init BUILD_DIR NAME     Wine ready, logs in BUILD_DIR/e2e_faults/NAME[-wineN] (kept
#                                  for a look after a failure); what the script starts goes at
#                                  its exit
#   app_start                      parkanchor.exe; APP (Unix pid), APP_WINPID, APP_HEX (as in names)
#   watch_start                    the watcher on parkanchor's window; its lines in WATCH_LOG
#   watch_mark                     line count of WATCH_LOG, to look only at what came after
#   watch_statuses MARK            the statuses shown since MARK, one per line
#   wait_status TEXT SECONDS MARK  wait until the status has read TEXT since MARK
#   wait_title TEXT SECONDS MARK   the same for the title (the watcher may see the status change
#                                  a poll before the title that follows it)
#   wait_now TEXT SECONDS          wait until the status reads TEXT
#   app_intact WHAT                the process lives, no error box, the window answers wininspect
#   blocks_since LINE              client block lines the bridge printed after its log's LINE
#   atoms_check WHAT               of the global atoms naming the program's blocks, only the open
#                                  link's (the bridge's last client block) is registered
#   ok/fail/check_eq (tests/checks.sh), check_le   checks, counted in `failures`

source "$(dirname "${BASH_SOURCE[0]}")/../../checks.sh"

# check_le WHAT A B: A <= B, as numbers (decimals allowed).
check_le() {
  if awk -v a="$2" -v b="$3" 'BEGIN{exit !(a != "" && a + 0 <= b + 0)}'; then ok "$1 ($2 <= $3)"
  else fail "$1: $2 is not <= $3"; fi
}
inspect() { "$WINE" "$build/tools/wininspect/wininspect.exe" "$@"; }
kit() { "$WINE" "$build/tests/e2e/faults/faultkit.exe" "$@"; }

atoms_check() {
  local counter atoms
  counter=$(grep -a ' client block ' "$BRIDGE_LOG" | tail -n 1 | tr -d '\r' | sed 's/.*://')
  atoms=$(kit atoms "FsasmLib:IPC:$APP_HEX:" 1 "0x$counter" | tr -d '\r')
  echo "     $atoms"
  check_eq "$1" "$(sed -n 's/.* names=//p' <<<"$atoms")" "FsasmLib:IPC:$APP_HEX:$counter"
}
value() { printf '%s\n' "$shown" | sed -n "s/^$1=//p" | tr -d '\r'; }

faults_init() {
  build=$(cd "$1" && pwd)
  # One folder for each Wine: the same script runs under both at once.
  work=$build/e2e_faults/$2${PARKANCHOR_WINE:+-wine$PARKANCHOR_WINE}
  rm -rf "$work"
  mkdir -p "$work"
  winenv_init "$build" || {
    echo "FAIL no Wine environment"
    exit 1
  }
  caption=$WINENV_CAPTION
  cleanup_add faults_remove_fifos
}

# The scripts' own fifos, which nobody can read after a run.
faults_remove_fifos() { rm -f "$work"/*.in; }

# Ends the script: a summary, the tails of the logs on failure.
faults_finish() {
  local name=$1
  if [ "$failures" -eq 0 ]; then
    echo "$name passed"
    exit 0
  fi
  echo "$failures check(s) failed; logs in $work"
  local f
  for f in "$work"/*.log; do
    [ -s "$f" ] && { echo "--- last lines of $f"; tail -n 25 "$f"; }
  done
  exit 1
}

app_start() {
  winenv_spawn parkanchor "$WINE" "$build/shell/parkanchor.exe"
  APP=$WINENV_PID
  shown=$(inspect show "$caption" 60000) || {
    fail "parkanchor's window did not appear"
    return 1
  }
  APP_WINPID=$(value pid)
  # shellcheck disable=SC2034  # read by the scripts that source this
  APP_HEX=$(printf '%X' "$APP_WINPID")
}

watch_start() {
  WATCH_LOG=$work/watch.log
  winenv_spawn watcher "$WINE" "$build/tests/e2e/faults/faultkit.exe" watch "$caption" 3600 \
    >"$WATCH_LOG" 2>&1 </dev/null
  wait_for 60 watch_began || fail "the watcher never saw a status"
}
watch_began() { watch_texts 0 status && [ ${#WATCH_TEXTS[@]} -gt 0 ]; }

watch_mark() { log_lines "$WATCH_LOG"; echo "${#LOG_LINES[@]}"; }
# The KEY (status, title) texts of the watcher's lines after line MARK, in WATCH_TEXTS; without
# starting a process, as the waits below poll it.
watch_texts() {  # watch_texts MARK KEY
  local line
  WATCH_TEXTS=()
  log_lines "$WATCH_LOG" "$1"
  for line in "${LOG_LINES[@]}"; do
    [[ $line =~ ^t=[0-9]*\ $2=(.*)$ ]] && WATCH_TEXTS+=("${BASH_REMATCH[1]}")
  done
  return 0
}
watch_print() { watch_texts "$1" "$2"; [ ${#WATCH_TEXTS[@]} -eq 0 ] || printf '%s\n' "${WATCH_TEXTS[@]}"; }
watch_statuses() { watch_print "$1" status; }
watch_titles() { watch_print "$1" title; }
# The status shown last, in WATCH_NOW (empty before the first).
watch_latest() {
  watch_texts 0 status
  WATCH_NOW=""
  [ ${#WATCH_TEXTS[@]} -eq 0 ] || WATCH_NOW=${WATCH_TEXTS[${#WATCH_TEXTS[@]} - 1]}
}
watch_now() { watch_latest; echo "$WATCH_NOW"; }
# One line: the statuses since MARK joined by " > ", for messages and exact comparisons.
watch_story() { watch_statuses "$1" | paste -sd '>' | sed 's/>/ > /g'; }
text_seen() {  # text_seen KEY TEXT MARK
  local text
  watch_texts "$3" "$1"
  for text in "${WATCH_TEXTS[@]}"; do [ "$text" = "$2" ] && return 0; done
  return 1
}
wait_status() { wait_for "$2" text_seen status "$1" "$3"; }
wait_title() { wait_for "$2" text_seen title "$1" "$3"; }
now_is() { watch_latest; [ "$WATCH_NOW" = "$1" ]; }
wait_now() { wait_for "$2" now_is "$1"; }
count_status() { watch_statuses "$2" | grep -cxF "$1"; }

# The process runs, never opened a dialog box, its window is still there and answers wininspect.
app_intact() {
  local what=$1
  kill -0 "$APP" 2>/dev/null || fail "$what: parkanchor's process has ended"
  if grep -a 'box=' "$WATCH_LOG" >/dev/null; then
    fail "$what: parkanchor opened a dialog box: $(grep -a 'box=' "$WATCH_LOG" | head -n 1)"
  fi
  grep -aq ' gone' "$WATCH_LOG" && fail "$what: parkanchor's window went away"
  shown=$(inspect show "$caption" 10000) || true
  if [ "$(value caption)" = "$caption" ] && [ -n "$(value status)" ]; then
    ok "$what: alive, no error box, window answers (status '$(value status)')"
  else
    fail "$what: the window does not answer wininspect"
  fi
}

# The bridge's log as the waits read it: whole lines, without starting a process.
bridge_mark() { log_count "$BRIDGE_LOG"; echo "$LOG_COUNT"; }
# The client blocks the bridge served after its log's line $1, in BLOCKS; printed by blocks_since.
blocks_count() {
  local line
  BLOCKS=0
  log_lines "$BRIDGE_LOG" "$1"
  for line in "${LOG_LINES[@]}"; do [[ $line == *' client block '* ]] && BLOCKS=$((BLOCKS + 1)); done
  return 0
}
blocks_since() { blocks_count "$1"; echo "$BLOCKS"; }
bridge_seen() { log_has "$BRIDGE_LOG" "$1" "$2"; }  # bridge_seen ERE LINE
writes_above() { bridge_above writes "$1"; }
