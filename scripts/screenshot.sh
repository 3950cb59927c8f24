#!/usr/bin/env bash
# Takes docs/window.png: parkanchor.exe on a virtual display in each of its three statuses, side by
# side and captioned: before the stand-in bridge runs, connected to it, and after it was killed.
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
    -h|--help) sed -n '2,7p' "$0"; exit 0 ;;
    *) break ;;
  esac
done
build=$(cd "${1:-$root/build/windows}" && pwd)
source "$root/scripts/lib/winenv.sh"
source "$root/scripts/lib/bridgectl.sh"
unset DISPLAY  # always our own display, so nothing else is in the picture
# One lasting prefix for each Wine: a prefix one Wine made is not for the other.
export WINENV_PREFIX="$build/wineprefix-screenshot${PARKANCHOR_WINE:+-wine$PARKANCHOR_WINE}"
winenv_init "$build"
# Without a window manager on the display, Wine draws the frame and caption itself.
"$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
"$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
# A registry write reaches the programs started after wineserver has saved and restarted.
"$WINESERVER" -k 2>/dev/null || true
"$WINESERVER" -w 2>/dev/null || true
log=$(mktemp)
cleanup_rm "$log"
caption=$WINENV_CAPTION

shots=$(mktemp -d)
cleanup_rm "$shots"

# The window as the display shows it, once two pictures taken in a row agree (the repaint after a
# status change has reached the display): into FILE.
x_window() { xwininfo -root -tree | grep -F "\"$caption\"" | awk '{print $1}' | head -n 1; }
has_x_window() { [ -n "$(x_window)" ]; }
settled() {
  local next=${1%.png}-next.png
  import -window "$window" -frame "$next"
  if [ -f "$1" ] && [ "$(compare -metric AE "$1" "$next" null: 2>&1)" = 0 ]; then return 0; fi
  mv "$next" "$1"
  return 1
}
shoot() {  # shoot STATUS FILE: wait for the status line to read STATUS, then take the window
  "$WINE" "$build/tools/wininspect/wininspect.exe" wait-status "$caption" "$1" 60000 >/dev/null
  wait_for 10 has_x_window
  window=$(x_window)
  rm -f "$2"
  wait_for 10 settled "$2"
  rm -f "${2%.png}-next.png"
}

winenv_spawn parkanchor "$WINE" "$build/shell/parkanchor.exe"
shoot "not connect to FS" "$shots/1.png"
bridge_start "$log"
shoot "CONNECTED TO FS" "$shots/2.png"
bridge_stop
shoot "disconnected from FS" "$shots/3.png"

# Side by side, each with what happened, and the whole captioned with where it was drawn.
wine_version=$("$WINE" --version | sed 's/^wine-//')
montage -font DejaVu-Sans -pointsize 13 -background white \
  -label "no bridge running yet" "$shots/1.png" \
  -label "connected to the stand-in bridge" "$shots/2.png" \
  -label "the bridge was killed" "$shots/3.png" \
  -tile 3x1 -geometry +12+8 "$shots/strip.png"
convert "$shots/strip.png" -font DejaVu-Sans -pointsize 13 -background white -gravity south \
  -splice 0x24 -annotate +0+6 "As drawn under Wine $wine_version on Linux at $dpi DPI" \
  -define png:exclude-chunks=date,time "$out"
echo "wrote $out ($dpi DPI)"
