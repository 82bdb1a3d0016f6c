#!/usr/bin/env bash
# `cmake --install` into a temporary root, then the checks a desktop makes: the entry
# and the metainfo validate, the entry's program and icon exist in the tree, and each
# icon is as large as the folder it sits in says.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >"$work/install.log"
usr="$work/root/usr"
id=online.emberfallow.Launcher
desktop="$usr/share/applications/$id.desktop"
metainfo="$usr/share/metainfo/$id.metainfo.xml"

[ -x "$usr/bin/emberfallow-launcher" ] || fail "the launcher is not installed as usr/bin/emberfallow-launcher"
[ -f "$desktop" ] || fail "no desktop entry at $desktop"
[ -f "$metainfo" ] || fail "no metainfo at $metainfo"

desktop-file-validate "$desktop" || fail "desktop-file-validate refused the entry"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli refused the metainfo"
# The whole tree: the metainfo's launchable must find the entry, the entry its icon.
appstreamcli validate-tree --no-net "$work/root" || fail "appstreamcli refused the install tree"

exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$usr/bin/$exec_name" ] || fail "Exec=$exec_name is not in usr/bin"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon"
for size in 16 32 48 64 128 256; do
  png="$usr/share/icons/hicolor/${size}x${size}/apps/$icon.png"
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  file "$png" | grep -q "PNG image data, $size x $size," || fail "$png is not $size x $size: $(file "$png")"
done
echo "install tree validates"
