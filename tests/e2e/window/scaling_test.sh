#!/usr/bin/env bash
# The manifest's scaling settings as Windows applies them, under a Wine that applies them (Wine 10;
# Wine 8 lays every program out the same way, so this test runs under Wine 10 alone). At 144 and
# 192 DPI parkanchor.exe as built is per-monitor aware: its window is laid out for the screen's
# resolution, client and status line at their scaled sizes, shown pixel for pixel. A copy whose
# manifest no longer declares the awareness is DPI-unaware: laid out at the design's 96 DPI and
# stretched by the system to the screen's size. The copy shows that the readings tell the two apart.
#   scaling_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/winenv.sh"
winenv_init "$build"
logs=$(mktemp -d "${TMPDIR:-/tmp}/scaling-test.XXXXXX")
cleanup_rm "$logs"

exe="$build/shell/parkanchor.exe"
inspect="$build/tools/wininspect/wininspect.exe"
caption=$WINENV_CAPTION
source "$here/../../checks.sh"

# The copy: the manifest's dpiAware and dpiAwareness elements blanked out in the exe, byte for byte
# (spaces are white space to the manifest's reader, and the resource keeps its size).
unaware="$logs/parkanchor-unaware.exe"
python3 - "$exe" "$unaware" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
found = 0
for tag in (rb"dpiAware", rb"dpiAwareness"):
    pattern = re.compile(rb"<" + tag + rb"\b[^>]*>[^<]*</" + tag + rb">")
    data, n = pattern.subn(lambda m: b" " * len(m.group(0)), data)
    found += n
open(sys.argv[2], "wb").write(data)
print(f"the copy: {found} of the manifest's 2 scaling settings blanked out")
PY

value() { printf '%s\n' "$shown" | sed -n "s/^$1=//p" | tr -d '\r'; }
# read_window EXE DPI: starts EXE at DPI, reads its window into $shown, closes it.
read_window() {
  local pid rc=0
  winenv_set_dpi "$2"
  winenv_spawn "${1##*/} at $2 DPI" "$WINE" "$1"
  pid=$WINENV_PID
  shown=$("$WINE" "$inspect" show "$caption" 60000) || { fail "no window of ${1##*/} at $2 DPI"; return 1; }
  printf '%s\n' "$shown" | grep -E '^(client|status_rect|dpi|awareness|window_dpi|client_own|client_screen)=' |
    tr -d '\r' | sed 's/^/  /'
  "$WINE" "$inspect" close "$caption"
  cleanup_wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "${1##*/} at $2 DPI ended with exit code $rc"
}
# near WHAT GOT WANT TOLERANCE: GOT within TOLERANCE of WANT (decimals allowed).
near() {
  if awk -v g="$2" -v w="$3" -v t="$4" 'BEGIN { d = g - w; exit !(g != "" && d <= t && -d <= t) }'; then
    ok "$1: $2 (want $3)"
  else
    fail "$1: '$2', want $3 within $4"
  fi
}
expect() {  # expect WHAT KEY VALUE: checks KEY=VALUE in $shown
  if [ "$(value "$2")" = "$3" ]; then ok "$1: $2 = $3"
  else fail "$1: $2 is '$(value "$2")', not '$3'"; fi
}
# size_near WHAT WxH W H TOLERANCE
size_near() {
  local w h
  IFS=x read -r w h <<<"$2"
  near "$1 width" "$w" "$3" "$5"
  near "$1 height" "$h" "$4" "$5"
}

# The design, at 96 DPI: a 297 x 58 client area; the status line's width there is the yardstick.
read_window "$exe" 96
expect "as built at 96 DPI" client 297x58
base=$(value status_rect | cut -d, -f3)

for dpi in 144 192; do
  echo "== $dpi DPI"
  scale=$(awk -v d="$dpi" 'BEGIN { print d / 96 }')
  read_window "$exe" "$dpi"
  expect "as built" awareness 2
  expect "as built" window_dpi "$dpi"
  size_near "as built: client as laid out" "$(value client_own)" \
    "$(awk -v s="$scale" 'BEGIN { print 297 * s }')" "$(awk -v s="$scale" 'BEGIN { print 58 * s }')" 1
  # Laid out for the screen, so shown as laid out: not stretched.
  expect "as built, on the screen" client_screen "$(value client_own)"
  near "as built: status line width" "$(value status_rect | cut -d, -f3)" \
    "$(awk -v b="$base" -v s="$scale" 'BEGIN { print b * s }')" \
    "$(awk -v b="$base" -v s="$scale" 'BEGIN { print b * s / 10 }')"

  read_window "$unaware" "$dpi"
  expect "without the manifest's settings" awareness 0
  expect "without the manifest's settings" window_dpi 96
  expect "without the manifest's settings, as laid out" client_own 297x58
  size_near "without the manifest's settings, stretched on the screen" "$(value client_screen)" \
    "$(awk -v s="$scale" 'BEGIN { print 297 * s }')" "$(awk -v s="$scale" 'BEGIN { print 58 * s }')" 2
done
winenv_set_dpi 96

checks_end "scaling test"
