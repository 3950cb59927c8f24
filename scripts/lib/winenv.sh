# shellcheck shell=bash
# Sourced by the end-to-end tests and by the scripts that run the Windows programs (demo,
# screenshot, measurements): a Wine prefix and an X display of the script's own, both gone when it
# ends, together with every process it started (scripts/lib/cleanup.sh).
#
#   source scripts/lib/winenv.sh
#   winenv_init "$BUILD_DIR"          # WINEPREFIX, WINE, DISPLAY ready; all of it removed at exit
#   winenv_spawn NAME cmd args...     # background process, stopped at exit; pid in WINENV_PID
#
# Each script gets a prefix of its own, copied from a template that is made once per build folder
# (BUILD_DIR/wine/template; making a prefix takes half a minute, a copy a fraction of a second),
# so scripts run side by side without sharing a wineserver or a registry. WINENV_PREFIX names a
# lasting prefix instead (made from the template when missing), which stays after the script.
# The display is always a new Xvfb, never the caller's, whatever DISPLAY says. TMPDIR becomes a
# folder of the script's own, removed at exit with all in it.
# Only processes started here are stopped (by pid, and `wineserver -k` for our own prefix).

# shellcheck source=cleanup.sh
source "$(dirname "${BASH_SOURCE[0]}")/cleanup.sh"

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
  local dir fifo num
  dir=$(mktemp -d "${TMPDIR:-/tmp}/winenv-display.XXXXXX")
  cleanup_rm "$dir"
  fifo=$dir/displayfd
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  # Off the list of pids stopped first: Wine's programs end at once when their display goes, so
  # the display is stopped last, by a handler of its own.
  cleanup_trace "spawn $!"
  cleanup_add cleanup_stop $!
  # Xvfb picks a free display number and writes it once it accepts clients.
  if ! read -r -t 20 num <"$fifo"; then
    echo "winenv: Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$num"
}

# Wine's own fonts (Debian: fonts-wine), linked where Windows keeps its fonts. Debian's Wine 8 does
# not look in their folder by itself; without them the caption buttons show the letters "0 1 r"
# and "MS Sans Serif" is replaced by a font of other proportions.
winenv_link_fonts() {
  local fonts=/usr/share/wine/fonts target="$1/drive_c/windows/Fonts" font
  [ -d "$fonts" ] && [ -d "$target" ] || return 0
  for font in "$fonts"/*; do
    [ -e "$target/${font##*/}" ] || ln -s "$font" "$target/"
  done
}

# The template prefix, made by wineboot once per build folder; scripts that start together wait
# for the first to finish it. A template left half-made by a killed script is made again.
winenv_template() {
  local template=$1
  mkdir -p "$(dirname "$template")"
  (
    flock 9
    [ -f "$template/.winenv-complete" ] && exit 0
    rm -rf "$template"
    mkdir -p "$template"
    WINEPREFIX=$template "$WINE" wineboot -i >/dev/null 2>&1 || true
    WINEPREFIX=$template "$WINESERVER" -w 2>/dev/null || true
    [ -f "$template/system.reg" ] || { echo "winenv: wineboot made no prefix" >&2; exit 1; }
    winenv_link_fonts "$template"
    touch "$template/.winenv-complete"
  ) 9>"$template.lock"
}

# Copies the template: Wine rewrites its registry and ini files in place, so every file is a copy
# of its own, but the folders of libraries (about 600 MB), which Wine writes only in wineboot:
# those are hard links into the template.
winenv_copy_prefix() {
  local src=$1 dest=$2
  cp -al "$src/." "$dest/"
  rm -f "$dest/.winenv-complete"
  find "$dest" -type f ! -path "$dest/drive_c/windows/system32/*" \
    ! -path "$dest/drive_c/windows/syswow64/*" ! -path "$dest/drive_c/windows/winsxs/*" \
    -exec sh -c 'for f; do cp -p "$f" "$f.copy" && mv -f "$f.copy" "$f"; done' sh {} +
}

# Copies whose script was killed outright (SIGKILL leaves no time to clean up) are removed by the
# next script: each copy names its owner by pid and start time.
winenv_owner() { echo "$1 $(cut -d' ' -f22 "/proc/$1/stat" 2>/dev/null)"; }
winenv_sweep() {
  local copy owner pid
  for copy in "$1"/*.??????; do
    [ -f "$copy/.winenv-owner" ] || continue
    owner=$(cat "$copy/.winenv-owner")
    pid=${owner%% *}
    [ "$(winenv_owner "$pid")" = "$owner" ] || rm -rf "$copy"
  done
}

# The prefix's own wineserver and everything it still runs, stopped (cleanup handler).
winenv_stop_wine() {
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w 2>/dev/null || true
}

winenv_init() {
  local build_dir template
  build_dir=$(cd "$1" && pwd) || return 1
  WINE=$(winenv_find_wine) || return 1
  WINESERVER=$(winenv_find_wineserver)
  export WINE WINESERVER
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  template=$build_dir/wine/template
  # Wine keeps its server's sockets under TMPDIR and leaves a folder per prefix there: the
  # script's own TMPDIR takes them, and whatever the script makes in it, away with it.
  TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/winenv.XXXXXX") || return 1
  cleanup_rm "$TMPDIR"
  export TMPDIR
  if [ -n "${WINENV_PREFIX:-}" ]; then
    export WINEPREFIX=$WINENV_PREFIX
  else
    mkdir -p "$build_dir/wine"
    winenv_sweep "$build_dir/wine"
    WINEPREFIX=$(mktemp -d "$build_dir/wine/$(basename "$0" .sh).XXXXXX") || return 1
    cleanup_rm "$WINEPREFIX"
    winenv_owner $$ >"$WINEPREFIX/.winenv-owner"
    export WINEPREFIX
  fi
  winenv_start_display || return 1
  # Registered after the folders and the display, so it runs before they go.
  cleanup_add winenv_stop_wine
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    winenv_template "$template" || return 1
    mkdir -p "$WINEPREFIX"
    winenv_copy_prefix "$template" "$WINEPREFIX"
  fi
}

winenv_spawn() {
  local name=$1
  shift
  cleanup_spawn "$@"
  WINENV_PID=$CLEANUP_PID
  echo "winenv: started $name (pid $WINENV_PID)" >&2
}
