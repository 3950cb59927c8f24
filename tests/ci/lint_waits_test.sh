#!/usr/bin/env bash
# scripts/lint_waits.sh on a fixture of waits: each line marked "# bad: TEXT" must be reported with
# TEXT, and nothing else (the waits that start nothing, and the one-off pipelines after a wait).
#   lint_waits_test.sh WORK_DIR
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$1
rm -rf "$work"
mkdir -p "$work"
fixture=$work/waits_fixture.sh

cat >"$fixture" <<'EOF'
# shellcheck shell=bash
f=log
wait_for 5 grep -q ready "$f"  # bad: wait_for grep: runs grep
counted() { [ "$(grep -c ready "$f")" -gt 0 ]; }
wait_for 5 counted  # bad: wait_for counted: a $(command) substitution (in counted)
piped() { tail -n 1 "$f" | grep -q ready; }
wait_for 5 piped  # bad: wait_for piped: a pipeline (in piped)
far() { inner_far; }
inner_far() { awk 'BEGIN { exit 1 }'; }
wait_for 5 far  # bad: wait_for far: runs awk (in far -> inner_far)
asked() { [ "$(bridge_status writes)" -gt 0 ]; }
wait_for 5 asked  # bad: wait_for asked: a $(command) substitution (in asked)
ticked() { [ `date +%s` -gt 0 ]; }
wait_for 5 ticked  # bad: wait_for ticked: a `command` substitution (in ticked)
named() { "$WINE" wininspect.exe show x; }
wait_for 5 named  # bad: wait_for named: a program named by "$WINE" (in named)
while [ "$(wc -l <"$f")" -lt 3 ]; do  # bad: a while loop that polls: a $(command) substitution
  nap 0.1
done
sleep 1  # bad: sleep starts a process: pause with nap

# Waits that start nothing, and one-off checks after them.
seen() { log_has "$f" '^(ready|done) '; }
wait_for 5 seen
wait_for 5 bridge_above writes 0
wait_for 5 [ -e "$f" ]
matched() { [[ $x =~ ^(a|b)\ (c)$ ]] && printf -v y '%s' "$x" && local z=(1 2) && ((z[0] < 2)); }
wait_for 5 matched
until log_count "$f" 2; do
  nap 0.1
done
lines=$(grep -c ready "$f" | tr -d ' ')
for ((i = 0; i < 3; i++)); do echo "$(date)" | cat; done
EOF

out=$(cd "$root" && bash scripts/lint_waits.sh "$fixture" 2>&1)
rc=$?
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
[ "$rc" -ne 0 ] || fail "the lint passed a fixture of waits that start processes"
reported=$(grep -c "^$fixture:" <<<"$out")
expected=0
while IFS= read -r entry; do
  line=${entry%%:*}
  text=${entry#*# bad: }
  expected=$((expected + 1))
  if grep -qF -- "$fixture:$line: $text" <<<"$out"; then echo "ok   line $line: $text"
  else fail "line $line not reported as '$text'"; fi
done < <(grep -n '# bad: ' "$fixture")
# Every report is one of the marked lines': nothing that starts no process is reported.
while IFS= read -r report; do
  line=${report#"$fixture":}
  line=${line%%:*}
  sed -n "${line}p" "$fixture" | grep -q '# bad: ' || fail "reported, though it starts nothing: $report"
done < <(grep "^$fixture:" <<<"$out")
echo "     $reported reports for $expected marked lines"
if [ "$failures" -ne 0 ]; then
  echo "the lint said:"
  echo "$out"
  exit 1
fi
echo "lint_waits test passed"
