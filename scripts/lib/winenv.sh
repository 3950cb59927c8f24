# shellcheck shell=bash
# Sourced by the end-to-end tests and by the scripts that run the Windows programs (demo,
# screenshot, measurements): a private Wine prefix under the build folder and an X display, both
# torn down on exit, together with every process the script started.
#
#   source scripts/lib/winenv.sh
#   winenv_init "$BUILD_DIR"          # WINEPREFIX, WINE, DISPLAY ready; cleanup trapped on EXIT
#   winenv_spawn NAME cmd args...     # background process, stopped on exit; pid in WINENV_PID
#   winenv_cleanup                    # what the EXIT trap runs
#
# Only processes started here are stopped (by pid, and `wineserver -k` for our own prefix).

WINENV_PIDS=()
WINENV_XVFB_PID=""

winenv_find_wine() {
  if command -v wine64 >/dev/null 2>&1; then echo wine64
  elif [ -x /usr/lib/wine/wine64 ]; then echo /usr/lib/wine/wine64
  else echo "winenv: wine64 not found (apt-get install wine wine64)" >&2; return 1
  fi
}

winenv_find_wineserver() {
  if [ -x /usr/lib/wine/wineserver64 ]; then echo /usr/lib/wine/wineserver64
  elif command -v wineserver >/dev/null 2>&1; then echo wineserver
  else echo /usr/lib/wine/wineserver
  fi
}

winenv_start_display() {
  command -v Xvfb >/dev/null 2>&1 || { echo "winenv: Xvfb not found" >&2; return 1; }
  local fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  WINENV_XVFB_PID=$!
  local num
  if ! read -r -t 20 num <"$fifo"; then
    rm -f "$fifo"
    echo "winenv: Xvfb did not start" >&2
    return 1
  fi
  rm -f "$fifo"
  export DISPLAY=":$num"
}

winenv_init() {
  local build_dir=$1
  WINE=$(winenv_find_wine) || return 1
  WINESERVER=$(winenv_find_wineserver)
  export WINE WINESERVER
  export WINEPREFIX="${WINENV_PREFIX:-$(cd "$build_dir" && pwd)/wineprefix}"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  trap winenv_cleanup EXIT
  trap 'exit 130' INT TERM
  # Our own display unless the caller gave one that answers.
  if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    winenv_start_display || return 1
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    "$WINE" wineboot -i >/dev/null 2>&1 || true
    "$WINESERVER" -w 2>/dev/null || true
  fi
  winenv_link_fonts
}

# Wine's own fonts (Debian: fonts-wine), linked where Windows keeps its fonts. Debian's Wine 8 does
# not look in their folder by itself; without them the caption buttons show the letters "0 1 r"
# and "MS Sans Serif" is replaced by a font of other proportions.
winenv_link_fonts() {
  local fonts=/usr/share/wine/fonts target="$WINEPREFIX/drive_c/windows/Fonts" font
  [ -d "$fonts" ] && [ -d "$target" ] || return 0
  for font in "$fonts"/*; do
    [ -e "$target/${font##*/}" ] || ln -s "$font" "$target/"
  done
}

winenv_spawn() {
  local name=$1
  shift
  # Explicitly from our stdin: a background job would otherwise read /dev/null, and a caller may
  # hand it a pipe to take commands from.
  "$@" <&0 &
  WINENV_PID=$!
  WINENV_PIDS+=("$WINENV_PID")
  echo "winenv: started $name (pid $WINENV_PID)" >&2
}

winenv_cleanup() {
  local pid
  for pid in "${WINENV_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  if [ -n "${WINEPREFIX:-}" ] && [ -n "${WINESERVER:-}" ]; then
    "$WINESERVER" -k 2>/dev/null || true
    "$WINESERVER" -w 2>/dev/null || true
  fi
  for pid in "${WINENV_PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  WINENV_PIDS=()
  if [ -n "$WINENV_XVFB_PID" ]; then
    kill "$WINENV_XVFB_PID" 2>/dev/null || true
    wait "$WINENV_XVFB_PID" 2>/dev/null || true
    WINENV_XVFB_PID=""
  fi
}
