#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Packs the build into a Debian package in a private folder and checks what a user's apt and
# dpkg rely on: the control fields (the library scan's dependencies and the run-time ones it
# cannot see), the files and where they go, the versions that must agree, the programs
# answering from the unpacked package, and lintian finding no error or warning.
#   deb.sh BUILD_DIR VERSION SOURCE_DIR
set -euo pipefail
build=$1
version=$2
source=$3
for tool in dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (scripts/setup --package)"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home TZ=UTC LC_ALL=C.UTF-8
mkdir -p "$HOME"

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  exit 1
fi
deb=$(echo "$work"/out/quorvel_*.deb)
failed=0
fail() {
  echo "$*" >&2
  failed=1
}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quorvel ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[ "$(field Description | wc -l)" -gt 3 ] || fail "Description has no long text"
depends=", $(field Depends),"
# Anchored on ", ": each a whole package name (the scan adds the libraries, with versions).
for wanted in qt6-qpa-plugins qt6-wayland fonts-inter fonts-noto-core fonts-jetbrains-mono \
  fonts-comfortaa tzdata 'libqt6widgets6 [(]' 'libqt6svg6 [(]' 'libicu[0-9]+,' 'libc6 [(]'; do
  [[ $depends =~ ,\ $wanted ]] || fail "Depends lacks $wanted: $depends"
done

contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
for wanted in bin/quorvel bin/quorvelctl share/man/man1/quorvel.1.gz share/man/man1/quorvelctl.1.gz \
  share/applications/quorvel.desktop share/metainfo/io.quorvel.Quorvel.metainfo.xml \
  share/icons/hicolor/scalable/apps/quorvel.svg share/bash-completion/completions/quorvelctl \
  share/zsh/site-functions/_quorvelctl share/fish/vendor_completions.d/quorvelctl.fish \
  share/quorvel/status-v1.schema.json \
  share/doc/quorvel/copyright share/doc/quorvel/changelog.gz; do
  grep -qx "./usr/$wanted" <<<"$contents" || fail "the package lacks /usr/$wanted"
done
if grep -v '^\./usr/' <<<"$contents" | grep -q .; then
  fail "files outside /usr: $(grep -v '^\./usr/' <<<"$contents" | tr '\n' ' ')"
fi

dpkg-deb -x "$deb" "$work/root"
changelog=$(zcat "$work/root/usr/share/doc/quorvel/changelog.gz" | head -1)
[[ $changelog == "quorvel ($version) "* ]] || fail "the change log starts with: $changelog"
grep -q "<release version=\"$version\"" "$source/app/desktop/io.quorvel.Quorvel.metainfo.xml" ||
  fail "the metainfo has no release $version"
grep -q "^SPDX\|GPL-3" "$work/root/usr/share/doc/quorvel/copyright" || fail "copyright names no licence"

# The unpacked programs answer without a display or a library file.
ctl_version=$("$work/root/usr/bin/quorvelctl" --version)
[[ $ctl_version == *"$version"* ]] || fail "quorvelctl --version: $ctl_version"
"$work/root/usr/bin/quorvelctl" --help >/dev/null || fail "quorvelctl --help failed"
app_version=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$work/root/usr/bin/quorvel" --version 2>&1 || true)
[[ $app_version == "quorvel $version" ]] || fail "quorvel --version: $app_version"
# The app's usage line and its man page name the same options.
usage=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$work/root/usr/bin/quorvel" --help 2>&1 | head -1 || true)
page=$(zcat "$work/root/usr/share/man/man1/quorvel.1.gz")
synopsis=$(sed -n '/^\.SH SYNOPSIS/,/^\.SH/p' <<<"$page" | grep -o '\\-\\-[a-z\\-]*' | sed 's/\\//g' | sort)
options=$(grep -o -- '--[a-z-]*' <<<"$usage" | sort)
[ -n "$options" ] && [ "$synopsis" = "$options" ] ||
  fail "quorvel --help says \"$usage\", its man page's synopsis: $(echo $synopsis)"
if command -v groff >/dev/null; then
  warnings=$(zcat "$work/root/usr/share/man/man1/quorvel.1.gz" | groff -man -ww -z -Tutf8 -K utf-8 2>&1)
  [ -z "$warnings" ] || fail "groff on quorvel.1: $warnings"
fi

if command -v lintian >/dev/null; then
  # As root lintian says so on standard error; only its tags count.
  tags=$(lintian "$deb" 2>/dev/null || true)
  if grep -q '^[EW]: ' <<<"$tags"; then
    fail "lintian: $tags"
  fi
else
  echo "lintian is missing: not run"
fi
exit $failed
