#!/usr/bin/env bash
# A compute_phash of a small JPEG alone, and submitted 400 ms after a generate_webp of an 81 MP PNG
# (11000 x 7400), both through the program's scheduler; then a small generate_webp during 80
# display copies of a 45 MP JPEG (8200 x 5500), and during 8 display copies of heavy 45 MP JPEGs
# (progressive in 99 scans and arithmetic coded, seconds of decoding each) (bench/late_arrival.cpp).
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
# 99 scans: the DC in three passes of successive approximation, then each component's 63 AC
# coefficients in 16 bands, each band sent as a first pass and a refinement.
heavy_scans() {
  echo "0,1,2: 0-0, 0, 2;"
  echo "0,1,2: 0-0, 2, 1;"
  echo "0,1,2: 0-0, 1, 0;"
  for component in 0 1 2; do
    for first in $(seq 1 4 61); do
      echo "$component: $first-$((first + 3 > 63 ? 63 : first + 3)), 0, 1;"
    done
    for first in $(seq 1 4 61); do
      echo "$component: $first-$((first + 3 > 63 ? 63 : first + 3)), 1, 0;"
    done
  done
}
if [ ! -s "$data/heavy45-8.jpg" ]; then
  echo "bench: making eight heavy 45 MP JPEGs (99 scans, arithmetic coded)" >&2
  heavy_scans > "$data/heavy.scans"
  djpeg -pnm "$data/large45.jpg" > "$data/heavy45.ppm"
  for i in 1 2 3 4 5 6 7 8; do
    # A different quality each, so no two copies are of the same bytes.
    cjpeg -quality $((85 + i)) -arithmetic -scans "$data/heavy.scans" -outfile "$data/heavy45-$i.jpg" \
      "$data/heavy45.ppm"
  done
  rm -f "$data/heavy45.ppm"
fi
[ -s "$data/small.jpg" ] || vips thumbnail "$photo" "$data/small.jpg[Q=90]" 640
"$bench" "$(realpath "$data/large81.png")" "$(realpath "$data/small.jpg")" "${RUNS:-3}" \
  "$(realpath "$data/large45.jpg")" $(for i in 1 2 3 4 5 6 7 8; do realpath "$data/heavy45-$i.jpg"; done)
