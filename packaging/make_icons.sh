#!/usr/bin/env bash
# Renders the desktop icons in the sizes desktops ask for, from the same SVG as the
# window icon, into packaging/icons/hicolor. Run again after editing the SVG.
# Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_svg="$here/../assets/art/icon.svg"
name=online.emberfallow.Launcher
for size in 16 24 32 48 64 128 256 512; do
  dir="$here/icons/hicolor/${size}x${size}/apps"
  mkdir -p "$dir"
  rsvg-convert --width "$size" --height "$size" --format png -o "$dir/$name.png" "$source_svg"
done
mkdir -p "$here/icons/hicolor/scalable/apps"
cp "$source_svg" "$here/icons/hicolor/scalable/apps/$name.svg"
