#!/usr/bin/env bash
# The window on its own Win32 layer under Wine, in-process (formcheck): resolution changes with
# the newer resolution functions present and taken away, the status line placed and unclipped at
# once after each, GDI objects flat over 100 changes; the fall-back of each late-bound function at
# 120 and 144 DPI; the live-region marking the program loads itself, one live-region event per
# status change and one over a steady stretch. And parkanchor.exe's imports: every one listed in
# imports.txt.
#   form_test.sh BUILD_DIR OBJDUMP
set -euo pipefail
build=$(cd "$1" && pwd)
objdump=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/winenv.sh"
winenv_init "$build"
formcheck="$build/tests/e2e/form/formcheck.exe"
source "$here/../../checks.sh"

# The resolution the window is created at is the screen's: 96 here.
winenv_set_dpi 96

run() {  # run ARGS...: formcheck with a minute to finish; its lines indented
  local rc=0 out
  out=$(mktemp "${TMPDIR:-/tmp}/formcheck.XXXXXX")
  cleanup_rm "$out"
  echo "formcheck $*"
  winenv_spawn "formcheck $*" timeout 60 "$WINE" "$formcheck" "$@" >"$out" 2>&1 </dev/null
  cleanup_wait "$WINENV_PID" || rc=$?
  tr -d '\r' <"$out" | sed 's/^/  /'
  grep -aq '^ok ' "$out" || fail "formcheck $* checked nothing"
  [ "$rc" -eq 0 ] || fail "formcheck $* (exit $rc)"
  rm -f "$out"
}
run dpi
run dpi without-newer
run live
run libraries
# The fall-backs at a system resolution other than 96, where one that assumes 96 shows.
for dpi in 120 144; do
  winenv_set_dpi "$dpi"
  run fallback
done

# The manifest the program carries: well-formed (Windows refuses to start a program whose manifest
# is not), asking for each monitor's resolution in both forms. Wine 8 answers every program as
# aware of each monitor whatever its manifest says, so the request is read here, not observed.
python3 - "$build/shell/res/parkanchor.manifest" <<'PY' || fail "the manifest does not ask for each monitor's resolution"
import sys
import xml.etree.ElementTree as ET
settings = "{urn:schemas-microsoft-com:asm.v3}windowsSettings"
root = ET.parse(sys.argv[1]).getroot()
found = {e.tag.split("}")[1]: (e.text or "").strip() for s in root.iter(settings) for e in s}
print("manifest:", ", ".join(f"{k}={v}" for k, v in sorted(found.items())))
sys.exit(0 if found.get("dpiAware", "").lower() == "true/pm"
         and found.get("dpiAwareness", "").replace(" ", "").split(",")[0] == "PerMonitorV2" else 1)
PY

# The imports: the program starts wherever its libraries and functions exist. Every function it
# imports is listed in imports.txt, each checked to be on Windows 7 when it was added; a new import
# is a decision made there, and a function of a later Windows belongs in the late-bound table.
# A function's line: "vma hint name" (Debian 12's binutils), "vma ordinal hint name" (Debian 13's,
# the ordinal "<none>" for an import by name).
imported=$("$objdump" -p "$build/shell/parkanchor.exe" | awk '
  /^[[:space:]]*DLL Name:/ { dll = tolower($3); next }
  dll != "" && /^[[:space:]]*$/ { dll = ""; next }
  dll != "" && $1 ~ /^[0-9a-f]+$/ && NF == 3 && $2 ~ /^[0-9]+$/ { print dll, $3 }
  dll != "" && $1 ~ /^[0-9a-f]+$/ && NF == 4 && $2 == "<none>" && $3 ~ /^[0-9a-f]+$/ { print dll, $4 }' |
  sort -u)
allowed=$(grep -v '^#' "$here/imports.txt" | sed '/^$/d' | sort -u)
echo "imported: $(wc -l <<<"$imported") functions from $(cut -d' ' -f1 <<<"$imported" | sort -u | xargs)"
[ "$(wc -l <<<"$imported")" -gt 1 ] || fail "no imports read from parkanchor.exe"
unlisted=$(comm -23 <(echo "$imported") <(echo "$allowed") | sed 's/^/  /')
[ -z "$unlisted" ] || fail "imported but not in imports.txt (Windows 7 may lack them):
$unlisted"

# Every system call of the window layer goes through its table (shell/system_calls_win32.h), where
# a test can refuse it: of the layer's objects, only the table's own refers to an import. A call
# written without System:: compiles, and shows here.
imports_of() {  # imports_of OBJECT: the imports an object of the framework's library refers to
  "$objdump" -t "$build/shell/libparkanchor_framework.a" | awk -v want="$1:" '
    /file format/ { member = $1; next }
    $NF ~ /^__imp_/ && (want == ":" ? member != "system_calls_win32.cpp.obj:" : member == want) {
      print substr(member, 1, length(member) - 1), substr($NF, 7) }' | sort -u
}
bound=$(imports_of system_calls_win32.cpp.obj)
direct=$(imports_of "")
echo "the table binds $(wc -l <<<"$bound") imports"
[ "$(wc -l <<<"$bound")" -gt 1 ] || fail "no imports read from the table's object"
[ -z "$direct" ] || fail "called past the table (write System::Name): ${direct//$'\n'/, }"

checks_end "form test"
