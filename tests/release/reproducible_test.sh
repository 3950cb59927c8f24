#!/usr/bin/env bash
# Two builds of the same sources in two different folders give the same parkanchor.exe and the same
# release zip, byte for byte, and no folder of either build is named inside the exe.
#   reproducible_test.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/parkanchor-repro.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The release script's rule: the last commit's time unless the caller fixed one.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct)}

build_copy() {  # build_copy DIR: the sources as git sees them (edits included), built in DIR
  local dir=$1 start=$SECONDS
  mkdir -p "$dir"
  git -C "$src" ls-files -z --cached --others --exclude-standard |
    (cd "$src" && tar --null --files-from=- -cf -) | tar -x -C "$dir"
  cmake --preset windows -S "$dir" -B "$dir/build" >/dev/null
  cmake --build "$dir/build" --target parkanchor release_texts >/dev/null
  cmake --install "$dir/build" --prefix "$dir/stage" >/dev/null
  python3 "$dir/cmake/pack_zip.py" "$SOURCE_DATE_EPOCH" "$dir/stage" "$dir/release.zip"
  echo "built $dir in $((SECONDS - start)) s"
}

# Different lengths and depths, so a path that leaks shifts or changes bytes.
a=$work/a
b=$work/other/place/b
build_copy "$a"
build_copy "$b"

failures=0
for f in build/shell/parkanchor.exe release.zip; do
  sum_a=$(sha256sum <"$a/$f" | cut -d' ' -f1)
  sum_b=$(sha256sum <"$b/$f" | cut -d' ' -f1)
  if [ "$sum_a" = "$sum_b" ]; then echo "ok   $f identical: $sum_a"
  else echo "FAIL $f differs: $sum_a / $sum_b"; failures=$((failures + 1)); fi
done
cmp -l "$a/build/shell/parkanchor.exe" "$b/build/shell/parkanchor.exe" | head -n 5 || true

# Neither build folder in the exe, as 8-bit or as 16-bit (resource) strings.
for dir in "$a" "$b" "$src"; do
  if strings -a "$a/build/shell/parkanchor.exe" | grep -qF "$dir" ||
     strings -a -el "$a/build/shell/parkanchor.exe" | grep -qF "$dir"; then
    echo "FAIL the exe names $dir"; failures=$((failures + 1))
  fi
done
[ "$failures" -gt 0 ] || echo "ok   no build folder named in the exe"
exit "$failures"
