#!/usr/bin/env bash
# Runs a libFuzzer target for a while from a corpus without writing into it: new inputs go to a
# temporary first corpus directory, removed afterwards. A finding stops the run with a non-zero
# status and is kept in the artifacts directory.
#
#   run_fuzz.sh FUZZER CORPUS_DIR ARTIFACT_DIR SECONDS [more libFuzzer flags]
set -euo pipefail
fuzzer=$1 corpus=$2 artifacts=$3 seconds=$4
shift 4
source "$(dirname "$0")/../../scripts/lib/cleanup.sh"
work=$(mktemp -d)
cleanup_rm "$work"
mkdir -p "$artifacts"
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$@" "$work" "$corpus"
