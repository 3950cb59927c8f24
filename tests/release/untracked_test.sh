#!/usr/bin/env bash
# scripts/release.sh builds the release of a commit: with a file there that the commit does not
# hold (an icon drawing left untracked in shell/res, which the build picks up by name; an ignored
# one there; a stray file anywhere) it refuses before building anything and names the file. On a
# clean checkout it goes on to the build.
#   untracked_test.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
source "$src/scripts/lib/cleanup.sh"
source "$src/tests/checks.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/parkanchor-untracked.XXXXXX")
cleanup_rm "$work"

# A repository of its own with the sources as git sees them here (edits included), committed.
repo=$work/repo
mkdir -p "$repo"
git -C "$src" ls-files -z --cached --others --exclude-standard |
  (cd "$src" && tar --null --files-from=- -cf -) | tar -x -C "$repo"
git -C "$repo" init -q
git -C "$repo" add -A
git -C "$repo" -c user.name=test -c user.email=test@example.invalid commit -qm sources

# A cmake that only says it was reached: past the checks, the release would build.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "cmake reached" >&2\nexit 3\n' >"$work/bin/cmake"
chmod +x "$work/bin/cmake"
release() { (cd "$repo" && PATH=$work/bin:$PATH bash scripts/release.sh --no-setup 2>&1); }

out=$(release) || true
if [[ $out == *"cmake reached"* ]]; then ok "a clean checkout goes on to the build"
else fail "a clean checkout was refused: $out"; fi

# FILE  HOW (untracked, or ignored through the repository's own exclude list)
while read -r file how; do
  echo "== $file ($how)"
  cp "$repo/shell/res/parkanchor-32.svg" "$repo/$file"
  [ "$how" = untracked ] || echo "/$file" >>"$repo/.git/info/exclude"
  rc=0
  out=$(release) || rc=$?
  check_eq "exit code with $file" "$rc" 1
  if [[ $out == *"does not hold"*"  $file"* ]]; then ok "refused, naming $file"
  else fail "not refused by name: $out"; fi
  if [[ $out != *"cmake reached"* ]] && [ ! -e "$repo/build/release" ]; then ok "nothing built"
  else fail "the build started with $file there"; fi
  rm -f "$repo/$file"
  : >"$repo/.git/info/exclude"
done <<'CASES'
shell/res/parkanchor-40.svg untracked
shell/res/parkanchor-48.svg ignored
notes.txt untracked
CASES

checks_end "untracked files in a release"
