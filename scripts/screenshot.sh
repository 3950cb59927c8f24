#!/usr/bin/env bash
# Takes docs/window.png: parkanchor.exe connected to the stand-in bridge, on a virtual display.
#   scripts/screenshot.sh [--dpi N] [--out FILE] [BUILD_DIR]
# BUILD_DIR defaults to build/windows (the windows preset); --dpi sets the screen's pixels per inch
# (default 96) to see the window as a high-DPI screen shows it. The picture is taken in a Wine prefix
# of its own (BUILD_DIR/wineprefix-screenshot), so the prefix the tests use is left as it was.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dpi=96
out="$root/docs/window.png"
while [ $# -gt 0 ]; do
  case $1 in
    --dpi) dpi=$2; shift 2 ;;
    --out) out=$(realpath -m "$2"); shift 2 ;;
    -h|--help) sed -n '2,6p' "$0"; exit 0 ;;
    *) break ;;
  esac
done
build=$(cd "${1:-$root/build/windows}" && pwd)
source "$root/scripts/lib/winenv.sh"
source "$root/scripts/lib/bridgectl.sh"
unset DISPLAY  # always our own display, so nothing else is in the picture
export WINENV_PREFIX="$build/wineprefix-screenshot"
winenv_init "$build"
# Without a window manager on the display, Wine draws the frame and caption itself.
"$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
"$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
# A registry write reaches the programs started after wineserver has saved and restarted.
"$WINESERVER" -k 2>/dev/null || true
"$WINESERVER" -w 2>/dev/null || true
log=$(mktemp)
cleanup_rm "$log"
caption="Parkanchor $(cat "$build/version.txt")  by Kestrelwood"

bridge_start "$log"
winenv_spawn parkanchor "$WINE" "$build/shell/parkanchor.exe"
"$WINE" "$build/tools/wininspect/wininspect.exe" wait-status "$caption" "CONNECTED TO FS" 60000 >/dev/null
x_window() { xwininfo -root -tree | grep -F "\"$caption\"" | awk '{print $1}' | head -n 1; }
has_x_window() { [ -n "$(x_window)" ]; }
wait_for 10 has_x_window
window=$(x_window)
sleep 1  # the repaint after the status change reaches the display
import -window "$window" -frame "$out"
bridge_stop
rm -f "$log"
echo "wrote $out ($dpi DPI)"
