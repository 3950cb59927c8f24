# shellcheck shell=bash
# Sourced after bridgectl.sh by the scripts that judge a hold: judged by what the bridge counted,
# never by how far the aircraft got in some number of seconds, so a late tick on a loaded machine
# changes nothing. Expects ok and fail from the sourcing script.
#
#   hold_check WHAT     over the next ten evaluated reads (reads whose position changed: the
#                       client's evaluated ticks), every one was followed by a write-back of three
#                       position records, always of one and the same held position, and the
#                       aircraft was never read beyond the hold's drift limits from it. Sets HELD
#                       (the held position, raw, as the bridge prints it) when the hold is on.
#   status_key KEY LINE  KEY of a status line that bridge_status printed

status_key() { word_value "$2" "$1" || true; }

# shellcheck disable=SC2317  # called through wait_for
evaluated_reach() { bridge_reach evaluated "$1"; }
# shellcheck disable=SC2317
written_back_above() { bridge_above written_back "$1"; }

hold_check() {
  local what=$1 before after evaluated written not records held changes dlat dlon
  HELD=""
  before=$(bridge_status) || { fail "$what: the bridge does not answer"; return 1; }
  # A hold on: the evaluated reads are being written back.
  if ! wait_for 20 written_back_above "$(status_key written_back "$before")"; then
    fail "$what: no write-back within 20 s"
    return 1
  fi
  before=$(bridge_status)
  if ! wait_for 30 evaluated_reach $(($(status_key evaluated "$before") + 10)); then
    fail "$what: fewer than ten evaluated reads in 30 s"
    return 1
  fi
  after=$(bridge_status)
  delta() { echo $(($(status_key "$1" "$after") - $(status_key "$1" "$before"))); }
  evaluated=$(delta evaluated)
  written=$(delta written_back)
  not=$(delta not_written_back)
  records=$(delta writes)
  changes=$(delta held_changes)
  held=$(status_key held "$after")
  dlat=$(status_key max_dlat "$after")
  dlon=$(status_key max_dlon "$after")
  echo "     $what: $evaluated evaluated reads, $written write-backs ($records position records)," \
    "held $held, read at most $dlat / $dlon units (lat / lon high halves) from it"
  if [ "$not" -eq 0 ]; then ok "$what: every evaluated read written back"
  else fail "$what: $not evaluated read(s) not written back"; fi
  if [ "$records" -eq $((3 * written)) ] && [ "$written" -gt 0 ]; then
    ok "$what: three position records per write-back"
  else fail "$what: $records position records for $written write-backs"; fi
  if [ "$changes" -eq 0 ] && [ "$held" = "$(status_key held "$before")" ] && [ "$held" != none ]; then
    ok "$what: one held position throughout"
  else fail "$what: the written position changed ($(status_key held "$before") -> $held)"; fi
  # The hold's own limits: a latitude high half 2 from the held one, a longitude 128 either way.
  if [ "$dlat" -le 2 ] && [ "$dlon" -le 128 ]; then ok "$what: never read beyond the drift limits"
  else fail "$what: read $dlat / $dlon units from the held position, and still held"; fi
  # shellcheck disable=SC2034  # read by the scripts that source this
  HELD=$held
}
