#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What a change by another writer costs the running app's UI thread, with a large library
# against a small one in the same run: the app runs offscreen with its pool manager open, and
# quorvelctl logs usage CHANGES times; each thread's CPU time is read from /proc.
#   bench/app-change.sh BUILD_DIR [POOLS] [CHANGES]
set -euo pipefail
build=$(cd "$1" && pwd)
pools=${2:-100000}
changes=${3:-10}
root=$(mktemp -d)
trap 'kill "${app:-0}" 2>/dev/null || true; rm -rf "$root"' EXIT

ticks() { awk '{ print $14 + $15 }' "$1"; }
hz=$(getconf CLK_TCK)

# Prints "UI_MS READER_MS" per change for a library of $1 pools.
measure() {
  local home=$root/home$1
  mkdir -p "$home/.local/share/Quorvel"
  local library=$home/.local/share/Quorvel/pools-v1.json
  "$build/bench/quorvel_library_tool" write "$library" "$1" 0
  HOME=$home XDG_RUNTIME_DIR= XDG_DATA_HOME= QT_QPA_PLATFORM=offscreen "$build/app/quorvel" \
    >/dev/null 2>&1 &
  app=$!
  # Started once its window has read the library and gone quiet.
  local last=-1 now
  for _ in $(seq 100); do
    sleep 0.3
    now=$(ticks "/proc/$app/stat")
    [ "$now" = "$last" ] && break
    last=$now
  done
  local ui0 all0 ui1 all1
  ui0=$(ticks "/proc/$app/task/$app/stat")
  all0=$(ticks "/proc/$app/stat")
  for _ in $(seq "$changes"); do
    HOME=$home XDG_DATA_HOME= "$build/cli/quorvelctl" log 1 >/dev/null
    # Long enough for the reload and the redraw to finish, whatever the library's size.
    sleep 1.5
  done
  ui1=$(ticks "/proc/$app/task/$app/stat")
  all1=$(ticks "/proc/$app/stat")
  kill "$app"; wait "$app" 2>/dev/null || true
  awk -v u=$((ui1 - ui0)) -v a=$((all1 - all0)) -v n="$changes" -v hz="$hz" \
    'BEGIN { printf "%.1f %.1f\n", u * 1000 / hz / n, (a - u) * 1000 / hz / n }'
}

read -r small_ui small_reader < <(measure 3)
read -r large_ui large_reader < <(measure "$pools")
echo "a change by another writer, UI thread per change: $pools pools ${large_ui} ms, 3 pools ${small_ui} ms"
echo "  (reading off the UI thread: $pools pools ${large_reader} ms, 3 pools ${small_reader} ms)"
awk -v l="$large_ui" -v s="$small_ui" 'BEGIN { if (s > 0) printf "  ratio %.1f\n", l / s }'
