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

[ -x "$usr/games/emberfallow-launcher" ] || fail "the launcher is not installed as usr/games/emberfallow-launcher"
[ -f "$desktop" ] || fail "no desktop entry at $desktop"
[ -f "$metainfo" ] || fail "no metainfo at $metainfo"

desktop-file-validate "$desktop" || fail "desktop-file-validate refused the entry"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli refused the metainfo"
# The whole tree: the metainfo's launchable must find the entry, the entry its icon.
appstreamcli validate-tree --no-net "$work/root" || fail "appstreamcli refused the install tree"

exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$usr/games/$exec_name" ] || fail "Exec=$exec_name is not in usr/games"
# The manual page for the command, in the games section, compressed as Debian wants.
gzip -t "$usr/share/man/man6/$exec_name.6.gz" || fail "no manual page $exec_name(6)"
man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
  "$usr/share/man/man6/$exec_name.6.gz" 2>&1 >/dev/null || true)
[ -z "$man_warnings" ] || fail "the manual page has warnings: $man_warnings"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon"
for size in 16 32 48 64 128 256; do
  png="$usr/share/icons/hicolor/${size}x${size}/apps/$icon.png"
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  file "$png" | grep -q "PNG image data, $size x $size," || fail "$png is not $size x $size: $(file "$png")"
done
echo "install tree validates"
