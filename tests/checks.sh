# shellcheck shell=bash
# The checks the test scripts count, sourced by each: ok and fail print one line apiece and fail
# counts it, so a script runs all its checks and reports every failure before it ends.
#
#   ok TEXT                  "ok   TEXT"
#   fail TEXT                "FAIL TEXT", counted in `failures`
#   check_eq WHAT GOT WANT   ok when GOT is WANT, else a failure naming both
#   checks_end NAME          "NAME passed", or "N check(s) failed" and exit 1

failures=0

ok() { echo "ok   $*"; }
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}
check_eq() {
  if [ "$2" = "$3" ]; then ok "$1 ($2)"; else fail "$1: got '$2', expected '$3'"; fi
}
checks_end() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "$1 passed"
}
