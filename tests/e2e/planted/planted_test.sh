#!/usr/bin/env bash
# Libraries planted where a downloaded program starts from are never loaded: a stranger's library
# (planted.dll) is copied under the name of every library parkanchor.exe loads after it starts, by
# itself or through the system on its behalf, beside a copy of the exe and into the folder it is
# started in. The program then starts, connects to the stand-in bridge, shows the link's loss, and
# is closed. Fails when any planted copy left its mark (planted.dll marks every process it is
# loaded into), when the load trace shows a planted file taken, when the run never got as far as
# the accessibility service (which COM loads from the system folder), and when a copy loaded on
# purpose leaves no mark (the mark is seen at all).
#   planted_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/winenv.sh"
source "$here/../../../scripts/lib/bridgectl.sh"
winenv_init "$build"
work=$(mktemp -d "${TMPDIR:-/tmp}/planted.XXXXXX")
cleanup_rm "$work"
inspect="$build/tools/wininspect/wininspect.exe"
caption=$WINENV_CAPTION
source "$here/../../checks.sh"

# What the program loads at run time (its late-bound table's libraries), and what the system loads
# for it after it starts: COM and what COM brings, the accessibility service, the theme, input and
# version libraries. The exe's own imports (kernel32, user32, gdi32, msvcrt and theirs) are bound
# before its first line runs; Windows takes those from its list of known libraries, never from a
# folder.
names=(shcore ole32 combase oleaut32 rpcrt4 oleacc uiautomationcore uxtheme imm32 version
  advapi32 sechost comctl32 dwmapi propsys shell32 shlwapi)
app=$work/app
cwd=$work/current
mkdir -p "$app" "$cwd"
cp "$build/shell/parkanchor.exe" "$app/"
for name in "${names[@]}"; do
  cp "$build/tests/e2e/planted/planted.dll" "$app/$name.dll"
  cp "$build/tests/e2e/planted/planted.dll" "$cwd/$name.dll"
done

# The mark is left when a copy is loaded: one loaded on purpose, by its path.
cp "$build/tests/e2e/planted/planted.dll" "$work/probe.dll"
(cd "$work" && "$WINE" rundll32.exe probe.dll,Probe) >/dev/null 2>&1 || true
if [ -e "$work/probe.dll.loaded" ]; then ok "a planted copy loaded on purpose leaves its mark"
else fail "a planted copy loaded on purpose left no mark: the marks below prove nothing"; fi

bridge_start "$work/bridge.log"
cd "$cwd"
WINEDEBUG=+loaddll winenv_spawn parkanchor "$WINE" "$app/parkanchor.exe" 2>"$work/trace" </dev/null
program=$WINENV_PID
if "$WINE" "$inspect" wait-status "$caption" "CONNECTED TO FS" 60000 >/dev/null; then
  ok "started and connected"
else fail "the program did not connect"; fi
bridge_stop
if "$WINE" "$inspect" wait-status "$caption" "disconnected from FS" 30000 >/dev/null; then
  ok "showed the link's loss"
else fail "the program did not show the link's loss"; fi
"$WINE" "$inspect" close "$caption" >/dev/null || true
rc=0
cleanup_wait "$program" || rc=$?
[ "$rc" -eq 0 ] || fail "parkanchor.exe exit code $rc"
cd "$work"

# The run went as far as the accessibility service, which COM loads from its registered path in
# the system folder once the window is shown.
loaded=$(tr -d '\r' <"$work/trace" | sed -n 's/.*Loaded L"\([^"]*\)".*: \([a-z]*\)$/\1 \2/p' | sed 's/\\\\/\\/g' | sort -u)
if grep -qi '^c:\\windows\\system32\\oleacc\.dll ' <<<"$loaded"; then
  ok "oleacc.dll loaded from the system folder: the run got as far as the accessibility service"
else fail "oleacc.dll not loaded from the system folder (taken from elsewhere, or the run stopped short)"; fi

shopt -s nullglob
marks=("$app"/*.loaded "$cwd"/*.loaded)
shopt -u nullglob
if [ "${#marks[@]}" -eq 0 ]; then ok "none of the ${#names[@]} planted libraries marked the process, in either folder"
else fail "planted libraries loaded: ${marks[*]#"$work"/}"; fi
# The trace names every library loaded, by its path, and whether it is the file found there
# ("native") or Wine's own put in its place ("builtin"). No planted file may be taken. Wine's own
# code looks for some of its libraries by name in the exe's folder too, whatever the program asked
# for its process (the ones bound with the exe's imports, and ole32 when a window is shown), and
# puts its own in place of what it finds: no stranger's code runs (no mark), and Windows takes
# those from its list of known libraries. They are listed; what the program itself loads is
# checked in-process by formcheck libraries (e2e_form).
native=""
in_place=""
while read -r path kind; do
  [[ $path =~ \\planted\.[^\\]*\\(app|current)\\(.*)$ ]] || continue
  file=${BASH_REMATCH[2],,}
  [ "$file" = parkanchor.exe ] && continue
  if [ "$kind" = builtin ]; then in_place+=" $file"; else native+=" $file"; fi
done <<<"$loaded"
if [ -z "$native" ]; then ok "the load trace shows no planted file taken"
else fail "planted files taken:$native"; fi
[ -z "$in_place" ] || echo "note Wine's own in place of a planted file:$in_place"

if [ "$failures" -ne 0 ]; then
  echo "loaded:"
  while read -r line; do echo "  $line"; done <<<"$loaded"
  exit 1
fi
echo "planted test passed"
