#!/usr/bin/env bash
# The version that Windows reads out of the built parkanchor.exe (version resource and manifest,
# through verinfo.exe under Wine) is the project's version, and so is the release zip's name. The
# version resource names the project's addresses exactly when the build was given them.
#   version_test.sh BUILD_DIR PROJECT_VERSION [URL_NOTE]   URL_NOTE: the expected comments, or
#                                                          nothing for a build without an address
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
note=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/winenv.sh"
winenv_init "$build"

# 1.3 -> 1.3.0.0, as the fixed version fields and the manifest write it.
quad=$version
while [ "$(tr -cd . <<<"$quad" | wc -c)" -lt 3 ]; do quad=$quad.0; done

exe="$build/shell/parkanchor.exe"
shown=$("$WINE" "$build/tests/release/verinfo.exe" "Z:${exe//\//\\}" | tr -d '\r')
while IFS= read -r line; do echo "  $line"; done <<<"$shown"
failures=0
expect() {  # expect KEY VALUE
  local got
  got=$(sed -n "s/^$1=//p" <<<"$shown")
  if [ "$got" = "$2" ]; then echo "ok   $1 = $2"
  else echo "FAIL $1: expected '$2', got '$got'"; failures=$((failures + 1)); fi
}
expect fixed "$quad"
expect product "$quad"
expect FileVersion "$version"
expect ProductVersion "$version"
expect manifest "$quad"
if [ -n "$note" ]; then
  expect Comments "$note"
elif grep -q '^Comments=' <<<"$shown"; then
  echo "FAIL the version resource names an address the build was not given"
  failures=$((failures + 1))
else
  echo "ok   no address in the version resource (none given)"
fi

name=$(cat "$build/release-name.txt")
if [ "$name" = "parkanchor-$version-win64" ]; then echo "ok   zip name $name"
else echo "FAIL zip name: $name"; failures=$((failures + 1)); fi
exit "$failures"
