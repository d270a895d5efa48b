#!/usr/bin/env bash
# How fast "quorvelctl label" answers on the 100 pools × 10,000 entries library, against its
# floor: starting the program (quorvelctl --help) plus loading that file alone. The label
# should stay within twice the floor.
#   bench/cli-label.sh [BUILD_DIR]     (default build/release; configured and built if needed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
if [ ! -x "$build/cli/quorvelctl" ] || [ ! -x "$build/bench/quorvel_library_tool" ]; then
  [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target quorvelctl quorvel_library_tool
fi
ctl=$build/cli/quorvelctl
tool=$build/bench/quorvel_library_tool

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
library=$work/pools-v1.json
"$tool" write "$library" 100 10000
echo "library: $(($(stat -c %s "$library") / 1000000)) MB"

median() { awk -F, 'NR == 2 { print $4 }' "$1"; }
hyperfine --style basic --warmup 2 --runs 15 --export-csv "$work/help.csv" "$ctl --help" >/dev/null
hyperfine --style basic --warmup 2 --runs 15 --export-csv "$work/label.csv" \
  "$ctl --library $library --at 1741154400 label" >/dev/null
help=$(median "$work/help.csv")
label=$(median "$work/label.csv")
load=$("$tool" load "$library" 15)

awk -v help="$help" -v load="$load" -v label="$label" 'BEGIN {
  floor = help + load
  printf "quorvelctl --help   %8.1f ms (median)\n", help * 1000
  printf "load alone          %8.1f ms (median, in process)\n", load * 1000
  printf "quorvelctl label    %8.1f ms (median)\n", label * 1000
  printf "label / (help + load) = %.2f (limit 2)\n", label / floor
  exit label / floor <= 2 ? 0 : 1
}'
