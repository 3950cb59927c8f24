#!/usr/bin/env bash
# Measures what Parkanchor costs, with public tools only, and prints every figure:
#   1. the client's work per tick, natively (Google Benchmark; allocations counted per tick)
#   2. the exchange under Wine against simbridge.exe: the tick's read batch through LinkProcess
#      against a bare round trip of the same message (exchange_timing.exe)
#   3. parkanchor.exe over a minute with no bridge, and over a minute connected and holding:
#      CPU time, peak resident memory (/usr/bin/time -v and /proc), and the exe's size
#   4. start-up: parkanchor.exe and an empty window of our own (tests/perf/emptywindow.cpp), started
#      in turn, each to its window on the screen; the medians of START_ROUNDS (9) and their ratio
# Takes about five minutes. BENCH_SECONDS shortens the two idle minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${BENCH_SECONDS:-60}
start_rounds=${START_ROUNDS:-9}

bash scripts/setup.sh >/dev/null
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"

echo
echo "== 1. client work per tick (native, Release) =="
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
build/bench/tests/bench/parkanchor_bench --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true 2>&1 | grep -E '^(Benchmark|-|BM_.*_median)'

cmake --preset windows >/dev/null
cmake --build --preset windows >/dev/null
build="$root/build/windows"
exe="$build/shell/parkanchor.exe"
echo
echo "exe: $(stat -c %s "$exe") bytes; DLLs: $(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/.*DLL Name: //p' | tr '\n' ' ')"

source scripts/lib/winenv.sh
source scripts/lib/bridgectl.sh
winenv_init "$build"
logs=$(mktemp -d)
cleanup_rm "$logs"
inspect() { "$WINE" "$build/tools/wininspect/wininspect.exe" "$@"; }
caption=$WINENV_CAPTION

echo
echo "== 2. exchange under Wine: link batch (13 reads) vs bare round trip (1 read) =="
bridge_start "$logs/bridge.log"
"$WINE" "$build/tests/perf/exchange_timing.exe" 3000 | tr -d '\r' | sed 's/^/   /'
bridge_stop

# cpu_ticks PID: user + system time of a process, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# idle_run LABEL: parkanchor.exe under /usr/bin/time -v for $seconds after it has settled.
idle_run() {
  local label=$1 timer pid t0 t1
  /usr/bin/time -v -o "$logs/time.txt" "$WINE" "$exe" &
  timer=$!
  cleanup_pid "$timer"
  inspect show "$caption" 60000 >/dev/null
  pid=$(pgrep -P "$timer" | head -n 1)
  sleep 5  # past start-up (and the first connection)
  t0=$(cpu_ticks "$pid")
  sleep "$seconds"
  t1=$(cpu_ticks "$pid")
  local hwm
  hwm=$(sed -n 's/^VmHWM:[[:space:]]*//p' "/proc/$pid/status")
  local status
  status=$(inspect show "$caption" | tr -d '\r' | sed -n 's/^status=//p')
  inspect close "$caption" >/dev/null
  cleanup_wait "$timer" || true
  awk -v t0="$t0" -v t1="$t1" -v hz="$(getconf CLK_TCK)" -v s="$seconds" -v l="$label" -v st="$status" 'BEGIN {
    printf "   %-22s status \"%s\": %.2f s CPU in %d s = %.3f%% of one core\n", l, st, (t1-t0)/hz, s, 100*(t1-t0)/hz/s }'
  echo "   $(printf '%-22s' '') peak resident (VmHWM, Wine runtime included): $hwm"
  sed -n 's/^\t\(User time\|System time\|Maximum resident\|Elapsed\)/   time -v: \1/p' "$logs/time.txt"
}

echo
echo "== 3. parkanchor.exe for $seconds s =="
idle_run "no bridge"
bridge_start "$logs/bridge.log"
idle_run "connected, holding"
echo "   bridge: $(bridge_field writes) position writes received (the hold was active)"
bridge_stop

# A path as Wine's programs take it, on the drive that maps the root.
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }
echo
echo "== 4. start-up to a window on the screen: empty window (a) and parkanchor.exe (b), in turn =="
echo "   load: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min)"
"$WINE" "$build/tests/perf/start_timing.exe" "$start_rounds" \
  "$(windows_path "$build/tests/perf/emptywindow.exe")" emptywindow \
  "$(windows_path "$exe")" "$caption" | tr -d '\r' | sed 's/^/   /'
rm -rf "$logs"
