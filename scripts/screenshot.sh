#!/usr/bin/env bash
# Takes docs/window.png: parkanchor.exe connected to the stand-in bridge, on a virtual display.
#   scripts/screenshot.sh [BUILD_DIR]   (default build/windows, built by the windows preset)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/windows}" && pwd)
source "$root/tests/e2e/winenv.sh"
source "$root/tests/e2e/bridgectl.sh"
unset DISPLAY  # always our own display, so nothing else is in the picture
winenv_init "$build"
# Without a window manager on the display, Wine draws the frame and caption itself.
"$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
log=$(mktemp)
caption="Parkanchor 1.3  by Kestrelwood"

bridge_start "$log"
winenv_spawn parkanchor "$WINE" "$build/shell/parkanchor.exe"
"$WINE" "$build/tests/e2e/window/wininspect.exe" wait-status "$caption" "CONNECTED TO FS" 60000 >/dev/null
sleep 1
window=$(xwininfo -root -tree | grep -F "\"$caption\"" | awk '{print $1}' | head -n 1)
import -window "$window" -frame "$root/docs/window.png"
bridge_stop
rm -f "$log"
echo "wrote docs/window.png"
