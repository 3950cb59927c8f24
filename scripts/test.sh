#!/usr/bin/env bash
# Builds and runs every test: the native suites (ASan + UBSan, then under valgrind), the benchmarks once briefly, a
# minute of fuzzing, the format and static-analysis checks, then the Windows programs and their
# end-to-end tests under Wine on a private virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

cmake --preset native
cmake --build --preset native
ctest --preset native
bash scripts/valgrind.sh

cmake --preset bench
cmake --build --preset bench
ctest --preset bench

cmake --preset fuzz
cmake --build --preset fuzz
ctest --preset fuzz

cmake --preset windows
cmake --build --preset windows
bash scripts/lint.sh
ctest --preset windows
