#!/usr/bin/env bash
# The icon inside parkanchor.exe: one image for each size Windows asks for from 100 % to 400 % scale,
# each 32 bits per pixel with alpha (corners see-through, the tile opaque), the 256 px one stored as
# PNG, and each pixel for pixel what the SVG drawing for its size renders to.
#   icon_test.sh SOURCE_DIR EXE WORK_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
exe=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
source "$src/tests/checks.sh"

# The icon group as Windows reads it from the exe, rebuilt into an .ico file.
wrestool --extract --type=14 --output="$work/exe.ico" "$exe"
listing=$(icotool --list "$work/exe.ico")
echo "$listing"

for size in 16 20 24 32 40 48 64 256; do
  index=$(sed -n "s/^--icon --index=\([0-9]*\) --width=$size --height=$size --bit-depth=32 --palette-size=0\$/\1/p" \
    <<<"$listing")
  if [ -n "$index" ]; then
    ok "$size px at 32 bpp"
  else
    fail "$size px: no 32 bpp image of that size"
    continue
  fi
  icotool --extract --index="$index" --output="$work/exe-$size.png" "$work/exe.ico"
  svg=$src/shell/res/parkanchor-$size.svg
  [ -f "$svg" ] || svg=$src/shell/res/parkanchor.svg
  rsvg-convert --width "$size" --height "$size" "$svg" --output "$work/svg-$size.png"
  # Alpha of the top-left corner (outside the rounded tile) and of the middle (on the tile).
  corner=$(convert "$work/exe-$size.png" -format '%[fx:p{0,0}.a]' info:)
  middle=$(convert "$work/exe-$size.png" -format "%[fx:p{$((size / 2)),$((size / 2))}.a]" info:)
  if [ "$corner" = 0 ] && [ "$middle" = 1 ]; then ok "$size px: see-through corner, opaque tile"
  else fail "$size px: alpha $corner at the corner, $middle in the middle (expected 0 and 1)"; fi
  differ=$(compare -metric AE "$work/exe-$size.png" "$work/svg-$size.png" null: 2>&1) || true
  if [ "$differ" = 0 ]; then ok "$size px: identical to $(basename "$svg") rendered"
  else fail "$size px: $differ pixels differ from $(basename "$svg") rendered"; fi
done

# Explorer reads the large image as PNG; a bitmap that size would bloat the exe by about 256 kB.
wrestool --extract --raw --type=3 --name=8 --output="$work/image8" "$exe"
if [ "$(head -c 8 "$work/image8" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] &&
   [ "$(identify -format '%w' "$work/image8" 2>/dev/null)" = 256 ]; then
  ok "256 px stored as PNG"
else
  fail "256 px not stored as PNG"
fi

checks_end "icon checks"
