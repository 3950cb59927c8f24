#!/usr/bin/env bash
# Every native test suite under valgrind's memcheck, in a build without sanitizers (the two do not
# mix): fails on any memory error or definite leak.
#   scripts/valgrind.sh [BUILD_DIR]     default build/valgrind
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/valgrind}

cmake --preset native -B "$build" -DPARKANCHOR_SANITIZE=OFF >/dev/null
cmake --build "$build"
status=0
for suite in "$build"/tests/*/*_tests; do
  # nouserintercepts: the allocation-counting suite replaces operator new itself and must keep it.
  if valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
       --soname-synonyms=somalloc=nouserintercepts "$suite" --gtest_brief=1 >"$build/valgrind-$(basename "$suite").log" 2>&1; then
    echo "valgrind: $(basename "$suite") clean ($(grep -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$build/valgrind-$(basename "$suite").log"))"
  else
    echo "valgrind: $(basename "$suite") FAILED, see $build/valgrind-$(basename "$suite").log"
    status=1
  fi
done
exit $status
