# shellcheck shell=bash
# Sourced by the end-to-end tests and by the scripts that run the Windows programs (demo,
# screenshot, measurements): a Wine prefix and an X display of the script's own, both gone when it
# ends, together with every process it started (scripts/lib/cleanup.sh).
#
#   source scripts/lib/winenv.sh
#   winenv_init "$BUILD_DIR"          # WINEPREFIX, WINE, DISPLAY ready; all of it removed at exit;
#                                     # WINENV_VERSION: the Wine's, as "wine-8.0" or "wine-10.0";
#                                     # WINENV_CAPTION: the program's window caption in this build
#   winenv_spawn NAME cmd args...     # background process, stopped at exit; pid in WINENV_PID
#   winenv_set_dpi DPI                # the screen's resolution for the programs started next
#
# Each script gets a prefix of its own, copied from a template that is made once per build folder
# (BUILD_DIR/wine/template-wine-VERSION, one for each Wine; making a prefix takes half a minute, a
# copy a fraction of a second), so scripts run side by side without sharing a wineserver or a
# registry. WINENV_PREFIX names a
# lasting prefix instead (made from the template when missing), which stays after the script.
# The display is always a new Xvfb, never the caller's, whatever DISPLAY says. TMPDIR becomes a
# folder of the script's own, removed at exit with all in it; Wine's processes never see it.
# Only processes started here are stopped (by pid, and `wineserver -k` for our own prefix).
#
# Which Wine: PARKANCHOR_WINE=8 (Debian 12's) or 10 (Debian 13's), by default the machine's own.
# The machine's own Wine runs as it is; the other one, and its Xvfb, from the root of the release
# that holds it (scripts/lib/wineroot.sh; made on first use, once per machine). WINE, WINESERVER
# and WINENV_XVFB are then small scripts that run them there. A Wine that says it is another
# major version than the one asked for stops the script.

WINENV_LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=cleanup.sh
source "$WINENV_LIB/cleanup.sh"
# shellcheck source=wineroot.sh
source "$WINENV_LIB/wineroot.sh"
WINENV_ROOT=""

winenv_find_wine() {
  if [ -n "$WINENV_ROOT" ]; then echo /usr/lib/wine/wine64
  elif command -v wine64 >/dev/null 2>&1; then echo wine64
  elif [ -x /usr/lib/wine/wine64 ]; then echo /usr/lib/wine/wine64
  else echo "winenv: wine64 not found (apt-get install wine wine64)" >&2; return 1
  fi
}

winenv_find_wineserver() {
  if [ -x "$WINENV_ROOT/usr/lib/wine/wineserver64" ]; then echo /usr/lib/wine/wineserver64
  elif [ -z "$WINENV_ROOT" ] && command -v wineserver >/dev/null 2>&1; then echo wineserver
  else echo /usr/lib/wine/wineserver
  fi
}

# winenv_wrap NAME PROGRAM FOLDER...: a script BIN/NAME that runs PROGRAM with the caller's
# arguments, without TMPDIR (Debian 13's Wine aborts with "free(): invalid pointer" whenever it is
# set, even empty), and in Wine 10's root when there is one, the FOLDERs bound at their own paths.
# The program replaces the script, so its pid is the one the caller started. Prints its path.
winenv_wrap() {
  local name=$1 program=$2 run
  shift 2
  if [ -n "$WINENV_ROOT" ]; then
    wineroot_command "$WINENV_ROOT" "$@" -- "$program"
    printf -v run '%q ' "${WINEROOT_COMMAND[@]}"
  else
    printf -v run '%q ' "$program"
  fi
  printf '#!/bin/bash\nunset TMPDIR\nexec %s"$@"\n' "$run" >"$WINENV_BIN/$name"
  chmod +x "$WINENV_BIN/$name"
  echo "$WINENV_BIN/$name"
}

winenv_start_display() {
  local xvfb=${WINENV_XVFB:-Xvfb}
  command -v "$xvfb" >/dev/null 2>&1 || { echo "winenv: Xvfb not found" >&2; return 1; }
  local dir fifo num
  dir=$(mktemp -d "${TMPDIR:-/tmp}/winenv-display.XXXXXX")
  cleanup_rm "$dir"
  fifo=$dir/displayfd
  mkfifo "$fifo"
  # Without the prefix in its environment: the teardown kills by pid what still runs with it, and
  # the display goes last, by a handler of its own.
  WINEPREFIX="" "$xvfb" -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  # Off the list of pids stopped first: Wine's programs end at once when their display goes, so
  # the display is stopped last, by a handler of its own.
  cleanup_trace "spawn $!"
  cleanup_add winenv_stop_display $!
  # Xvfb picks a free display number and writes it once it accepts clients.
  if ! cleanup_timed_read -r -t 20 num <"$fifo"; then
    echo "winenv: Xvfb did not start" >&2
    return 1
  fi
  WINENV_DISPLAY_NUM=$num
  # shellcheck disable=SC2034  # for the scripts: the cleanup test checks that it went
  WINENV_DISPLAY_PID=$!
  export DISPLAY=":$num"
}

