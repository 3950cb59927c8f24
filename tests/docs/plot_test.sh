#!/usr/bin/env bash
# scripts/plot.sh on a demo trace (demo_trace.csv, the CSV of a real scripts/demo.sh run) draws a
# picture of the size it promises with something on it; a file that is not such a trace is refused
# for the reason it has and leaves no picture behind.
#   plot_test.sh SOURCE_ROOT WORK_DIR
set -euo pipefail
root=$(cd "$1" && pwd)
work=$2
rm -rf "$work"
mkdir -p "$work"
source "$root/tests/checks.sh"

# drawn NAME CSV: plot.sh draws CSV as a PNG of the size it promises with something on it.
drawn() {
  local name=$1 csv=$2 png=$work/$1.png format width height colours bytes
  if ! bash "$root/scripts/plot.sh" "$csv" "$png"; then
    fail "$name: plot.sh failed"
    return
  fi
  # Format, size in pixels, number of colours (a blank or nearly blank picture has a handful).
  read -r format width height colours < <(identify -format '%m %w %h %k\n' "$png")
  bytes=$(stat -c %s "$png")
  if [ "$format $width $height" = "PNG 960 540" ]; then ok "$name: a PNG of 960 x 540"
  else fail "$name: expected a PNG of 960 x 540, got $format $width x $height"; fi
  if [ "$colours" -ge 200 ]; then ok "$name: $colours colours, shading, lines and text drawn"
  else fail "$name: only $colours colours, the picture is (nearly) empty"; fi
  if [ "$bytes" -ge 20000 ] && [ "$bytes" -le 1000000 ]; then ok "$name: $bytes bytes"
  else fail "$name: $bytes bytes, outside 20 kB to 1 MB"; fi
}
drawn demo "$root/tests/docs/demo_trace.csv"

# A run in which the hold never fired (no position writes, one phase) is drawn too.
header="seconds,distance_m,position_writes,window_status,phase"
printf '%s\n' "$header" "1,0.050,0,no window,before" "2,0.100,0,no window,before" \
  "3,0.150,0,CONNECTED TO FS,before" >"$work/never-held.csv"
drawn never-held "$work/never-held.csv"
# So is one in which Parkanchor connected and watched but the hold had not fired when it ended.
printf '%s\n' "$header" "1,0.050,0,no window,before" "2,0.100,0,CONNECTED TO FS,watching" \
  "3,0.150,0,CONNECTED TO FS,watching" >"$work/watching-only.csv"
drawn watching-only "$work/watching-only.csv"

# Traces that must be refused: name, the reason plot.sh must give, the file's lines.
refused() {
  local name=$1 reason=$2 csv=$work/$1.csv out=$work/$1.png err
  shift 2
  printf '%s\n' "$@" >"$csv"
  if err=$(bash "$root/scripts/plot.sh" "$csv" "$out" 2>&1); then
    fail "$name: drawn, should be refused"
  elif ! grep -qF "$reason" <<<"$err"; then
    fail "$name: refused, but not for '$reason': $err"
  elif compgen -G "$out*" >/dev/null; then
    fail "$name: refused, but left $(compgen -G "$out*" | head -n 1)"
  else
    ok "$name: refused ($reason), no picture left"
  fi
}
refused other-file "header" "time,dist" "1,0.05"
refused one-row "fewer than two rows" "$header" "1,0.050,0,no window,before"
refused unknown-phase "unknown phase" "$header" "1,0.050,0,no window,before" \
  "2,0.100,0,no window,parked"
refused phases-reversed "after a later phase" "$header" "1,0.460,6,CONNECTED TO FS,held" \
  "2,0.500,6,CONNECTED TO FS,before"
refused time-back "time goes back" "$header" "2,0.050,0,no window,before" \
  "1,0.100,0,no window,before"
refused not-a-number "not a number" "$header" "1,0.050,0,no window,before" \
  "2,near,0,no window,before"

checks_end "plot checks"
