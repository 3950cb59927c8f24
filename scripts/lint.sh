#!/usr/bin/env bash
# Format and static-analysis checks on our own C++: fails on any change clang-format would make
# and on any clang-tidy finding (.clang-tidy). Needs the native build's compile database.
#   scripts/lint.sh            check
#   scripts/lint.sh --fix      reformat in place (tidy findings still need a hand)
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${sources[@]}"
  exit 0
fi
clang-format --dry-run --Werror "${sources[@]}"
echo "lint: clang-format clean (${#sources[@]} files)"

# Tidy what the native build compiles (the Win32 files need the cross compiler's headers).
[ -f build/native/compile_commands.json ] || cmake --preset native >/dev/null
mapfile -t units < <(python3 -c '
import json, os, sys
root = os.getcwd()
for e in json.load(open("build/native/compile_commands.json")):
    f = os.path.relpath(e["file"], root)
    if not f.startswith(("build/", "..")):
        print(f)' | sort -u)
run-clang-tidy-14 -quiet -p build/native "${units[@]}" >/tmp/parkanchor-tidy.log 2>&1 || {
  grep -E 'warning:|error:' /tmp/parkanchor-tidy.log | sort -u
  echo "lint: clang-tidy findings (full log in /tmp/parkanchor-tidy.log)"
  exit 1
}
echo "lint: clang-tidy clean (${#units[@]} files)"
