#!/usr/bin/env bash
# The window on its own Win32 layer under Wine, in-process (formcheck): resolution changes with
# the newer resolution functions present and refused, the status line on one line at each
# resolution, GDI objects flat over 100 changes, and one live-region event per status change. And
# parkanchor.exe's imports: Windows' own libraries only, none of the functions Windows 7 lacks.
#   form_test.sh BUILD_DIR OBJDUMP
set -euo pipefail
build=$(cd "$1" && pwd)
objdump=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/winenv.sh"
winenv_init "$build"
formcheck="$build/tests/e2e/form/formcheck.exe"
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# The resolution the window is created at is the screen's: 96 here (other tests set it and reset
# it afterwards).
"$WINE" reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true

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

# The imports: the program starts wherever its libraries and functions exist.
imports=$("$objdump" -p "$build/shell/parkanchor.exe")
dlls=$(sed -n 's/^\s*DLL Name: //p' <<<"$imports" | tr '[:upper:]' '[:lower:]' | sort | xargs)
echo "imported libraries: $dlls"
[ "$dlls" = "gdi32.dll kernel32.dll msvcrt.dll user32.dll" ] || fail "libraries beyond the four: $dlls"
newer=$(grep -owE 'GetDpiFor[A-Za-z]*|[A-Za-z]*ForDpi|[A-Za-z]*DpiAwareness[A-Za-z]*' <<<"$imports" | sort -u | xargs || true)
[ -z "$newer" ] || fail "imported directly, missing on Windows 7: $newer"

if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "form test passed"
