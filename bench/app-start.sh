#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The app against a minimal Qt tray program, both under Xvfb with an XEmbed tray host. Starts
# alternate between the two (A B, B A, ...) so that a busy machine slows both alike, and each
# figure is a median over the runs, quoted as a ratio against the floor measured in this run:
#   - start-up until the tray icon is on screen (docked and painted), 10 pools x 1,000 entries
#   - resident memory once started
#   - idle: context switches of every thread and CPU time over IDLE_SECONDS, nothing open
#   - start-up with 100 pools x 10,000 entries (80 MB) against the minimal program plus 1.2 x
#     the bare load of that file, each load in a fresh process as the app's is
#   - how soon "quorvelctl log" shows in the tray title (a StatusNotifierItem on a private bus)
#   bench/app-start.sh [BUILD_DIR] [IDLE_SECONDS] [RUNS]    (defaults build/release, 600, 15)
#   BENCH_DISPLAY=45 bench/app-start.sh    runs its X server as display :45
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
idle=${2:-600}
runs=${3:-15}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
# Sanitizers or a debug build would be measured instead of the app.
if ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt" ||
  grep -qx 'QUORVEL_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "app-start: $build is not a plain Release build; use build/release (cmake --preset release)" >&2
  exit 2
fi
cmake --build "$build" --target quorvel quorvelctl quorvel_minimal_tray quorvel_library_tool \
  quorvel_tray_probe quorvel_title_probe >/dev/null
app=$PWD/$build/app/quorvel
ctl=$PWD/$build/cli/quorvelctl
minimal=$PWD/$build/bench/quorvel_minimal_tray
tool=$PWD/$build/bench/quorvel_library_tool
probe=$PWD/$build/bench/quorvel_tray_probe
title_probe=$PWD/$build/bench/quorvel_title_probe

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# BENCH_DISPLAY names the X display number to use, where several people share a machine.
if [ -n "${BENCH_DISPLAY:-}" ]; then
  Xvfb ":$BENCH_DISPLAY" -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=":$BENCH_DISPLAY"
  sleep 1
else
  exec 3<>"$work/display"
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$work/display")"
fi
trayer --edge top --align right --widthtype request --height 28 --heighttype pixel \
  --SetDockType true >/dev/null 2>&1 &
pids+=($!)
sleep 1
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent HOME=$work/home
export XDG_DATA_HOME=$work/home/data XDG_RUNTIME_DIR=$work/home/runtime
mkdir -p "$XDG_DATA_HOME/Quorvel" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
library=$XDG_DATA_HOME/Quorvel/pools-v1.json

# "median min max" of the numbers on standard input.
stats() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)], a[1], a[NR] }'; }
# The program's pid is orphaned once the probe exits: gone when it vanished or is a zombie.
gone() { [ ! -e "/proc/$1" ] || [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" = Z ]; }
stop() {
  kill "$1" 2>/dev/null || true
  until gone "$1"; do sleep 0.01; done
  # Its number may be reused: the final clean-up must not hit another process.
  local kept=() each
  for each in "${pids[@]}"; do [ "$each" = "$1" ] || kept+=("$each"); done
  pids=("${kept[@]}")
  # The tray host drops the icon and shrinks before the next start.
  sleep 0.2
}
# Starts CLASS PROGRAM and sets $pid and $painted (ms until its tray icon is on screen).
start() {
  local mapped
  read -r pid mapped painted < <("$probe" "$@")
  pids+=("$pid")
}
rss_kib() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
# "tid switches cpu_ns" for every thread of the process.
threads() {
  for task in /proc/"$1"/task/*; do
    awk -v tid="${task##*/}" '/ctxt_switches/ { n += $2 } END { printf "%s %d ", tid, n }' \
      "$task/status" 2>/dev/null && awk '{ print $1 }' "$task/schedstat" 2>/dev/null
  done
}
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# Context switches and CPU nanoseconds between two `threads` snapshots, over the threads that
# lived through both (a thread that ended took its counts with it).
idle_delta() {
  awk 'NR == FNR { s[$1] = $2; c[$1] = $3; next }
       ($1 in s) { sw += $2 - s[$1]; ns += $3 - c[$1]; n++ }
       END { print sw + 0, ns + 0, n + 0 }' "$1" "$2"
}

echo "start-up, 10 pools x 1,000 entries: $runs runs of each, alternating..."
"$tool" write "$library" 10 1000
# One start of each first, unrecorded: the first start reads the libraries from disk.
start quorvel_minimal_tray "$minimal" && stop "$pid"
start quorvel "$app" && stop "$pid"
: >"$work/small"
for run in $(seq "$runs"); do
  order=(minimal app)
  [ $((run % 2)) -eq 0 ] && order=(app minimal)
  for who in "${order[@]}"; do
    if [ "$who" = app ]; then start quorvel "$app"; else start quorvel_minimal_tray "$minimal"; fi
    echo "$who $painted $(rss_kib "$pid")" >>"$work/small"
    # The last pair stays for the idle measurement.
    if [ "$run" -lt "$runs" ]; then stop "$pid"; else eval "${who}_pid=$pid"; fi
  done
done
read -r app_ms app_lo app_hi < <(awk '$1 == "app" { print $2 }' "$work/small" | stats)
read -r min_ms min_lo min_hi < <(awk '$1 == "minimal" { print $2 }' "$work/small" | stats)
read -r app_rss _ < <(awk '$1 == "app" { print $3 }' "$work/small" | stats)
read -r min_rss _ < <(awk '$1 == "minimal" { print $3 }' "$work/small" | stats)
# Each run's app start against the minimal program's start next to it.
read -r ratio ratio_lo ratio_hi < <(awk '$1 == "app" { a[++i] = $2 } $1 == "minimal" { m[++j] = $2 }
  END { for (k = 1; k <= i; ++k) print a[k] / m[k] }' "$work/small" | stats)

echo "idle for ${idle}s..."
threads "$app_pid" >"$work/app0"
threads "$minimal_pid" >"$work/min0"
ticks0=$(cpu_ticks "$app_pid")
sleep "$idle"
threads "$app_pid" >"$work/app1"
threads "$minimal_pid" >"$work/min1"
ticks1=$(cpu_ticks "$app_pid")
read -r app_sw app_ns app_threads < <(idle_delta "$work/app0" "$work/app1")
read -r min_sw min_ns min_threads < <(idle_delta "$work/min0" "$work/min1")
main_sw=$(($(awk -v p="$app_pid" '$1 == p { print $2 }' "$work/app1") -
  $(awk -v p="$app_pid" '$1 == p { print $2 }' "$work/app0")))
stop "$app_pid"
stop "$minimal_pid"

echo "start-up, 100 pools x 10,000 entries: $runs runs, alternating with fresh loads..."
"$tool" write "$library" 100 10000
warm_s=$("$tool" load "$library" 5)
: >"$work/large"
for run in $(seq "$runs"); do
  order=(minimal load app)
  [ $((run % 2)) -eq 0 ] && order=(app load minimal)
  for who in "${order[@]}"; do
    case $who in
      load) echo "load $("$tool" load "$library" 1)" >>"$work/large" ;;
      app) start quorvel "$app" && echo "app $painted" >>"$work/large" && stop "$pid" ;;
      minimal)
        start quorvel_minimal_tray "$minimal" && echo "minimal $painted" >>"$work/large" && stop "$pid"
        ;;
    esac
  done
