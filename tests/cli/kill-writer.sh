#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Kills quorvelctl writers with SIGKILL at random moments. After every kill the library must
# load (status --json) as the book before or the book after that change, and interrupted
# saves must not pile up beside it: the next change sweeps them.
#   kill-writer.sh QUORVELCTL [KILLS] [LANES]
# The kills are shared among LANES independent libraries that run side by side.
set -euo pipefail

ctl=$1
kills=${2:-200}
lanes=${3:-4}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

now_us() { echo $(($(date +%s%N) / 1000)); }
# Waits without starting a process (a sleep of its own would outlast a writer that takes a
# few milliseconds): a read from a pipe that nobody writes to, until it times out.
exec {idle}<> <(:)
pause_us() {
  local seconds
  printf -v seconds '%d.%06d' $(($1 / 1000000)) $(($1 % 1000000))
  read -r -t "$seconds" -u "$idle" _ || true
}

lane() {
  local folder=$1 target=$2
  local library=$folder/pools-v1.json
  mkdir -p "$folder"

  # Every entry is taken at the same instant, so "used" counts the changes that landed.
  used() {
    local document
    document=$("$ctl" --library "$library" --at 1 status --json) ||
      { echo "$folder: the library does not load after round $1" >&2; return 1; }
    [[ $document =~ \"used\":([0-9]+) ]] ||
      { echo "$folder: no used count in $document" >&2; return 1; }
    echo "${BASH_REMATCH[1]}"
  }
  temporaries() { find "$folder" -maxdepth 1 -name '.*.tmp' | wc -l; }

  "$ctl" --library "$library" add --name Target --capacity 10000000 --rule rolling --zone UTC >/dev/null
  local start span_us
  start=$(now_us)
  "$ctl" --library "$library" --at 0 log 1 >/dev/null
  span_us=$(($(now_us) - start))
  local count=1

  local killed=0 unchanged=0 changed=0 completed=0 interrupted=0 round=0 status delay_us after left
  while ((killed < target && round < target * 5)); do
    round=$((round + 1))
    # Kills aim at the second half of a writer's life, where it reads, writes and renames;
    # the span follows what this machine takes right now.
    delay_us=$((span_us / 2 + (RANDOM * 32768 + RANDOM) % (span_us / 2 + 1)))
    # Started directly: $! must be quorvelctl itself, not a subshell.
    "$ctl" --library "$library" --at 0 log 1 >/dev/null 2>&1 &
    local writer=$!
    pause_us "$delay_us"
    kill -KILL "$writer" 2>/dev/null || true
    status=0
    wait "$writer" 2>/dev/null || status=$?

    if ((status == 0)); then
      # Finished before the kill: an ordinary change.
      completed=$((completed + 1))
      count=$((count + 1))
      span_us=$((span_us * 93 / 100))
    elif ((status == 137)); then
      killed=$((killed + 1))
      after=$(used "$round") || return 1
      if ((after == count)); then
        unchanged=$((unchanged + 1))
        span_us=$((span_us * 103 / 100))
      elif ((after == count + 1)); then
        changed=$((changed + 1))
      else
        echo "$folder round $round: used went from $count to $after" >&2
        return 1
      fi
      count=$after
    else
      echo "$folder round $round: the writer failed with status $status" >&2
      return 1
    fi

    left=$(temporaries)
    ((left > 0)) && interrupted=$((interrupted + 1))
    # At most the save this kill interrupted: earlier ones were swept by later changes.
    if ((left > 1)); then
      echo "$folder round $round: $left interrupted saves beside the library" >&2
      ls -a "$folder" >&2
      return 1
    fi
  done

  # One more change sweeps whatever the last kill left.
  "$ctl" --library "$library" --at 0 log 1 >/dev/null
  after=$(used final) || return 1
  if ((after != count + 1)); then
    echo "$folder: the final change read $after, expected $((count + 1))" >&2
    return 1
  fi
  if (($(temporaries) != 0)); then
    echo "$folder: interrupted saves left after a completed change:" >&2
    ls -a "$folder" >&2
    return 1
  fi
  echo "$killed $unchanged $changed $interrupted $completed" >"$folder.summary"
}

pids=()
for ((i = 0; i < lanes; i++)); do
  share=$((kills / lanes + (i < kills % lanes ? 1 : 0)))
  lane "$root/lane$i" "$share" &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
((failed == 0)) || exit 1

total=(0 0 0 0 0)
for summary in "$root"/*.summary; do
  read -r -a figures <"$summary"
  for j in 0 1 2 3 4; do total[j]=$((total[j] + figures[j])); done
done
if ((total[0] < kills)); then
  echo "only ${total[0]} of $kills writers were killed mid-run" >&2
  exit 1
fi
echo "kill-writer: ${total[0]} kills (${total[1]} before the change landed, ${total[2]} after," \
  "${total[3]} left an interrupted save) and ${total[4]} completed writers; the library" \
  "always loaded and no interrupted save piled up"
