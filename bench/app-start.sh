#!/usr/bin/env bash
# The app against a minimal Qt tray program, both under Xvfb with an XEmbed tray host:
# time until the tray item is on screen, resident memory, and idle wake-ups and CPU time.
#   bench/app-start.sh [BUILD_DIR] [IDLE_SECONDS]    (defaults build/release, 60)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
idle=${2:-60}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target quorvel quorvel_minimal_tray quorvel_library_tool >/dev/null
app=$PWD/$build/app/quorvel
minimal=$PWD/$build/bench/quorvel_minimal_tray
tool=$PWD/$build/bench/quorvel_library_tool

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
trayer --edge top --align right --widthtype request --height 28 --heighttype pixel \
  --SetDockType true >/dev/null 2>&1 &
pids+=($!)
sleep 1
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent HOME=$work/home
export XDG_DATA_HOME=$work/home/data XDG_RUNTIME_DIR=$work/home/runtime
mkdir -p "$XDG_DATA_HOME/Quorvel" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

now_ms() { date +%s%3N; }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
# Five starts of a program, each timed until its tray icon is docked and visible; prints the
# median in milliseconds and leaves the last copy running as $last.
start_times() {
  local class=$1
  shift
  : >"$work/times"
  for run in 1 2 3 4 5; do
    local start
    start=$(now_ms)
    "$@" >/dev/null 2>&1 &
    last=$!
    until xdotool search --onlyvisible --classname "^$class$" >/dev/null 2>&1; do sleep 0.002; done
    echo $(($(now_ms) - start)) >>"$work/times"
    if [ "$run" -lt 5 ]; then
      kill "$last"
      wait "$last" 2>/dev/null || true
      while xdotool search --onlyvisible --classname "^$class$" >/dev/null 2>&1; do sleep 0.01; done
    fi
  done
  median <"$work/times"
}
rss_kib() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
switches() { awk '/ctxt_switches/ { n += $2 } END { print n }' "/proc/$1/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

"$tool" write "$XDG_DATA_HOME/Quorvel/pools-v1.json" 10 1000
start_times quorvel_minimal_tray "$minimal" >"$work/median"
minimal_ms=$(cat "$work/median")
minimal_pid=$last
start_times quorvel "$app" >"$work/median"
app_ms=$(cat "$work/median")
app_pid=$last
sleep 2
minimal_rss=$(rss_kib "$minimal_pid")
app_rss=$(rss_kib "$app_pid")

echo "idle for ${idle}s..."
s0=$(switches "$app_pid") c0=$(cpu_ticks "$app_pid") m0=$(switches "$minimal_pid")
sleep "$idle"
s1=$(switches "$app_pid") c1=$(cpu_ticks "$app_pid") m1=$(switches "$minimal_pid")
kill "$app_pid" "$minimal_pid"
wait "$app_pid" "$minimal_pid" 2>/dev/null || true

"$tool" write "$XDG_DATA_HOME/Quorvel/pools-v1.json" 100 10000
load_s=$("$tool" load "$XDG_DATA_HOME/Quorvel/pools-v1.json" 5)
start_times quorvel "$app" >"$work/median"
large_ms=$(cat "$work/median")
kill "$last"

awk -v m="$minimal_ms" -v a="$app_ms" -v mr="$minimal_rss" -v ar="$app_rss" \
  -v sw=$((s1 - s0)) -v msw=$((m1 - m0)) -v cpu=$((c1 - c0)) -v idle="$idle" \
  -v load="$load_s" -v large="$large_ms" -v hz="$(getconf CLK_TCK)" 'BEGIN {
  printf "start-up, 10 pools x 1,000 entries: %d ms, minimal tray %d ms: %.2f x (target 1.3)\n", a, m, a / m
  printf "resident memory: %.1f MiB, minimal tray %.1f MiB: %.2f x (target 1.3)\n", ar / 1024, mr / 1024, ar / mr
  printf "idle %d s: %d context switches (minimal tray %d), %.3f s CPU\n", idle, sw, msw, cpu / hz
  floor = m + 1.2 * load * 1000
  printf "start-up, 100 pools x 10,000 entries: %d ms; minimal + 1.2 x load (%.0f ms) = %.0f ms: %.2f x\n", large, load * 1000, floor, large / floor
}'
