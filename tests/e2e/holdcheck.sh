# shellcheck shell=bash
# Sourced after bridgectl.sh by the scripts that judge a hold: judged by what the bridge counted,
# never by how far the aircraft got in some number of seconds, so a late tick on a loaded machine
# changes nothing. Expects ok and fail from the sourcing script.
#
#   hold_check WHAT     over the next ten evaluated reads (reads whose position changed: the
#                       client's evaluated ticks), every one was followed by a write-back of three
#                       position records, always of one and the same held position. Sets HELD
#                       (the held position, raw, as the bridge prints it) when the hold is on.
#                       The drift limits are not judged here: at the creeps these scenarios use,
#                       a read moves a unit or two from the held position, so no limit, right or
#                       wrong, is ever reached (hold/drift_test.sh moves it that far).
#   kept_check WHAT LINE  from a status line: no read held through lay beyond the drift limits;
#                       the ranges of their drifts in KEPT_DLAT_MIN..MAX, KEPT_DLON_MIN..MAX
#   within_limits DLAT DLON  true for a read that far from the held position (held minus read, in
#                       the high halves) that the hold must keep
#   status_key KEY LINE  KEY of a status line that bridge_status printed

status_key() { word_value "$2" "$1" || true; }

# The hold's drift limits, typed here rather than read from hold/, so that a wrong limit there
# fails the checks: the latitude's high half 2 either way; the longitude's difference is shifted
# right by six, which floors, and let go past 2 either way: from 192 west (192 >> 6 = 3), from 129
# east (-129 >> 6 = -3). So 191 units west and 128 east are kept.
DRIFT_LAT=2
DRIFT_WEST=191
DRIFT_EAST=128
within_limits() {  # within_limits DLAT DLON
  [ "$1" -le "$DRIFT_LAT" ] && [ "$1" -ge $((-DRIFT_LAT)) ] &&
    [ "$2" -le "$DRIFT_WEST" ] && [ "$2" -ge $((-DRIFT_EAST)) ]
}

kept_check() {  # kept_check WHAT STATUS_LINE
  local range
  range=$(status_key kept_dlat "$2")
  KEPT_DLAT_MIN=${range%..*} KEPT_DLAT_MAX=${range#*..}
  range=$(status_key kept_dlon "$2")
  KEPT_DLON_MIN=${range%..*} KEPT_DLON_MAX=${range#*..}
  if [ "$(status_key kept "$2")" -gt 0 ] 2>/dev/null &&
    within_limits "$KEPT_DLAT_MIN" "$KEPT_DLON_MIN" && within_limits "$KEPT_DLAT_MAX" "$KEPT_DLON_MAX"; then
    ok "$1: every read held through within the drift limits" \
      "(dlat $KEPT_DLAT_MIN..$KEPT_DLAT_MAX of +-$DRIFT_LAT, dlon $KEPT_DLON_MIN..$KEPT_DLON_MAX of -$DRIFT_EAST..$DRIFT_WEST)"
  else
    fail "$1: reads held through beyond the drift limits, or none: $(status_key kept "$2") reads," \
      "dlat $KEPT_DLAT_MIN..$KEPT_DLAT_MAX (limit +-$DRIFT_LAT), dlon $KEPT_DLON_MIN..$KEPT_DLON_MAX" \
      "(limits -$DRIFT_EAST..$DRIFT_WEST)"
  fi
}

# shellcheck disable=SC2317  # called through wait_for
evaluated_reach() { bridge_reach evaluated "$1"; }
# shellcheck disable=SC2317
written_back_above() { bridge_above written_back "$1"; }

hold_check() {
  local what=$1 before after evaluated written not records held changes
  HELD=""
  bridge_ask || { fail "$what: the bridge does not answer"; return 1; }
  before=$BRIDGE_ANSWER
  # A hold on: the evaluated reads are being written back.
  if ! wait_for 20 written_back_above "$(status_key written_back "$before")"; then
    fail "$what: no write-back within 20 s"
    return 1
  fi
  # The counts compared come from two answers: without either, there is nothing to compare.
  bridge_ask || { fail "$what: the bridge does not answer"; return 1; }
  before=$BRIDGE_ANSWER
  if ! wait_for 30 evaluated_reach $(($(status_key evaluated "$before") + 10)); then
    fail "$what: fewer than ten evaluated reads in 30 s"
    return 1
  fi
  bridge_ask || { fail "$what: the bridge does not answer"; return 1; }
  after=$BRIDGE_ANSWER
  delta() { echo $(($(status_key "$1" "$after") - $(status_key "$1" "$before"))); }
  evaluated=$(delta evaluated)
  written=$(delta written_back)
  not=$(delta not_written_back)
  records=$(delta writes)
  changes=$(delta held_changes)
  held=$(status_key held "$after")
  echo "     $what: $evaluated evaluated reads, $written write-backs ($records position records)," \
    "held $held"
  if [ "$not" -eq 0 ]; then ok "$what: every evaluated read written back"
  else fail "$what: $not evaluated read(s) not written back"; fi
  if [ "$records" -eq $((3 * written)) ] && [ "$written" -gt 0 ]; then
    ok "$what: three position records per write-back"
  else fail "$what: $records position records for $written write-backs"; fi
  if [ "$changes" -eq 0 ] && [ "$held" = "$(status_key held "$before")" ] && [ "$held" != none ]; then
    ok "$what: one held position throughout"
  else fail "$what: the written position changed ($(status_key held "$before") -> $held)"; fi
  # shellcheck disable=SC2034  # read by the scripts that source this
  HELD=$held
}
