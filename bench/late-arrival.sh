#!/usr/bin/env bash
# A compute_phash of a small JPEG alone, and submitted 400 ms after a generate_webp of an 81 MP PNG
# (11000 x 7400), both through the program's scheduler; then a small generate_webp during 80
# display copies of a 45 MP JPEG (8200 x 5500) (bench/late_arrival.cpp).
#   bench/late-arrival.sh [BUILD_DIR]      RUNS=5 bench/late-arrival.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
bench="$build/zarvo-bench-late-arrival"
data="$build/bench-data"
[ -x "$bench" ] || { echo "bench: $bench is missing; run make build first" >&2; exit 1; }
mkdir -p "$data"
photo=$(find /usr/share/backgrounds -name 'Kleiber_by_Lukas_Baubkus.jpg' -print -quit 2>/dev/null || true)
[ -n "$photo" ] || { echo "bench: the lomiri-wallpapers photograph is missing (scripts/install-deps)" >&2; exit 1; }
# Made once from the photograph and kept in the build folder (libvips streams the large one).
if [ ! -s "$data/large81.png" ]; then
  echo "bench: making large81.png (11000x7400)" >&2
  width=$(vipsheader -f width "$photo") height=$(vipsheader -f height "$photo")
  vips resize "$photo" "$data/large81.png" "$(awk "BEGIN { print 11000 / $width }")" \
    --vscale "$(awk "BEGIN { print 7400 / $height }")"
fi
if [ ! -s "$data/large45.jpg" ]; then
  width=$(vipsheader -f width "$photo") height=$(vipsheader -f height "$photo")
  vips resize "$photo" "$data/large45.jpg[Q=92]" "$(awk "BEGIN { print 8200 / $width }")" \
    --vscale "$(awk "BEGIN { print 5500 / $height }")"
fi
[ -s "$data/small.jpg" ] || vips thumbnail "$photo" "$data/small.jpg[Q=90]" 640
"$bench" "$(realpath "$data/large81.png")" "$(realpath "$data/small.jpg")" "${RUNS:-3}" \
  "$(realpath "$data/large45.jpg")"
