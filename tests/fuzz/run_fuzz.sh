#!/usr/bin/env bash
# Runs a libFuzzer target for a while from a corpus without writing into it: new inputs go to a
# temporary first corpus directory, removed afterwards. A finding stops the run with a non-zero
# status and is kept in the artifacts directory. The run is a stretch of time, and on a loaded
# machine at the lowest priority it may get little of it: it says how many inputs it ran, and fails
# below MIN_RUNS. Shown: the fuzzer's seed and its summary lines; all of its output on a failure.
#
#   run_fuzz.sh FUZZER CORPUS_DIR ARTIFACT_DIR SECONDS MIN_RUNS [more libFuzzer flags]
set -euo pipefail
fuzzer=$1 corpus=$2 artifacts=$3 seconds=$4 min_runs=$5
shift 5
source "$(dirname "$0")/../../scripts/lib/cleanup.sh"
work=$(mktemp -d)
cleanup_rm "$work"
mkdir -p "$artifacts" "$work/corpus"
log=$work/fuzz.log
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$@" "$work/corpus" "$corpus" >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  cat "$log"
  echo "run_fuzz: the fuzzer failed (exit code $status)"
  exit "$status"
fi
grep -E '^(INFO: Seed:|#[0-9]+[[:space:]]+(INITED|DONE)|Done |stat::)' "$log" || true

# libFuzzer's last words: "Done 597872 runs in 61 second(s)".
done_line=$(grep -E '^Done [0-9]+ runs in [0-9]+ second' "$log" | tail -n 1) || true
if ! [[ $done_line =~ ^Done\ ([0-9]+)\ runs\ in\ ([0-9]+)\ second ]]; then
  cat "$log"
  echo "run_fuzz: FAIL: no \"Done N runs in S second(s)\" line from the fuzzer"
  exit 1
fi
runs=${BASH_REMATCH[1]} took=${BASH_REMATCH[2]}
rate=""
[ "$took" -eq 0 ] || rate=" ($((runs / took)) a second)"
echo "run_fuzz: $runs inputs in $took s$rate; floor $min_runs"
if [ "$runs" -lt "$min_runs" ]; then
  echo "run_fuzz: FAIL: $runs inputs, below the floor of $min_runs: too few to count as fuzzing"
  exit 1
fi
