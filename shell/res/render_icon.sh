#!/usr/bin/env bash
# Renders the icon's drawings and packs them into one .ico: 32-bit images with alpha at every size
# Windows asks for from 100 % to 400 % scale, the 256 px one stored as PNG (as Explorer expects).
# The 16, 20 and 24 px images have drawings of their own, kept sharp on the pixel grid.
#   render_icon.sh SOURCE_DIR OUT.ico
# Needs rsvg-convert (Debian: librsvg2-bin) and icotool (icoutils), installed by scripts/setup.sh.
set -euo pipefail
src=$1
out=$2
source "$(dirname "$0")/../../scripts/lib/cleanup.sh"
work=$(mktemp -d "$out.XXXXXX")
cleanup_rm "$work"

pngs=()
for size in 16 20 24 32 40 48 64 256; do
  svg=$src/parkanchor-$size.svg
  [ -f "$svg" ] || svg=$src/parkanchor.svg
  rsvg-convert --width "$size" --height "$size" "$svg" --output "$work/$size.png"
  if [ "$size" = 256 ]; then pngs+=(--raw "$work/$size.png"); else pngs+=("$work/$size.png"); fi
done
icotool --create --bit-depth 32 --output "$work/icon.ico" "${pngs[@]}"
mv "$work/icon.ico" "$out"