done
read -r large_ms large_lo large_hi < <(awk '$1 == "app" { print $2 }' "$work/large" | stats)
read -r lmin_ms _ < <(awk '$1 == "minimal" { print $2 }' "$work/large" | stats)
read -r load_s load_lo load_hi < <(awk '$1 == "load" { print $2 }' "$work/large" | stats)
read -r lratio lratio_lo lratio_hi < <(awk '$1 == "app" { a[++i] = $2 } $1 == "minimal" { m[++j] = $2 }
  $1 == "load" { l[++k] = $2 } END { for (r = 1; r <= i; ++r) print a[r] / (m[r] + 1200 * l[r]) }' \
  "$work/large" | stats)

echo "tray title after quorvelctl log, on a private session bus..."
"$tool" write "$library" 10 1000
# dbus-daemon's complaint about its file limit is noise here.
if dbus-run-session -- "$title_probe" "$runs" "$ctl" "$app" >"$work/title" 2>&1; then
  title=$(grep -v 'fd limit' "$work/title" | tail -n1)
else
  title="tray title: the measurement failed: $(grep -v 'fd limit' "$work/title" | tr '\n' ' ')"
fi

awk -v m="$min_ms" -v ml="$min_lo" -v mh="$min_hi" -v a="$app_ms" -v al="$app_lo" -v ah="$app_hi" \
  -v r="$ratio" -v rl="$ratio_lo" -v rh="$ratio_hi" -v mr="$min_rss" -v ar="$app_rss" \
  -v idle="$idle" -v sw="$app_sw" -v main_sw="$main_sw" -v msw="$min_sw" -v ns="$app_ns" \
  -v mns="$min_ns" -v th="$app_threads" -v mth="$min_threads" -v ticks=$((ticks1 - ticks0)) \
  -v hz="$(getconf CLK_TCK)" -v large="$large_ms" -v ll="$large_lo" -v lh="$large_hi" \
  -v lmin="$lmin_ms" -v load="$load_s" -v lol="$load_lo" -v loh="$load_hi" -v warm="$warm_s" \
  -v lr="$lratio" -v lrl="$lratio_lo" -v lrh="$lratio_hi" -v runs="$runs" -v title="$title" 'BEGIN {
  printf "medians of %d runs (lowest-highest); ratios are per run against the floor beside it\n", runs
  printf "start-up to tray icon on screen, 10 pools x 1,000 entries: app %.0f ms (%.0f-%.0f), minimal tray %.0f ms (%.0f-%.0f): %.2f x per run (%.2f-%.2f), %.2f x of the medians (target 1.3)\n", a, al, ah, m, ml, mh, r, rl, rh, a / m
  printf "resident memory: app %.1f MiB, minimal tray %.1f MiB: %.2f x (target 1.3)\n", ar / 1024, mr / 1024, ar / mr
  printf "idle %d s: app %d context switches in %d threads (main thread %d; the 30 s menu clock alone makes %d), minimal tray %d in %d threads; app CPU %.3f s (%d ticks), minimal tray %.3f s (target < 0.1 s)\n", idle, sw, th, main_sw, int(idle / 30), msw, mth, ns / 1e9, ticks, mns / 1e9
  floor = lmin + 1200 * load
  printf "start-up, 100 pools x 10,000 entries: app %.0f ms (%.0f-%.0f); minimal tray %.0f ms + 1.2 x fresh load %.0f ms (%.0f-%.0f) = %.0f ms: %.2f x per run (%.2f-%.2f), %.2f x of the medians (target 1.0); load in a warm process %.0f ms\n", large, ll, lh, lmin, load * 1000, lol * 1000, loh * 1000, floor, lr, lrl, lrh, large / floor, warm * 1000
  print title
}'
