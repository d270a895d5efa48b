#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Follows the README's install with CMake into ~/.local of a private home, its start at login
# and its uninstall, and checks that each place the README names finds what it says: the
# programs on the PATH, both man pages, and the completions of bash, zsh and fish (each where
# installed). Every command mirrored here is checked to be in the README word for word.
#   install.sh BUILD_DIR README
set -euo pipefail
build=$1
readme=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home TZ=UTC LC_ALL=C.UTF-8 PATH=/usr/bin:/bin
# A console login: none of these set.
unset XDG_DATA_HOME XDG_DATA_DIRS XDG_CONFIG_HOME MANPATH
mkdir -p "$HOME"
failed=0
fail() {
  echo "$*" >&2
  failed=1
}
said() { grep -qF -- "$1" "$readme" || fail "the README no longer says: $1"; }

said 'cmake --install build/run --prefix ~/.local'
cmake --install "$build" --prefix ~/.local >/dev/null
said 'export PATH="$HOME/.local/bin:$PATH"'
export PATH="$HOME/.local/bin:$PATH"
for program in quorvel quorvelctl; do
  [ "$(command -v "$program")" = "$HOME/.local/bin/$program" ] || fail "$program is not on the PATH"
done
quorvelctl --version >/dev/null || fail "quorvelctl --version failed"

if command -v man >/dev/null; then
  for page in quorvel quorvelctl; do
    found=$(man -w "$page" 2>&1 || true)
    [ "$found" = "$HOME/.local/share/man/man1/$page.1" ] || fail "man -w $page: $found"
  done
fi

if [ -f /usr/share/bash-completion/bash_completion ]; then
  # shellcheck disable=SC2016
  loaded=$(bash -c 'source /usr/share/bash-completion/bash_completion
    __load_completion quorvelctl && complete -p quorvelctl' 2>&1 || true)
  [[ $loaded == *_quorvelctl* ]] || fail "bash-completion does not find the completion: $loaded"
fi

if command -v fish >/dev/null; then
  offered=$(fish -c 'complete -C "quorvelctl st"' 2>&1 || true)
  [[ $offered == status* ]] || fail "fish does not complete from ~/.local/share: $offered"
  # Without XDG_DATA_DIRS fish does not look under /usr/local/share, as the README warns.
  said 'sudo mkdir -p /etc/fish/completions'
  if fish -c 'contains /usr/local/share/fish/vendor_completions.d $fish_complete_path'; then
    fail "fish now reads /usr/local/share without XDG_DATA_DIRS: the README's link is not needed"
  fi
  fish -c 'contains /etc/fish/completions $fish_complete_path' ||
    fail "fish does not read /etc/fish/completions"
fi

if command -v zsh >/dev/null; then
  said 'fpath=(~/.local/share/zsh/site-functions $fpath)'
  # shellcheck disable=SC2016
  zsh -fc 'fpath=(~/.local/share/zsh/site-functions $fpath)
    autoload -Uz compinit && compinit -u -d ~/.zcompdump
    [[ $_comps[quorvelctl] == _quorvelctl ]]' || fail "zsh does not find the completion"
fi

said 'mkdir -p ~/.config/autostart'
said 'cp ~/.local/share/applications/quorvel.desktop ~/.config/autostart/'
mkdir -p ~/.config/autostart
cp ~/.local/share/applications/quorvel.desktop ~/.config/autostart/
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate ~/.config/autostart/quorvel.desktop || fail "the autostart entry is not valid"
fi

said "xargs -d '\n' rm -f < build/run/install_manifest.txt"
xargs -d '\n' rm -f <"$build/install_manifest.txt"
left=$(find ~/.local -type f)
[ -z "$left" ] || fail "the uninstall left: $left"
exit $failed
