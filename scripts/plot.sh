#!/usr/bin/env bash
# Draws a trace of scripts/demo.sh as a picture for pilots, in their words: above, the aircraft's
# distance from its parking spot over time, on a scale where both its creep and the hold can be
# read (a roll-off beyond it leaves the top with its last distance written there); below, in a thin
# panel of its own, how many times Parkanchor put the aircraft back (the bridge's position writes,
# three to a put-back: latitude, longitude, heading). The phases, as the bridge recorded them, are
# shaded and named: Parkanchor not running, waiting its two seconds (connected, arming), holding,
# brakes released.
#   scripts/plot.sh CSV PNG
# CSV as the demo writes it (seconds,distance_m,position_writes,window_status,phase; phases in the
# order before, watching, held, released). Needs gnuplot (Debian: gnuplot-nox, installed by
# scripts/setup.sh).
set -euo pipefail
if [ $# -ne 2 ]; then
  sed -n '2,10p' "$0" >&2
  exit 2
fi
csv=$1
png=$2
if ! command -v gnuplot >/dev/null; then
  echo "plot: gnuplot not found (apt-get install gnuplot-nox)" >&2
  exit 1
fi
[ -r "$csv" ] || { echo "plot: cannot read $csv" >&2; exit 1; }

# The moments the picture marks, from the rows themselves: the last time, the first row of each
# phase, the highest distance before the release, the last distance, the highest write count. A row
# out of place (time going back, an unknown phase, phases out of order, a field that is not a
# number) is refused rather than drawn.
facts=$(awk -F, '
  function fail(why) {
    printf "plot: %s, line %d: %s\n", FILENAME, NR, why > "/dev/stderr"
    bad = 1
    exit 1
  }
  BEGIN { d_top = 0; w_max = 0 }
  NR == 1 {
    if ($0 != "seconds,distance_m,position_writes,window_status,phase")
      fail("not a demo trace (header)")
    next
  }
  {
    if (NF != 5) fail("expected 5 fields")
    for (i = 1; i <= 3; i++) if ($i !~ /^[0-9]+(\.[0-9]+)?$/) fail("field " i " is not a number")
    rank = ($5 == "before") ? 1 : ($5 == "watching") ? 2 : ($5 == "held") ? 3 : \
           ($5 == "released") ? 4 : 0
    if (rank == 0) fail("unknown phase \"" $5 "\"")
    if (rank < last_rank) fail("phase " $5 " after a later phase")
    if (rows > 0 && $1 + 0 < t_last) fail("time goes back")
    if (rank == 2 && t_watching == "") t_watching = $1
    if (rank == 3 && t_held == "") { t_held = $1; d_held = $2 }
    if (rank == 4 && t_released == "") t_released = $1
    if (rank < 4 && $2 + 0 > d_top) d_top = $2 + 0
    if ($3 + 0 > w_max) w_max = $3 + 0
    t_last = $1; d_last = $2; last_rank = rank; rows++
  }
  END {
    if (bad) exit 1
    if (rows < 2) { printf "plot: %s: fewer than two rows\n", FILENAME > "/dev/stderr"; exit 1 }
    # A fifth above the highest distance before the release, up to whole tenths of a metre.
    y_top = int(d_top * 12 + 0.999) / 10
    if (y_top < 0.1) y_top = 0.1
    printf "t_last=%s t_watching=%s t_held=%s d_held=%s t_released=%s d_last=%s y_top=%s w_max=%s\n",
      t_last, t_watching, t_held, d_held, t_released, d_last, y_top, w_max
  }' "$csv")
declare t_last t_watching t_held d_held t_released d_last y_top w_max
for fact in $facts; do declare "${fact%%=*}=${fact#*=}"; done

# Phase boundaries: a phase runs from its first row to the next phase's first row, the first one
# from 0 on the bridge's clock (which starts with the bridge).
end_before=${t_watching:-${t_held:-${t_released:-$t_last}}}
end_watching=${t_held:-${t_released:-$t_last}}
end_held=${t_released:-$t_last}

# Colours from the Okabe-Ito palette, which readers with any common colour vision tell apart: the
# bands are light tints of it, and the lines differ in style and marks as well as in colour.
shades=()  # for both panels: the phases shaded
names=()   # for the upper panel: the phases named, the moments marked
shade() {  # shade N FROM TO COLOUR NAME
  [ "$2" != "$3" ] || return 0
  shades+=("set object $1 rectangle from $2, graph 0 to $3, graph 1 fc rgb '$4' behind")
  names+=("set label $1 \"$5\" at ($2 + $3) / 2.0, graph 0.95 center front")
}
shade 1 0 "$end_before" '#e4e4e4' 'Parkanchor\nnot running'
[ -z "$t_watching" ] || shade 2 "$t_watching" "$end_watching" '#f8f2b8' 'Parkanchor\nwaits about\ntwo seconds'
[ -z "$t_held" ] || shade 3 "$t_held" "$end_held" '#b3e2d5' 'Parkanchor holds'
[ -z "$t_released" ] || shade 4 "$t_released" "$t_last" '#c6e3f6' 'brakes\nreleased'
if [ -n "$t_held" ]; then
  names+=("set arrow 1 from $t_held, graph 0 to $t_held, graph 0.75 nohead lw 2 dt 2 lc rgb '#d55e00' front"
          "set label 5 sprintf('held %.2f m from the parking spot', $d_held) at $t_held, first $d_held - $y_top * 0.1 left"
          "set label 5 offset 0.5, 0 tc rgb '#8a3700' front")
fi
# A roll-off beyond the scale: its last distance, written where the line leaves the top, by an
# arrow up along the right edge.
if awk -v d="$d_last" -v top="$y_top" 'BEGIN { exit !(d > top) }'; then
  off=$(awk -v d="$d_last" -v t="$t_last" 'BEGIN { printf "rolled away:\\n%.1f m at %g s", d, t }')
  edge=$(awk -v t="$t_last" 'BEGIN { print t * 0.994 }')
  names+=("set label 6 \"$off\" at $t_last, graph 0.62 right offset -1.2, 0 front"
          "set arrow 2 from $edge, graph 0.50 to $edge, graph 0.99 head filled size screen 0.012, 25 lw 1.5 lc rgb '#000000' front")
fi
# Put-backs: three position writes each.
backs=$((w_max / 3))
if [ "$backs" -gt 50 ]; then b_step=50; elif [ "$backs" -gt 5 ]; then b_step=5; else b_step=1; fi

# Drawn beside the target and moved into place, so that a failure leaves no half-written picture.
source "$(dirname "$0")/lib/cleanup.sh"
tmp=$(mktemp "$png.XXXXXX")
cleanup_rm "$tmp"
chmod 644 "$tmp"
gnuplot <<EOF
set terminal pngcairo size 960,540 font "Sans,11"
set output "$tmp"
set datafile separator ","
set multiplot title "A parked aircraft that creeps, and Parkanchor holding it (a test run with a stand-in for the simulator)" font "Sans,11"
set xrange [0:$t_last]
set xtics 1
set mxtics 1
set grid xtics ytics back lw 1 dt 3 lc rgb "#707070"
set style rectangle fillstyle solid 1.0 noborder
set lmargin at screen 0.10
set rmargin at screen 0.975
unset key
$(printf '%s\n' "${shades[@]}")

# Above: the distance.
$(printf '%s\n' "${names[@]}")
set tmargin at screen 0.90
set bmargin at screen 0.34
set format x ""
set ylabel "the aircraft's distance\nfrom its parking spot (m)" offset -0.5, 0
set yrange [0:$y_top]
set ytics 0.1 format "%.1f"
plot "$csv" skip 1 using 1:2 with linespoints lw 2.5 pt 7 ps 0.7 lc rgb "#000000"

# Below: the writes, in a panel of their own.
unset label
unset arrow
set tmargin at screen 0.31
set bmargin at screen 0.11
set format x "%g"
set xlabel "seconds"
set ylabel "times Parkanchor\nput it back" offset -1.5, 0
set yrange [0:($backs > 0 ? $backs * 1.15 : 1)]
set ytics $b_step format "%g"
plot "$csv" skip 1 using 1:(floor(\$3 / 3)) with linespoints lw 2 dt 2 pt 4 ps 0.6 lc rgb "#0072b2"
unset multiplot
EOF
mv "$tmp" "$png"
echo "plot: $png from $csv"
