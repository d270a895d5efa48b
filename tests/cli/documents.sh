#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the man page and the shell completions written from the command table: each parses
# in its own tool where that tool is installed, and the bash completion offers commands,
# options and values.
#   documents.sh DOCUMENTS_FOLDER QUORVELCTL
set -euo pipefail
folder=$1
ctl=$2

bash -n "$folder/quorvelctl.bash"
if command -v zsh >/dev/null; then zsh -n "$folder/_quorvelctl"; fi
if command -v fish >/dev/null; then fish --no-execute "$folder/quorvelctl.fish"; fi
if command -v groff >/dev/null; then
  warnings=$(groff -man -ww -z -Tutf8 -K utf-8 "$folder/quorvelctl.1" 2>&1)
  if [ -n "$warnings" ]; then
    echo "groff: $warnings" >&2
    exit 1
  fi
fi

# shellcheck source=/dev/null
source "$folder/quorvelctl.bash"
offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _quorvelctl "$ctl" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  echo " ${COMPREPLY[*]} "
}
failed=0
while read -r wanted words; do
  read -r -a line <<<"$words"
  [ "${line[-1]}" = '""' ] && line[-1]=""
  got=$(offered "${line[@]}")
  if [[ $got != *" $wanted "* ]]; then
    echo "completing \"$words\" does not offer $wanted but:$got" >&2
    failed=1
  fi
done <<'CASES'
status        quorvelctl st
unlog         quorvelctl --library x un
--json        quorvelctl status --j
--waybar      quorvelctl status --json --w
--library     quorvelctl --lib
--at          quorvelctl label --a
--pool        quorvelctl log 1 --p
rolling       quorvelctl add --rule ro
Europe/Paris  quorvelctl edit A --zone Europe/Par
now           quorvelctl --at n
history       quorvelctl help hi
join          quorvelctl sync jo
guard         quorvelctl gu
--wait        quorvelctl guard X --need 1 --w
--days        quorvelctl calendar --d
set           quorvelctl source se
--member      quorvelctl source set A --mem
CASES

# Pool names and entry ids come from the library itself, quoted for the shell and never
# expanded; where a pool name goes no option is offered.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data
"$ctl" add --name "Studio credits" --capacity 60 --rule rolling --zone UTC >/dev/null
"$ctl" add --name '$(touch '"$home"'/expanded)' --capacity 5 --rule day --zone UTC >/dev/null
entry=$("$ctl" log 3 --pool "Studio credits")
expect() {
  local wanted=$1
  shift
  local got
  got=$(offered "$@")
  if [[ $got != "$wanted" ]]; then
    echo "completing \"$*\" offers \"$got\", not \"$wanted\"" >&2
    failed=1
  fi
}
expect ' Studio\ credits ' quorvelctl history St
expect ' Studio\ credits ' quorvelctl log 1 --pool St
expect ' Studio\ credits ' quorvelctl source show St
expect " $entry " quorvelctl unlog Studio\\\ credits ""
expect ' Studio\ credits \$\(touch\ '"$home"'/expanded\) ' quorvelctl delete ""
[ ! -e "$home/expanded" ] || { echo "a pool name was run as a command" >&2; failed=1; }
"$ctl" __complete pools | grep -qx "Studio credits" || { echo "__complete pools" >&2; failed=1; }
"$ctl" --help | grep -q __complete && { echo "__complete is listed" >&2; failed=1; }
exit $failed
