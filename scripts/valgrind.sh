#!/usr/bin/env bash
# Every native test suite under valgrind's memcheck, in a build without sanitizers (the two do not
# mix): fails on any memory error or definite leak.
#   scripts/valgrind.sh [BUILD_DIR]     default build/valgrind
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/valgrind}

# Line tables are all that memcheck's reports need (file and line of each frame), and they build
# faster than full debug information. In clang's own DWARF version where the installed valgrind
# reads it, else in DWARF 4: Debian 12's valgrind cannot read Debian 12's clang's DWARF 5 and says
# so for every program, Debian 13's reads it. A program of two lines tells which.
dwarf_flags() {
  local dir flag=""
  dir=$(mktemp -d)
  printf 'int main() { return 0; }\n' >"$dir/probe.cpp"
  clang++ -O2 -g1 "$dir/probe.cpp" -o "$dir/probe"
  [ -z "$(valgrind -q "$dir/probe" 2>&1)" ] || flag=" -gdwarf-4"
  rm -rf "$dir"
  echo "-O2 -g1$flag -DNDEBUG"
}
flags=$(dwarf_flags)
echo "valgrind: $(valgrind --version), building with $flags"
cmake --preset native -B "$build" -DPARKANCHOR_SANITIZE=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" >/dev/null
cmake --build "$build"
# One suite under memcheck; its log beside the build.
run_suite() {
  local suite=$1 log
  log="$2/valgrind-$(basename "$suite").log"
  # nouserintercepts: the allocation-counting suite replaces operator new itself and must keep it.
  if valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
       --soname-synonyms=somalloc=nouserintercepts "$suite" --gtest_brief=1 >"$log" 2>&1; then
    echo "valgrind: $(basename "$suite") clean ($(grep -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$log"))"
  else
    echo "valgrind: $(basename "$suite") FAILED, see $log"
    return 1
  fi
}
export -f run_suite
# The suites side by side, one per core (VALGRIND_JOBS to change): xargs fails when any of them did.
# shellcheck disable=SC2016  # the inner shell expands its own arguments
printf '%s\n' "$build"/tests/*/*_tests |
  xargs -P "${VALGRIND_JOBS:-$(nproc)}" -I{} bash -c 'run_suite "$1" "$2"' _ {} "$build"
