#!/usr/bin/env bash
# Draws a trace of scripts/demo.sh as a picture: the aircraft's distance from its parking spot over
# time, the three phases shaded and named as a pilot would (creeping, held, brakes released), the
# moments the hold fired and Parkanchor's window was first seen marked, and the position writes the
# bridge counted on a second axis.
#   scripts/plot.sh CSV PNG
# CSV as the demo writes it (seconds,distance_m,position_writes,window_status,phase; phases in the
# order before, held, released). Needs gnuplot (Debian: gnuplot-nox, installed by scripts/setup.sh).
set -euo pipefail
if [ $# -ne 2 ]; then
  sed -n '2,8p' "$0" >&2
  exit 2
fi
csv=$1
png=$2
if ! command -v gnuplot >/dev/null; then
  echo "plot: gnuplot not found (apt-get install gnuplot-nox)" >&2
  exit 1
fi
[ -r "$csv" ] || { echo "plot: cannot read $csv" >&2; exit 1; }

# The moments the picture marks, from the rows themselves: the first and last time, the first row
# of each phase, the first row with a window, the highest distance and write count. A row out of
# place (time going back, an unknown phase, phases out of order, a field that is not a number) is
# refused rather than drawn.
facts=$(awk -F, '
  function fail(why) {
    printf "plot: %s, line %d: %s\n", FILENAME, NR, why > "/dev/stderr"
    bad = 1
    exit 1
  }
  BEGIN { d_max = 0; w_max = 0 }
  NR == 1 {
    if ($0 != "seconds,distance_m,position_writes,window_status,phase")
      fail("not a demo trace (header)")
    next
  }
  {
    if (NF != 5) fail("expected 5 fields")
    for (i = 1; i <= 3; i++) if ($i !~ /^[0-9]+(\.[0-9]+)?$/) fail("field " i " is not a number")
    rank = ($5 == "before") ? 1 : ($5 == "held") ? 2 : ($5 == "released") ? 3 : 0
    if (rank == 0) fail("unknown phase \"" $5 "\"")
    if (rank < last_rank) fail("phase " $5 " after a later phase")
    if (rows > 0 && $1 + 0 < t_last) fail("time goes back")
    if (rows == 0) t_first = $1
    if (rank == 2 && t_held == "") { t_held = $1; d_held = $2 }
    if (rank == 3 && t_released == "") t_released = $1
    if ($4 != "no window" && t_window == "") t_window = $1
    if ($2 + 0 > d_max) d_max = $2 + 0
    if ($3 + 0 > w_max) w_max = $3 + 0
    t_last = $1; last_rank = rank; rows++
  }
  END {
    if (bad) exit 1
    if (rows < 2) { printf "plot: %s: fewer than two rows\n", FILENAME > "/dev/stderr"; exit 1 }
    printf "t_first=%s t_last=%s t_held=%s d_held=%s t_released=%s t_window=%s d_max=%s w_max=%s\n",
      t_first, t_last, t_held, d_held, t_released, t_window, d_max, w_max
  }' "$csv")
declare t_first t_last t_held d_held t_released t_window d_max w_max
for fact in $facts; do declare "${fact%%=*}=${fact#*=}"; done

# Phase boundaries: a phase runs from its first row to the next phase's first row.
end_before=${t_held:-${t_released:-$t_last}}
end_held=${t_released:-$t_last}

# The phases shaded and named, the moments Parkanchor's window appeared and the hold fired marked:
# gnuplot commands for whatever the trace holds.
marks=()
shade() {  # shade N FROM TO COLOUR NAME
  marks+=("set object $1 rectangle from $2, graph 0 to $3, graph 1 fc rgb '$4' behind"
          "set label $1 '$5' at ($2 + $3) / 2.0, graph 0.95 center")
}
[ "$t_first" = "$end_before" ] || shade 1 "$t_first" "$end_before" '#fde2c8' 'creeping, no Parkanchor'
[ -z "$t_held" ] || shade 2 "$t_held" "$end_held" '#d3ecd3' 'held'
[ -z "$t_released" ] || shade 3 "$t_released" "$t_last" '#d6e4f5' 'brakes released'
if [ -n "$t_window" ] && [ "$t_window" != "$t_first" ]; then
  marks+=("set arrow 1 from $t_window, graph 0 to $t_window, graph 0.88 nohead dt 3 lc rgb '#777777'"
          "set label 4 'Parkanchor running' at $t_window, graph 0.84 right offset -0.5, 0 tc rgb '#555555'")
fi
if [ -n "$t_held" ]; then
  marks+=("set arrow 2 from $t_held, graph 0 to $t_held, graph 0.88 nohead lw 2 lc rgb '#2e7d32'"
          "set label 5 sprintf('hold fired, %.3f m from the spot', $d_held) at $t_held, graph 0.84 left"
          "set label 5 offset 0.5, 0 tc rgb '#2e7d32'")
fi

# Drawn beside the target and moved into place, so that a failure leaves no half-written picture.
source "$(dirname "$0")/lib/cleanup.sh"
tmp=$(mktemp "$png.XXXXXX")
cleanup_rm "$tmp"
chmod 644 "$tmp"
gnuplot <<EOF
set terminal pngcairo size 960,540 font "Sans,11"
set output "$tmp"
set datafile separator ","
set title "A parked aircraft that creeps, with Parkanchor beside the simulator (scripts/demo.sh)"
set xlabel "seconds on the bridge's clock"
set ylabel "distance from the parking spot (m)"
set y2label "position writes so far"
set xrange [$t_first:$t_last]
set yrange [0:$d_max * 1.15]
set y2range [0:($w_max > 0 ? $w_max * 1.15 : 1)]
set ytics nomirror
set y2tics
set grid xtics ytics lc rgb "#dddddd"
set key below height 1

set style rectangle fillstyle solid 1.0 noborder
$(printf '%s\n' "${marks[@]}")

plot "$csv" skip 1 using 1:2 axes x1y1 with linespoints lw 2 pt 7 ps 0.6 lc rgb "#c62828" \
       title "distance from the parking spot (m)", \
     "" skip 1 using 1:3 axes x1y2 with linespoints lw 1.5 dt 2 pt 6 ps 0.6 lc rgb "#1565c0" \
       title "position writes so far (right axis)"
EOF
mv "$tmp" "$png"
echo "plot: $png from $csv"