# The display stopped (cleanup handler): an Xvfb that a loaded machine kept from ending within the
# grace is killed, and then leaves its socket and lock behind. They go too, but only while the lock
# still names our server: another Xvfb may already have taken the number over.
winenv_stop_display() {
  local owner="" lock
  cleanup_stop "$1"
  [ -n "${WINENV_DISPLAY_NUM:-}" ] || return 0
  lock=/tmp/.X$WINENV_DISPLAY_NUM-lock
  { read -r owner <"$lock"; } 2>/dev/null || return 0
  [ "${owner// /}" = "$1" ] && rm -f "/tmp/.X11-unix/X$WINENV_DISPLAY_NUM" "$lock"
  return 0
}

# Wine's own fonts (Debian: fonts-wine), linked where Windows keeps its fonts. Debian's Wine 8 does
# not look in their folder by itself; without them the caption buttons show the letters "0 1 r"
# and "MS Sans Serif" is replaced by a font of other proportions.
winenv_link_fonts() {
  local fonts=/usr/share/wine/fonts target="$1/drive_c/windows/Fonts" font
  [ -d "$WINENV_ROOT$fonts" ] && [ -d "$target" ] || return 0
  for font in "$WINENV_ROOT$fonts"/*; do
    [ -e "$target/${font##*/}" ] || ln -s "$fonts/${font##*/}" "$target/"
  done
}

