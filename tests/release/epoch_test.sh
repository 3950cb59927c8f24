#!/usr/bin/env bash
# The time in parkanchor.exe's PE header is read at build time: in a copy of the sources with a git
# history of its own, a plain rebuild after a new commit stamps that commit's time (no new
# configure), SOURCE_DATE_EPOCH in the build's environment wins over it, and a rebuild with
# nothing changed does not relink.
#   epoch_test.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
source "$(dirname "$0")/../../scripts/lib/cleanup.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/parkanchor-epoch.XXXXXX")
cleanup_rm "$work"
export TZ=UTC
unset SOURCE_DATE_EPOCH

git -C "$src" ls-files -z --cached --others --exclude-standard |
  (cd "$src" && tar --null --files-from=- -cf -) | tar -x -C "$work"
cd "$work"
commit_at() {  # commit_at EPOCH MESSAGE: a commit dated EPOCH (author and committer)
  GIT_AUTHOR_DATE="@$1 +0000" GIT_COMMITTER_DATE="@$1 +0000" \
    git -c user.name=test -c user.email=test@invalid commit -q --allow-empty -m "$2"
}
git init -q
git add -A
commit_at 1700000000 first

exe=build/shell/parkanchor.exe
build() { cmake --build build --target parkanchor >/dev/null; }
stamp() { x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^Time\/Date[[:space:]]*//p'; }
failures=0
expect_stamp() {  # expect_stamp WHAT EPOCH
  local want
  want=$(date -u -d "@$2" '+%a %b %e %H:%M:%S %Y')
  if [ "$(stamp)" = "$want" ]; then echo "ok   $1: $want"
  else echo "FAIL $1: stamped '$(stamp)', expected '$want'"; failures=$((failures + 1)); fi
}

cmake --preset windows -B build >/dev/null
build
expect_stamp "first build, the commit's time" 1700000000

linked=$(stat -c %.9Y "$exe")
build
if [ "$(stat -c %.9Y "$exe")" = "$linked" ]; then echo "ok   nothing changed, nothing relinked"
else echo "FAIL the exe was relinked with nothing changed"; failures=$((failures + 1)); fi

commit_at 1700086400 second
build
expect_stamp "rebuilt after a new commit, without configuring" 1700086400

SOURCE_DATE_EPOCH=1600000000 build
expect_stamp "SOURCE_DATE_EPOCH at build time wins" 1600000000
build
expect_stamp "and without it, the commit's time again" 1700086400
exit "$failures"
