#!/usr/bin/env bash
# scripts/release.sh run on the same sources in two different folders gives the same parkanchor.exe,
# zip and SHA256SUMS, byte for byte, and no folder of either build is named inside the exe.
#   reproducible_test.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
source "$(dirname "$0")/../../scripts/lib/cleanup.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/parkanchor-repro.XXXXXX")
cleanup_rm "$work"

# The release script's rule, fixed here so that both copies (which carry no git history) agree.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct)}

release_copy() {  # release_copy DIR: the sources as git sees them (edits included), released in DIR
  local dir=$1 start=$SECONDS
  mkdir -p "$dir"
  git -C "$src" ls-files -z --cached --others --exclude-standard |
    (cd "$src" && tar --null --files-from=- -cf -) | tar -x -C "$dir"
  # --no-setup: a test installs nothing (CI has run scripts/setup.sh).
  env -u PARKANCHOR_SIGN_PFX bash "$dir/scripts/release.sh" --no-setup >/dev/null
  echo "released $dir in $((SECONDS - start)) s"
}

# Different lengths and depths, so a path that leaks shifts or changes bytes.
a=$work/a
b=$work/other/place/b
release_copy "$a"
release_copy "$b"

failures=0
exe=build/release/stage/parkanchor.exe
zip=$(basename "$(echo "$a"/dist/*.zip)")
for f in "$exe" dist/SHA256SUMS "dist/$zip"; do
  for side in "$a" "$b"; do [ -f "$side/$f" ] || { echo "FAIL no $side/$f"; exit 1; }; done
  sum_a=$(sha256sum <"$a/$f" | cut -d' ' -f1)
  sum_b=$(sha256sum <"$b/$f" | cut -d' ' -f1)
  if [ "$sum_a" = "$sum_b" ]; then echo "ok   $f identical: $sum_a"
  else echo "FAIL $f differs: $sum_a / $sum_b"; failures=$((failures + 1)); fi
done
cmp -l "$a/$exe" "$b/$exe" | head -n 5 || true

# Neither build folder in the exe, as 8-bit or as 16-bit (resource) strings.
for dir in "$a" "$b" "$src"; do
  if strings -a "$a/$exe" | grep -qF "$dir" ||
     strings -a -el "$a/$exe" | grep -qF "$dir"; then
    echo "FAIL the exe names $dir"; failures=$((failures + 1))
  fi
done
[ "$failures" -gt 0 ] || echo "ok   no build folder named in the exe"
exit "$failures"
