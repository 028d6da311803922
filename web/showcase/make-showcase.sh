#!/usr/bin/env bash
# Regenerates the two showcase pictures of the start page from a photograph that Debian ships
# (package lomiri-wallpapers-20.04). The "before" is the photo made flat and dark; the "after" is
# that picture with a warm, contrasty look. Needs ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"
src=/usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg
out=../public/showcase
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

# 3:2 crop of the 6028x3391 original, then the flat, dark rendering at 2047x1363.
convert "$src" -depth 16 -crop 5086x3391+300+0 +repage -resize '2047x1363!' \
  -evaluate multiply 0.74 +sigmoidal-contrast 2.5x40% -modulate 100,82 -strip -depth 8 "$tmp/before.png"
convert "$tmp/before.png" -quality 91 -interlace none -strip "$out/wedding-before.jpg"

# Warm and contrasty at 1536x1024: contrast curve, brighter and more saturated, red up, blue down.
convert "$tmp/before.png" -depth 16 -resize '1536x1024!' -sigmoidal-contrast 5x42% -modulate 108,130 \
  -channel R -evaluate multiply 1.07 -channel B -evaluate multiply 0.86 +channel -strip -depth 8 \
  "$tmp/after.png"
convert "$tmp/after.png" -quality 98 -interlace none -strip "$out/wedding-after.jpg"
