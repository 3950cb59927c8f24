#!/usr/bin/env bash
# Builds the release of the current commit in a fresh folder of its own (build/release) and writes
#   dist/parkanchor-<version>-win64.zip   parkanchor.exe, README.txt, LICENSE.txt, CHANGELOG.txt,
#                                         FIRST-RUN-CHECKLIST.txt
#   dist/SHA256SUMS                       the SHA-256 of the zip and of the exe inside it
# Two runs on the same commit, from any folder on any machine with the same packages, give the same
# bytes: dates come from SOURCE_DATE_EPOCH (the last commit's time when unset).
# With PARKANCHOR_SIGN_PFX and PARKANCHOR_SIGN_PASS set, the exe is signed before it is packed.
#   scripts/release.sh [--no-setup]   --no-setup: the packages are in place (CI ran setup.sh, or a
#                                     test runs this), so nothing may be installed
set -euo pipefail
cd "$(dirname "$0")/.."

setup=yes
case "${1:-}" in
  "") ;;
  --no-setup) setup=no ;;
  *) echo "usage: scripts/release.sh [--no-setup]" >&2; exit 2 ;;
esac

if git rev-parse --git-dir >/dev/null 2>&1; then
  if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "release: uncommitted changes; a release is built from a commit (commit or stash them)" >&2
    exit 1
  fi
  # The build takes what lies in the source folders, some of it by name (the icon's drawings in
  # shell/res), so a file the commit does not hold would get into the release unseen: refuse any,
  # and in shell/res an ignored one too.
  untracked=$({ git ls-files --others --exclude-standard; git ls-files --others -- shell/res; } | sort -u)
  if [ -n "$untracked" ]; then
    echo "release: files the commit does not hold; a release is built from a commit (add, move" \
      "or delete them):" >&2
    while read -r file; do echo "  $file"; done <<<"$untracked" >&2
    exit 1
  fi
  export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
fi
: "${SOURCE_DATE_EPOCH:?release: not a git checkout; set SOURCE_DATE_EPOCH to the release time}"

[ "$setup" = no ] || bash scripts/setup.sh

build=build/release
stage=$build/stage
rm -rf "$build"
cmake --preset windows -B "$build" >/dev/null
cmake --build "$build" --target parkanchor release_texts
cmake --install "$build" --prefix "$stage" >/dev/null

if [ -n "${PARKANCHOR_SIGN_PFX:-}" ]; then
  bash scripts/sign.sh "$stage/parkanchor.exe"
else
  echo "release: PARKANCHOR_SIGN_PFX is not set; parkanchor.exe is NOT signed"
fi

name=$(cat "$build/release-name.txt")
mkdir -p dist
rm -f "dist/$name.zip" dist/SHA256SUMS
python3 cmake/pack_zip.py "$SOURCE_DATE_EPOCH" "$stage" "dist/$name.zip"
{
  (cd dist && sha256sum "$name.zip")
  (cd "$stage" && sha256sum parkanchor.exe)
} >dist/SHA256SUMS

echo "release: dist/$name.zip ($(stat -c %s "dist/$name.zip") bytes), SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"
sed 's/^/release:   /' dist/SHA256SUMS
