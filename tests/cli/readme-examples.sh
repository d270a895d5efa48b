#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the README's quorvelctl examples, in the README's order, in a private home:
# - every line of a ```sh block that starts with `quorvelctl`, then the lines of the
#   "Your data" section's block (back up, read the backup, restore), which need a library;
# - the quorvelctl command of each bar configuration (`"exec": "…"`, `exec = …`, `command=…`).
# A line passes when it exits 0, or with the status its comment names ("exits 2"); a line with
# --follow runs for 3 seconds and must print a line. A comment starting with "◷" is the output,
# checked up to the countdown (which may have ticked). An id in a line stands for the id the
# last `log` printed.
#   readme-examples.sh README QUORVELCTL
set -euo pipefail
readme=$1
ctl=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home TZ=UTC LC_ALL=C.UTF-8
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_STATE_HOME
mkdir -p "$HOME" "$work/bin"
ln -s "$(realpath "$ctl")" "$work/bin/quorvelctl"
export PATH="$work/bin:$PATH"

# kind<TAB>line: "sh" for a shell line, "data" for the data section's, "bar" for a bar's command.
examples=$(awk '
  /^## / { data = ($0 == "## Your data") }
  /^[[:space:]]*```sh[[:space:]]*$/ { block = 1; next }
  /^[[:space:]]*```/ { block = 0; next }
  block && data { sub(/^[[:space:]]+/, ""); if ($0 != "") print "data\t" $0; next }
  block && /^[[:space:]]*quorvelctl / { sub(/^[[:space:]]+/, ""); print "sh\t" $0; next }
  match($0, /"exec": "quorvelctl [^"]*"/) { print "bar\t" substr($0, RSTART + 9, RLENGTH - 10); next }
  match($0, /^[[:space:]]*(exec|command)[[:space:]]*=[[:space:]]*quorvelctl .*/) {
    line = $0; sub(/^[^=]*=[[:space:]]*/, "", line); print "bar\t" line }
' "$readme")
[ -n "$examples" ] || { echo "no quorvelctl example found in $readme" >&2; exit 1; }
ordered=$(grep -v '^data' <<<"$examples" || true; grep '^data' <<<"$examples" || true)

failed=0
ran=0
last_id=""
uuid='[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}'
while IFS=$'\t' read -r kind line; do
  [ -n "$line" ] || continue
  command=$line
  comment=""
  if [[ $line =~ ^(.*[^[:space:]])[[:space:]]+#[[:space:]]?(.*)$ ]]; then
    command=${BASH_REMATCH[1]}
    comment=${BASH_REMATCH[2]}
  fi
  if [ -n "$last_id" ]; then
    command=$(sed -E "s/$uuid/$last_id/g" <<<"$command")
  fi
  wanted=0
  [[ $comment =~ exits?\ ([0-9]+) ]] && wanted=${BASH_REMATCH[1]}
  status=0
  if [[ $command == *--follow* ]]; then
    output=$(timeout 3 bash -c "$command" 2>"$work/stderr") || status=$?
    [ "$status" = 124 ] && status=$wanted
    [ -n "$output" ] || { echo "no line from: $line" >&2; failed=1; }
  else
    output=$(bash -c "$command" 2>"$work/stderr") || status=$?
  fi
  ran=$((ran + 1))
  if [ "$status" != "$wanted" ]; then
    echo "exit status $status, not $wanted: $line" >&2
    cat "$work/stderr" >&2
    failed=1
    continue
  fi
  if [[ $comment == ◷* ]] && [[ $output != "${comment%% · *}"* ]]; then
    echo "printed \"$output\", the README says \"$comment\": $line" >&2
    failed=1
  fi
  if [[ $command =~ ^quorvelctl([[:space:]].*)?[[:space:]]log[[:space:]]+[0-9] ]] && [[ $output =~ ^$uuid$ ]]; then
    last_id=$output
  fi
  if [ "$kind" = bar ] && [[ $command == *--waybar* ]]; then
    head -1 <<<"$output" | grep -q '^{.*"text":' || { echo "not a waybar line: $output" >&2; failed=1; }
  fi
done <<<"$ordered"

# The restore put back the backup whole.
if grep -q '^data' <<<"$examples"; then
  cmp -s ~/pools-backup.json ~/.local/share/Quorvel/pools-v1.json ||
    { echo "the restored library differs from the backup" >&2; failed=1; }
fi
echo "$ran README examples run"
exit $failed
