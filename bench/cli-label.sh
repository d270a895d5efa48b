#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How fast "quorvelctl label" answers, as a status bar polls it: on a library of 10 pools ×
# 1,000 entries, against starting /bin/true in the same run (limit 2.5 ×). quorvelctl --help
# is timed too: it is the program's own start-up floor, before any library is read.
# Then the large library (100 pools × 10,000 entries) against --help plus loading it alone
# (limit 2 ×).
#   bench/cli-label.sh [BUILD_DIR]     (default build/release; configured and built if needed)
# A bar polls a library that has stood unchanged since it last changed: quorvelctl then reads
# the book it kept from an earlier read instead of decoding the file again. The libraries are
# left to settle first, and the first read after a change (nothing kept yet) is reported
# apart, without a limit.
# Whole processes are timed in turn by hyperfine; figures are medians. The small library is
# timed in ROUNDS rounds (default 5) of RUNS runs of each command (default 20), and its ratios
# are the medians of each round's ratios: a shared machine's load drifts within a run, and a
# round keeps /bin/true and the label close together in time.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
if [ ! -x "$build/cli/quorvelctl" ] || [ ! -x "$build/bench/quorvel_library_tool" ]; then
  [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target quorvelctl quorvel_library_tool >&2
fi
ctl=$build/cli/quorvelctl
tool=$build/bench/quorvel_library_tool

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
small=$work/small/pools-v1.json
large=$work/large/pools-v1.json
# The user's own cache and state stay untouched.
export XDG_CACHE_HOME=$work/cache XDG_STATE_HOME=$work/state
"$tool" write "$small" 10 1000
"$tool" write "$large" 100 10000
sleep 3.5
"$ctl" --library "$small" label >/dev/null
"$ctl" --library "$large" label >/dev/null

# Median seconds of each command, in the order given, from one hyperfine run.
medians() {
  local csv=$work/times.csv
  hyperfine --style none --shell=none --warmup 5 --runs "${RUNS:-40}" --export-csv "$csv" "$@" >/dev/null
  awk -F, 'NR > 1 { print $4 }' "$csv"
}

rounds=$work/rounds
for _ in $(seq "${ROUNDS:-5}"); do
  medians /bin/true "$ctl --help" "$ctl --library $small --at 1741154400 label" | paste -sd' '
done >"$rounds"
# The median of column $1 of the rounds, or of the ratio of column $1 to column $2.
median_of() {
  awk -v a="$1" -v b="${2:-0}" '{ print b ? $a / $b : $a }' "$rounds" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
true_s=$(median_of 1)
help_s=$(median_of 2)
label_s=$(median_of 3)
help_ratio=$(median_of 2 1)
label_ratio=$(median_of 3 1)
read -r -d '' big_help_s big_label_s < <(medians "$ctl --help" \
  "$ctl --library $large --at 1741154400 label" && printf '\0') || true
load_s=$("$tool" load "$large" 15)
# A read with nothing kept for it yet, as after a change: it decodes, and keeps the book.
fresh_s=$(hyperfine --style none --shell=none --warmup 3 --runs "${RUNS:-40}" \
  --prepare "rm -rf $XDG_CACHE_HOME" --export-csv "$work/fresh.csv" \
  "$ctl --library $small --at 1741154400 label" >/dev/null && awk -F, 'NR == 2 { print $4 }' "$work/fresh.csv")

awk -v t="$true_s" -v help="$help_s" -v label="$label_s" -v bhelp="$big_help_s" \
  -v help_ratio="$help_ratio" -v label_ratio="$label_ratio" -v rounds="${ROUNDS:-5}" \
  -v blabel="$big_label_s" -v load="$load_s" -v fresh="$fresh_s" -v small_mb="$(stat -c %s "$small")" \
  -v large_mb="$(stat -c %s "$large")" 'BEGIN {
  printf "10 pools x 1,000 entries (%.1f MB), polled by a status bar\n", small_mb / 1e6
  printf "  /bin/true           %8.1f ms\n", t * 1000
  printf "  quorvelctl --help   %8.1f ms  (%.2f x /bin/true)\n", help * 1000, help_ratio
  printf "  quorvelctl label    %8.1f ms\n", label * 1000
  printf "  label / true = %.2f (limit 2.5; median of %d rounds)\n", label_ratio, rounds
  printf "  label, nothing kept yet %8.1f ms  (%.2f x /bin/true; decodes and keeps)\n", fresh * 1000, fresh / t
  printf "100 pools x 10,000 entries (%.0f MB)\n", large_mb / 1e6
  printf "  quorvelctl --help   %8.1f ms\n", bhelp * 1000
  printf "  load alone          %8.1f ms  (in process)\n", load * 1000
  printf "  quorvelctl label    %8.1f ms\n", blabel * 1000
  printf "  label / (help + load) = %.2f (limit 2)\n", blabel / (bhelp + load)
  exit (label_ratio <= 2.5 && blabel / (bhelp + load) <= 2) ? 0 : 1
}'
