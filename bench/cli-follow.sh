#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How quietly "quorvelctl label --follow" waits, and how soon it follows a change: the
# follower's wake-ups (context switches) over a quiet stretch while its label shows a
# countdown (one change a minute), then the delay from the exit of each "quorvelctl log" to
# the follower's new line, and its resident memory before and after those changes.
#   bench/cli-follow.sh [BUILD_DIR] [QUIET_SECONDS] [LOGS]   (build/release, 60, 20)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
quiet=${2:-60}
logs=${3:-20}
if [ ! -x "$build/cli/quorvelctl" ]; then
  [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target quorvelctl >&2
fi
ctl=$(realpath "$build/cli/quorvelctl")
work=$(mktemp -d)
lib=$work/pools-v1.json
"$ctl" --library "$lib" add --name Bench --capacity 10000000 --rule rolling --zone UTC >/dev/null
"$ctl" --library "$lib" log 1 >/dev/null

coproc FOLLOW { exec "$ctl" --library "$lib" label --follow; }
pid=$FOLLOW_PID
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
read -r -t 5 first <&"${FOLLOW[0]}"
switches() {
  awk '/^voluntary_ctxt_switches/ { v = $2 } /^nonvoluntary_ctxt_switches/ { n = $2 }
       END { print v + n }' "/proc/$pid/status"
}
resident() { awk '/^VmRSS/ { print $2 }' "/proc/$pid/status"; }

before=$(switches)
sleep "$quiet"
after=$(switches)
# Lines the countdown printed meanwhile.
ticks=0
while read -r -t 0.1 _ <&"${FOLLOW[0]}"; do ticks=$((ticks + 1)); done

rss_before=$(resident)
delays=()
for _ in $(seq "$logs"); do
  "$ctl" --library "$lib" log 1 >/dev/null
  start=$(date +%s%N)
  read -r -t 5 _ <&"${FOLLOW[0]}"
  delays+=($(( ($(date +%s%N) - start) / 1000 )))
done
rss_after=$(resident)

median=$(printf '%s\n' "${delays[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
worst=$(printf '%s\n' "${delays[@]}" | sort -n | tail -1)
echo "label --follow, first line: $first"
echo "  quiet ${quiet} s: $((after - before)) wake-ups, $ticks countdown lines printed"
echo "  after a log: median $(awk -v u="$median" 'BEGIN { printf "%.1f", u / 1000 }') ms," \
  "worst $(awk -v u="$worst" 'BEGIN { printf "%.1f", u / 1000 }') ms over $logs logs (limit 200 ms)"
echo "  resident memory: ${rss_before} kB before the logs, ${rss_after} kB after"
awk -v w="$worst" 'BEGIN { exit (w <= 200000) ? 0 : 1 }'
