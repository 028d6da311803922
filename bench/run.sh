#!/usr/bin/env bash
# Whole-process timings of the three image commands through build/zarvo-invoke, side by side in
# the same run with the floors (decode alone, encode alone) and single-threaded libvips and
# ImageMagick doing the same full-decode work. Prints medians, peak resident memory and ratios.
#   bench/run.sh [BUILD_DIR]      RUNS=7 bench/run.sh     (more runs, steadier medians)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
invoke="$build/zarvo-invoke"
runs="${RUNS:-5}"
data="$build/bench-data"
mkdir -p "$data"
[ -x "$invoke" ] || { echo "bench: $invoke is missing; run make build first" >&2; exit 1; }

# The distribution's ImageMagick itself, not a wrapper earlier on PATH.
magick=convert
[ -x /usr/bin/convert-im6.q16 ] && magick=/usr/bin/convert-im6.q16
photo=$(find /usr/share/backgrounds -name 'Kleiber_by_Lukas_Baubkus.jpg' -print -quit 2>/dev/null || true)
[ -n "$photo" ] || { echo "bench: the lomiri-wallpapers photograph is missing (scripts/install-deps)" >&2; exit 1; }

# Photo-like test pictures: the real photograph scaled to the size, with film-grain noise so the
# codecs see texture and not smooth gradients. Made once and kept in the build folder.
make_input() {  # name, geometry, then ImageMagick output options
  local name=$1 geometry=$2
  shift 2
  [ -s "$data/$name" ] && return
  echo "bench: making $name ($geometry)" >&2
  MAGICK_THREAD_LIMIT=8 "$magick" "$photo" -resize "$geometry!" -attenuate 0.4 +noise Gaussian "$@" "$data/$name"
}
make_input photo24.jpg 6000x4000 -quality 92 -sampling-factor 2x2,1x1,1x1
make_input photo45.jpg 8256x5504 -quality 92 -sampling-factor 2x2,1x1,1x1
make_input photo24-16bit.tif 6000x4000 -depth 16 -compress none
make_input photo24.png 6000x4000 -depth 8
cp -f "$photo" "$data/kleiber20.jpg"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# measure CMD...: median wall time in ms of RUNS whole-process runs -> $ms, peak RSS in MB -> $mb.
measure() {
  local times=() peak=0 start end rss i
  "$@" >/dev/null 2>&1 || { echo "bench: failed: $*" >&2; exit 1; }  # warms the file cache
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$tmp/rss" "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    times+=($(((end - start) / 1000000)))
    rss=$(tail -n 1 "$tmp/rss")
    ((rss > peak)) && peak=$rss
  done
  ms=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  mb=$(awk -v k="$peak" 'BEGIN { printf "%.0f", k / 1024 }')
}

row() {  # label, ms, MB, comparison text
  printf '  %-44s %7s ms %6s MB  %s\n' "$1" "$2" "$3" "$4"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }

