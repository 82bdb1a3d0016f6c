#!/usr/bin/env bash
# Renders the title logo and the window icon from their SVG sources into the PNGs
# that the build embeds. The logo's lettering uses the bundled Cinzel face, so a
# private fontconfig setup points at assets/fonts instead of the system's fonts.
# Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fonts=$(cd "$here/../fonts" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>$fonts</dir>
  <cachedir>$work/cache</cachedir>
</fontconfig>
CONF

export FONTCONFIG_FILE="$work/fonts.conf"
rsvg-convert --width 1200 --height 534 --format png -o "$here/../logo.png" "$here/logo.svg"
rsvg-convert --width 128 --height 128 --format png -o "$here/../icon.png" "$here/icon.svg"
