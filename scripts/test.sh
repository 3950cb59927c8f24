#!/usr/bin/env bash
# Builds and runs every test: the native suites (ASan + UBSan, then under valgrind), the benchmarks once briefly, a
# minute of fuzzing, the format and static-analysis checks, then the Windows programs and their
# end-to-end tests under Wine on a private virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

cmake --preset native
cmake --build --preset native
ctest --preset native -j "$(nproc)"
bash scripts/valgrind.sh

cmake --preset bench
cmake --build --preset bench
ctest --preset bench

# The fuzzing minute is a fixed stretch of time, not of work: it runs beside the Windows build
# and lint (never beside the Wine tests, which time what the user sees).
cmake --preset fuzz
cmake --build --preset fuzz
# A group of its own, so that a failure below stops the fuzzer too, not only ctest.
setsid ctest --preset fuzz >build/fuzz/ctest.log 2>&1 &
fuzz_pid=$!
trap 'kill -- -"$fuzz_pid" 2>/dev/null || true' EXIT

cmake --preset windows
cmake --build --preset windows
bash scripts/lint.sh

fuzz_status=0
wait "$fuzz_pid" || fuzz_status=$?
trap - EXIT
cat build/fuzz/ctest.log
[ "$fuzz_status" -eq 0 ] || { echo "test: the fuzzing run failed"; exit "$fuzz_status"; }

ctest --preset windows