# The template prefix, made by wineboot once per build folder; scripts that start together wait
# for the first to finish it. A template left half-made by a killed script is made again.
winenv_template() {
  local template=$1 server
  [ -f "$template/.winenv-complete" ] && return 0
  mkdir -p "$(dirname "$template")"
  # The template's server folder is made out here, where the script's cleanup can see it: a script
  # stopped during wineboot leaves no folder in /tmp.
  server=$(mktemp -d /tmp/wine-XXXXXX) || return 1
  cleanup_rm "$server"
  (
    flock 9
    [ -f "$template/.winenv-complete" ] && exit 0
    rm -rf "$template"
    mkdir -p "$template"
    WINEPREFIX=$template winenv_server_dir "$server"
    WINEPREFIX=$template "$WINE" wineboot -i >/dev/null 2>&1 || true
    WINEPREFIX=$template winenv_server_gone
    rm -f "$template/wineserver"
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
    # Another script's cleanup may remove its copy at any moment, its owner file first.
    owner=$(cat "$copy/.winenv-owner" 2>/dev/null) || continue
    pid=${owner%% *}
    [ "$(winenv_owner "$pid")" = "$owner" ] || rm -rf "$copy"
  done
}

# Debian's Wine keeps its server's sockets in a folder of /tmp named in the prefix's file
# "wineserver", which the first program to find no such file makes: two programs that start
# together on a prefix without it may make two servers and never see each other's windows. So
# each prefix is given its folder before any program starts (winenv_server_dir), and the folder
# goes when the server has ended (winenv_server_gone).
winenv_server_dir() {  # winenv_server_dir [FOLDER]: FOLDER (made already), or a new one
  WINENV_SERVER_DIR=${1:-$(mktemp -d /tmp/wine-XXXXXX)} || return 1
  rm -f "$WINEPREFIX/wineserver"
  printf '%s' "${WINENV_SERVER_DIR#/tmp/}" >"$WINEPREFIX/wineserver"
  chmod 400 "$WINEPREFIX/wineserver"
}
winenv_server_gone() {
  "$WINESERVER" -w 2>/dev/null || true
  [ -z "${WINENV_SERVER_DIR:-}" ] || rm -rf "$WINENV_SERVER_DIR"
}

# The pids of the processes of this script's prefix (their WINEPREFIX names it), in WINENV_OWN:
# its server and whatever runs on it, wherever it went, but this shell and those it runs under.
# Read from /proc with the shell's own reads: no process is started for each one.
winenv_prefix_pids() {
  local env pid var line ancestors=" " up=$$
  while [ "$up" -gt 1 ] && { read -r line <"/proc/$up/stat"; } 2>/dev/null; do
    ancestors+="$up "
    read -r _ up _ <<<"${line##*) }"
  done
  WINENV_OWN=()
  for env in /proc/[0-9]*/environ; do
    pid=${env//[^0-9]/}
    [[ $ancestors == *" $pid "* ]] && continue
    while IFS= read -r -d '' var; do
      if [ "$var" = "WINEPREFIX=$WINEPREFIX" ]; then
        WINENV_OWN+=("$pid")
        break
      fi
    done 2>/dev/null <"$env" || true
  done
}

# The prefix's own wineserver and everything it still runs, stopped (cleanup handler). Each step
# has a limit, so that a Wine server that does not answer (stopped, or stuck) cannot hold up the
# end of the script: what of the prefix still runs after them is killed by pid.
winenv_stop_wine() {
  local deadline pid
  timeout -k 1 4 "$WINESERVER" -k 2>/dev/null || true
  timeout -k 1 2 "$WINESERVER" -w 2>/dev/null || true
  winenv_prefix_pids
  if [ "${#WINENV_OWN[@]}" -gt 0 ]; then
    echo "winenv: the prefix's server did not stop its processes; killed: ${WINENV_OWN[*]}" >&2
    kill -KILL "${WINENV_OWN[@]}" 2>/dev/null || true
    clock_cs
    deadline=$((CLOCK_CS + 200))
    for pid in "${WINENV_OWN[@]}"; do
      while [ -d "/proc/$pid" ] && clock_cs && [ "$CLOCK_CS" -lt "$deadline" ]; do sleep 0.05; done
    done
  fi
  [ -z "${WINENV_SERVER_DIR:-}" ] || rm -rf "$WINENV_SERVER_DIR"
}

winenv_init() {
  local build_dir template wine clone folders folder version want major
  build_dir=$(cd "$1" && pwd) || return 1
  # Whatever the script makes in a temporary folder goes away with it.
  TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/winenv.XXXXXX") || return 1
  cleanup_rm "$TMPDIR"
  export TMPDIR
  WINENV_BIN=$TMPDIR/bin
  mkdir "$WINENV_BIN"
  want=${PARKANCHOR_WINE:-$(wineroot_system_major)}
  [ -n "$want" ] || { echo "winenv: this machine has no Wine (bash scripts/setup.sh installs it)" >&2; return 1; }
  case $want in
    8|10) wineroot_for "$want" || return 1
          WINENV_ROOT=$WINEROOT ;;
    *) echo "winenv: PARKANCHOR_WINE is 8 (Debian 12's Wine) or 10 (Debian 13's), not '$want'" >&2
       return 1 ;;
  esac
  # In the root the programs and the prefix are at the paths they have here: the clone, and the
  # build folder and the lasting prefix where they lie outside it.
  clone=$(cd "$WINENV_LIB/../.." && pwd)
  folders=("$clone")
  for folder in "$build_dir" "${WINENV_PREFIX:-}"; do
    [ -n "$folder" ] && [[ $folder != "$clone"/* ]] && folders+=("$folder")
  done
  if [ -n "$WINENV_ROOT" ]; then
    for folder in "${folders[@]}"; do mkdir -p "$folder" "$WINENV_ROOT$folder"; done
  fi
  wine=$(winenv_find_wine) || return 1
  WINE=$(winenv_wrap wine64 "$wine" "${folders[@]}")
  WINESERVER=$(winenv_wrap wineserver "$(winenv_find_wineserver)" "${folders[@]}")
  [ -z "$WINENV_ROOT" ] || WINENV_XVFB=$(winenv_wrap Xvfb /usr/bin/Xvfb)
  export WINE WINESERVER
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  # Each test says which Wine ran it; a prefix of one Wine is not for the other.
  version=$("$WINE" --version | tr -d '\r') || { echo "winenv: $wine does not run" >&2; return 1; }
  if [ -n "$WINENV_ROOT" ]; then echo "winenv: $version ($(wineroot_about "$WINENV_ROOT"))" >&2
  else echo "winenv: $version (this machine's)" >&2; fi
  WINENV_VERSION=${version%% *}
  export WINENV_VERSION
  major=${WINENV_VERSION#wine-}
  [ "${major%%.*}" = "$want" ] ||
    { echo "winenv: asked for Wine $want, but $wine is $WINENV_VERSION" >&2; return 1; }
  # The caption of the program's window, with the version this build was made with.
  WINENV_CAPTION=""
  [ ! -f "$build_dir/version.txt" ] ||
    WINENV_CAPTION="Parkanchor $(cat "$build_dir/version.txt")  by Kestrelwood"
  export WINENV_CAPTION
  template=$build_dir/wine/template-$WINENV_VERSION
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
  winenv_server_dir
}

# winenv_set_dpi DPI: the screen's pixels per inch (96 by default) for the programs started next;
# none of the prefix's may be running. Wine 10's desktop reads the setting once, when it starts,
# and keeps that resolution for every monitor: the prefix's server is stopped so that the next
# program starts a desktop afresh (Wine 8 reads the setting in each program).
winenv_set_dpi() {
  local key='HKCU\Control Panel\Desktop'
  if [ "$1" = 96 ]; then "$WINE" reg delete "$key" /v LogPixels /f >/dev/null 2>&1 || true
  else "$WINE" reg add "$key" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null; fi
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w 2>/dev/null || true
}

winenv_spawn() {
  local name=$1
  shift
  cleanup_spawn "$@"
  WINENV_PID=$CLEANUP_PID
  echo "winenv: started $name (pid $WINENV_PID)" >&2
}