params='{"treatment":"color","exposure":0.35,"contrast":12,"highlights":-30,"shadows":25,"whites":8,"blacks":-6,"texture":0,"clarity":0,"dehaze":0,"vibrance":15,"saturation":5,"whiteBalance":{"mode":"custom","temp":5600,"tint":6},"toneCurve":{"composite":[]},"hsl":{"hue":{"red":0,"orange":0,"yellow":0,"green":0,"aqua":0,"blue":0,"purple":0,"magenta":0},"saturation":{"red":0,"orange":0,"yellow":0,"green":0,"aqua":0,"blue":0,"purple":0,"magenta":0},"luminance":{"red":0,"orange":0,"yellow":0,"green":0,"aqua":0,"blue":0,"purple":0,"magenta":0}}}'
json_text() { printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g'; }

echo "zarvo image benchmark: median of $runs runs, whole processes, $(nproc) cores, $(date -u +%FT%TZ)"
echo "ratios below 1 mean zarvo is faster; memory is peak resident set (GNU time)"
for name in photo24.jpg photo45.jpg kleiber20.jpg photo24-16bit.tif photo24.png; do
  in="$(realpath "$data/$name")"
  read -r width height depth < <(identify -format '%w %h %z\n' "$in")
  decoded_mb=$(awk -v w="$width" -v h="$height" -v d="$depth" 'BEGIN { printf "%.0f", w * h * 3 * (d > 8 ? 2 : 1) / 1048576 }')
  scale=$(awk -v w="$width" -v h="$height" 'BEGIN { m = w > h ? w : h; printf "%.10f", 1080 / m }')
  echo
  echo "$name: ${width}x${height}, ${depth}-bit, decoded picture ${decoded_mb} MB"
  is_jpeg=0
  [[ $name == *.jpg ]] && is_jpeg=1

  if ((is_jpeg)); then
    measure djpeg -outfile /dev/null "$in"; decode_ms=$ms
    row "floor: djpeg (decode alone)" "$ms" "$mb" ""
  fi
  measure env VIPS_CONCURRENCY=1 vips resize "$in" "$tmp/vips.webp[Q=62]" "$scale" --kernel lanczos3 --gap 0; vips_ms=$ms
  row "vips resize lanczos3 (1 thread)" "$ms" "$mb" ""
  measure env MAGICK_THREAD_LIMIT=1 "$magick" "$in" -filter Lanczos -resize 1080x1080 -quality 62 "$tmp/magick.webp"; magick_ms=$ms
  row "ImageMagick -resize 1080x1080 (1 thread)" "$ms" "$mb" ""
  dwebp -quiet "$tmp/vips.webp" -pam -o "$tmp/proxy.pam"
  measure cwebp -quiet -q 62 "$tmp/proxy.pam" -o "$tmp/floor.webp"; cwebp_ms=$ms
  row "floor: cwebp -q 62 of the 1080 px picture" "$ms" "$mb" ""
  measure "$invoke" generate_webp "{\"path\":\"$(json_text "$in")\",\"maxEdge\":1080,\"quality\":62}"
  row "zarvo generate_webp" "$ms" "$mb" "$(ratio "$ms" "$vips_ms") vips, $(ratio "$ms" "$magick_ms") ImageMagick, memory $(ratio "$mb" "$decoded_mb") decoded"

  measure "$invoke" compute_phash "{\"path\":\"$(json_text "$in")\"}"
  if ((is_jpeg)); then
    row "zarvo compute_phash" "$ms" "$mb" "$(ratio "$ms" "$decode_ms") decode floor, memory $(ratio "$mb" "$decoded_mb") decoded"
  else
    row "zarvo compute_phash" "$ms" "$mb" "$(ratio "$ms" "$vips_ms") vips resize, memory $(ratio "$mb" "$decoded_mb") decoded"
  fi

  if ((is_jpeg)); then
    measure sh -c "djpeg '$in' | cjpeg -quality 92 -sample 1x1 > '$tmp/floor.jpg'"; pipe_ms=$ms
    row "floor: djpeg | cjpeg -quality 92 -sample 1x1" "$ms" "$mb" ""
    measure env VIPS_CONCURRENCY=1 vips linear --uchar -- "$in" "$tmp/vips.jpg[Q=92,subsample-mode=off]" 1.1 -10; linear_ms=$ms
    row "vips linear, Q=92 4:4:4 (1 thread)" "$ms" "$mb" ""
    measure "$invoke" render_jpeg_export "{\"sourcePath\":\"$(json_text "$in")\",\"paramsJson\":\"$(json_text "$params")\"}"
    row "zarvo render_jpeg_export" "$ms" "$mb" "$(ratio "$ms" "$pipe_ms") djpeg|cjpeg, $(ratio "$ms" "$linear_ms") vips linear, memory $(ratio "$mb" "$decoded_mb") decoded"
  fi
done
