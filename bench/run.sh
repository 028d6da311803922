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

# The commands of one picture are run round by round (each once per round, RUNS rounds), so a
# change in the machine's load during the run touches every command alike; then the median wall
# time in ms goes to MS[label] and the peak resident set in MB to MB[label].
declare -A MS MB
labels=()
commands=()
add() {  # label, then the command and its arguments
  labels+=("$1")
  shift
  commands+=("$(printf '%q ' "$@")")
}
run_round_robin() {
  local n=${#commands[@]} i r start end rss
  local -a times peaks
  for ((i = 0; i < n; i++)); do
    eval "${commands[i]}" >/dev/null 2>&1 || { echo "bench: failed: ${commands[i]}" >&2; exit 1; }  # warms the file cache
    times[i]=""
    peaks[i]=0
  done
  for ((r = 0; r < runs; r++)); do
    for ((i = 0; i < n; i++)); do
      start=$(date +%s%N)
      eval "/usr/bin/time -f %M -o $(printf %q "$tmp/rss") ${commands[i]}" >/dev/null 2>&1
      end=$(date +%s%N)
      times[i]+="$(((end - start) / 1000000)) "
      rss=$(tail -n 1 "$tmp/rss")
      ((rss > peaks[i])) && peaks[i]=$rss
    done
  done
  for ((i = 0; i < n; i++)); do
    MS[${labels[i]}]=$(printf '%s\n' ${times[i]} | sort -n | sed -n "$(((runs + 1) / 2))p")
    MB[${labels[i]}]=$(awk -v k="${peaks[i]}" 'BEGIN { printf "%.0f", k / 1024 }')
  done
  labels=()
  commands=()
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

  q=$(json_text "$in")
  if ((is_jpeg)); then
    add djpeg djpeg -outfile /dev/null "$in"
    add pipe sh -c "djpeg '$in' | cjpeg -quality 92 -sample 1x1 > '$tmp/floor.jpg'"
    add linear env VIPS_CONCURRENCY=1 vips linear --uchar -- "$in" "$tmp/vips.jpg[Q=92,subsample-mode=off]" 1.1 -10
    add export "$invoke" render_jpeg_export "{\"sourcePath\":\"$q\",\"paramsJson\":\"$(json_text "$params")\"}"
  fi
  env VIPS_CONCURRENCY=1 vips resize "$in" "$tmp/vips.webp[Q=62]" "$scale" --kernel lanczos3 --gap 0
  dwebp -quiet "$tmp/vips.webp" -pam -o "$tmp/proxy.pam"
  add vips env VIPS_CONCURRENCY=1 vips resize "$in" "$tmp/vips.webp[Q=62]" "$scale" --kernel lanczos3 --gap 0
  add magick env MAGICK_THREAD_LIMIT=1 "$magick" "$in" -filter Lanczos -resize 1080x1080 -quality 62 "$tmp/magick.webp"
  add cwebp cwebp -quiet -q 62 "$tmp/proxy.pam" -o "$tmp/floor.webp"
  add webp "$invoke" generate_webp "{\"path\":\"$q\",\"maxEdge\":1080,\"quality\":62}"
  add phash "$invoke" compute_phash "{\"path\":\"$q\"}"
  run_round_robin

  memory() { echo "memory $(ratio "${MB[$1]}" "$decoded_mb") decoded"; }
  if ((is_jpeg)); then row "floor: djpeg (decode alone)" "${MS[djpeg]}" "${MB[djpeg]}" ""; fi
  row "vips resize lanczos3 (1 thread)" "${MS[vips]}" "${MB[vips]}" ""
  row "ImageMagick -resize 1080x1080 (1 thread)" "${MS[magick]}" "${MB[magick]}" ""
  row "floor: cwebp -q 62 of the 1080 px picture" "${MS[cwebp]}" "${MB[cwebp]}" ""
  row "zarvo generate_webp" "${MS[webp]}" "${MB[webp]}" \
    "$(ratio "${MS[webp]}" "${MS[vips]}") vips, $(ratio "${MS[webp]}" "${MS[magick]}") ImageMagick, $(memory webp)"
  if ((is_jpeg)); then
    row "zarvo compute_phash" "${MS[phash]}" "${MB[phash]}" "$(ratio "${MS[phash]}" "${MS[djpeg]}") decode floor, $(memory phash)"
    row "floor: djpeg | cjpeg -quality 92 -sample 1x1" "${MS[pipe]}" "${MB[pipe]}" ""
    row "vips linear, Q=92 4:4:4 (1 thread)" "${MS[linear]}" "${MB[linear]}" ""
    row "zarvo render_jpeg_export" "${MS[export]}" "${MB[export]}" \
      "$(ratio "${MS[export]}" "${MS[pipe]}") djpeg|cjpeg, $(ratio "${MS[export]}" "${MS[linear]}") vips linear, $(memory export)"
  else
    row "zarvo compute_phash" "${MS[phash]}" "${MB[phash]}" "$(ratio "${MS[phash]}" "${MS[vips]}") vips resize, $(memory phash)"
  fi
done

# Turned photos: the same 24 MP JPEG tagged upright (1) and turned a quarter (6), so the figures
# differ only by the turning (the export holds an upright frame and encodes after the decode).
echo
echo "photo24.jpg tagged orientation 1 beside orientation 6 (the same pixels)"
for tag in 1 6; do
  if [ ! -s "$data/photo24-orientation$tag.jpg" ]; then
    cp -f "$data/photo24.jpg" "$tmp/tagged.jpg"
    exiftool -q -n -overwrite_original -Orientation="$tag" "$tmp/tagged.jpg"
    mv "$tmp/tagged.jpg" "$data/photo24-orientation$tag.jpg"
  fi
  q=$(json_text "$(realpath "$data/photo24-orientation$tag.jpg")")
  add "webp$tag" "$invoke" generate_webp "{\"path\":\"$q\",\"maxEdge\":1080,\"quality\":62}"
  add "export$tag" "$invoke" render_jpeg_export "{\"sourcePath\":\"$q\",\"paramsJson\":\"$(json_text "$params")\"}"
done
run_round_robin
for tag in 1 6; do
  row "zarvo generate_webp, orientation $tag" "${MS[webp$tag]}" "${MB[webp$tag]}" "$(ratio "${MS[webp$tag]}" "${MS[webp1]}") orientation 1"
done
for tag in 1 6; do
  row "zarvo render_jpeg_export, orientation $tag" "${MS[export$tag]}" "${MB[export$tag]}" \
    "$(ratio "${MS[export$tag]}" "${MS[export1]}") orientation 1"
done

# Colour profiles: the same 24 MP JPEG tagged sRGB and Adobe RGB, so the figures differ only by
# the conversion of the Adobe RGB proxy into sRGB (an sRGB proxy is taken as it is).
echo
echo "photo24.jpg tagged sRGB beside Adobe RGB (the same pixels)"
"$build/zarvo-bench-profiles" "$tmp"
for space in srgb adobe-rgb; do
  if [ ! -s "$data/photo24-$space.jpg" ]; then
    cp -f "$data/photo24.jpg" "$tmp/tagged.jpg"
    exiftool -q -overwrite_original "-ICC_Profile<=$tmp/$space.icc" "$tmp/tagged.jpg"
    mv "$tmp/tagged.jpg" "$data/photo24-$space.jpg"
  fi
  q=$(json_text "$(realpath "$data/photo24-$space.jpg")")
  add "webp-$space" "$invoke" generate_webp "{\"path\":\"$q\",\"maxEdge\":1080,\"quality\":62}"
done
run_round_robin
for space in srgb adobe-rgb; do
  row "zarvo generate_webp, $space profile" "${MS[webp-$space]}" "${MB[webp-$space]}" \
    "$(ratio "${MS[webp-$space]}" "${MS[webp-srgb]}") sRGB"
done

# Hostile inputs, one run each: whatever a file claims, a command's peak memory stays within the
# 512 MiB picture limit plus the decoders' streaming buffers (a refusal costs next to nothing).
echo
echo "hostile inputs: one run each, peak resident set (GNU time), then the answer's kind"
cp -f tests/fuzz/corpus/webp_decoder/animation-canvas-at-the-limit.webp "$data/canvas-16383x8190.webp"
cp -f tests/fuzz/corpus/webp_decoder/animation-canvas-11-gib.webp "$data/canvas-11-gib.webp"
cp -f tests/fuzz/corpus/webp_decoder/lossy.webp "$data/sparse-2gb.webp"
truncate -s 2G "$data/sparse-2gb.webp"
hostile() {  # label, then the command and its arguments
  local label=$1 start end answer
  shift
  start=$(date +%s%N)
  answer=$(/usr/bin/time -f %M -o "$tmp/rss" "$@" 2>/dev/null | head -n 1 || true)
  end=$(date +%s%N)
  row "$label" "$(((end - start) / 1000000))" "$(awk -v k="$(tail -n 1 "$tmp/rss")" 'BEGIN { printf "%.0f", k / 1024 }')" "$answer"
}
for canvas in 16383x8190 11-gib; do
  q=$(json_text "$(realpath "$data/canvas-$canvas.webp")")
  hostile "generate_webp, animation canvas $canvas" "$invoke" generate_webp "{\"path\":\"$q\",\"maxEdge\":1080,\"quality\":80}"
done
q=$(json_text "$(realpath "$data/sparse-2gb.webp")")
hostile "extract_exif, 2 GB sparse WebP" "$invoke" extract_exif "{\"path\":\"$q\"}"
hostile "generate_webp, 2 GB sparse WebP" "$invoke" generate_webp "{\"path\":\"$q\",\"maxEdge\":1080,\"quality\":80}"
