#!/usr/bin/env bash
# The guide's "run one suite" commands (the code block under "## Running one suite" in
# CONTRIBUTING.md) still select tests: each ctest line is run with -N and must list at least one
# test; each line that runs a test program with --gtest_filter must list at least one case. Run after
# every preset the block names is built (scripts/test.sh runs it last).
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t commands < <(awk '
  /^## / { inside = ($0 == "## Running one suite") }
  inside && /^```/ { block = !block; next }
  inside && block' CONTRIBUTING.md | sed 's/[[:space:]]*#.*$//' | grep -E '^(ctest|build/)' || true)
[ "${#commands[@]}" -gt 0 ] || { echo "guide: no commands found under '## Running one suite'"; exit 1; }

failures=0
for command in "${commands[@]}"; do
  case $command in
    ctest*)
      out=$(eval "$command -N" 2>&1) || true
      count=$(sed -n 's/^Total Tests: \([0-9]*\)$/\1/p' <<<"$out")
      ;;
    *)
      out=$(eval "$command --gtest_list_tests" 2>&1) || true
      count=$(grep -c '^  ' <<<"$out" || true)
      ;;
  esac
  if [ "${count:-0}" -gt 0 ]; then
    echo "guide: $count test(s): $command"
  else
    echo "guide: selects no test: $command"
    tail -n 5 <<<"$out" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || { echo "guide: $failures command(s) of CONTRIBUTING.md select nothing"; exit 1; }
