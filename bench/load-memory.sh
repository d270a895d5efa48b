#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Peak memory while a large library loads, against the library file's size (limit 1.5 ×):
# quorvelctl reading it ("label"), and the app starting on it (no tray, so the pool manager
# opens on it) until it is idle. Each program's own floor (its peak on an empty library, in
# the same run) is given beside it.
#   bench/load-memory.sh [BUILD_DIR] [POOLS ENTRIES]
# BUILD_DIR defaults to build/release (configured and built if needed); the library to 240
# pools × 10,000 entries (about 193 MB). One huge pool: POOLS=1 ENTRIES=2400000.
# Peaks are the kernel's high-water mark of resident memory (VmHWM), in MiB.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
pools=${2:-240}
entries=${3:-10000}
if [ ! -x "$build/cli/quorvelctl" ] || [ ! -x "$build/app/quorvel" ] ||
  [ ! -x "$build/bench/quorvel_library_tool" ]; then
  [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target quorvelctl quorvel quorvel_library_tool >&2
fi
ctl=$build/cli/quorvelctl
app=$build/app/quorvel
tool=$build/bench/quorvel_library_tool

work=$(mktemp -d)
app_pid=
trap '[ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null; rm -rf "$work"' EXIT

# A private home for each run: the library under its data folder.
home_with() {  # NAME -> prints the home; the library goes to $home/data/Quorvel/pools-v1.json
  local home=$work/$1
  mkdir -p "$home/data/Quorvel" "$home/config" "$home/cache"
  mkdir -m 700 -p "$home/run"
  echo "$home"
}
empty=$(home_with empty)
printf '{"pools":[],"version":1}' >"$empty/data/Quorvel/pools-v1.json"
large=$(home_with large)
"$tool" write "$large/data/Quorvel/pools-v1.json" "$pools" "$entries"
bytes=$(stat -c %s "$large/data/Quorvel/pools-v1.json")

# The high-water mark of a process that ends by itself, in KiB.
ctl_peak() {  # HOME
  /usr/bin/time -f %M -o "$work/ctl.rss" "$ctl" --library "$1/data/Quorvel/pools-v1.json" \
    --at 1741154400 label >/dev/null
  cat "$work/ctl.rss"
}

# The app's high-water mark once it has loaded and gone idle (no CPU used for a second),
# in KiB; it is then told to quit.
app_peak() {  # HOME
  local home=$1
  env -i PATH="$PATH" HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent "$app" >/dev/null 2>&1 &
  app_pid=$!
  local last=-1 now idle=0
  for _ in $(seq 1 600); do
    sleep 0.2
    now=$(awk '{ print $14 + $15 }' "/proc/$app_pid/stat")
    if [ "$now" = "$last" ]; then idle=$((idle + 1)); else idle=0; fi
    last=$now
    [ "$idle" -ge 5 ] && break
  done
  awk '/^VmHWM:/ { print $2 }' "/proc/$app_pid/status"
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}

ctl_floor=$(ctl_peak "$empty")
ctl_large=$(ctl_peak "$large")
app_floor=$(app_peak "$empty")
app_large=$(app_peak "$large")

awk -v bytes="$bytes" -v pools="$pools" -v entries="$entries" -v cf="$ctl_floor" \
  -v cl="$ctl_large" -v af="$app_floor" -v al="$app_large" 'BEGIN {
  mib = 1024 * 1024
  printf "%d pools x %d entries: %.1f MiB\n", pools, entries, bytes / mib
  printf "                 floor      peak   peak / file   (peak - floor) / file\n"
  printf "  quorvelctl  %6.1f MiB %6.1f MiB    %5.2f x        %5.2f x\n", cf / 1024, cl / 1024,
    cl * 1024 / bytes, (cl - cf) * 1024 / bytes
  printf "  quorvel     %6.1f MiB %6.1f MiB    %5.2f x        %5.2f x\n", af / 1024, al / 1024,
    al * 1024 / bytes, (al - af) * 1024 / bytes
  printf "limit: peak / file <= 1.5\n"
}'
