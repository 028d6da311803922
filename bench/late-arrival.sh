#!/usr/bin/env bash
# A compute_phash of a small JPEG alone, and submitted 400 ms after a generate_webp of an 81 MP PNG
# (11000 x 7400), both through the program's scheduler (bench/late_arrival.cpp).
#   bench/late-arrival.sh [BUILD_DIR]      RUNS=5 bench/late-arrival.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
bench="$build/zarvo-bench-late-arrival"
data="$build/bench-data"
[ -x "$bench" ] || { echo "bench: $bench is missing; run make build first" >&2; exit 1; }
mkdir -p "$data"
# Made once and kept in the build folder.
if [ ! -s "$data/large81.png" ]; then
  echo "bench: making large81.png (11000x7400)" >&2
  MAGICK_THREAD_LIMIT=4 convert -seed 3 -size 1100x740 plasma:fractal -resize '11000x7400!' -depth 8 "$data/large81.png"
fi
[ -s "$data/small.jpg" ] || convert -seed 5 -size 640x480 plasma:fractal -quality 90 "$data/small.jpg"
"$bench" "$(realpath "$data/large81.png")" "$(realpath "$data/small.jpg")" "${RUNS:-3}"
