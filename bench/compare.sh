#!/usr/bin/env bash
# Times the tool end to end against ImageMagick's convert and libvips' vips
# doing the nearest equivalent operation, and against `cat | cat` as the I/O
# floor, on one 24-megapixel BMP (and the same picture as PNG and JPEG for
# the rows through those formats). The commands alternate within each round;
# the table shows median wall times over the rounds.
#
# The peers are not a dependency of the project. Install them with:
#   apt-get install -y imagemagick libvips-tools
#
# Usage: bench/compare.sh [--rounds N] [--tool PATH] [--big FILE] [--only NAME,...]
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=5
tool=build/image
big=""
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    --big) big=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    *) echo "usage: bench/compare.sh [--rounds N] [--tool PATH] [--big FILE] [--only NAME,...]" >&2; exit 2 ;;
  esac
done
[ -x "$tool" ] || { echo "bench/compare.sh: build the tool first ($tool not found)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "$big" ]; then
  big=$work/big.bmp
  # The bundled sample enlarged to 6000 x 4000 under the hat filter.
  "$tool" -sampling 1 -size 6000 4000 < samples/coffee.bmp > "$big"
fi
out=$work/out.bmp
have_convert=$(command -v convert >/dev/null && echo 1 || echo 0)
have_vips=$(command -v vips >/dev/null && echo 1 || echo 0)

# name | image options | convert options | vips command (IN and OUT substituted)
ops=(
  "copy||BMP3|copy IN OUT"
  "brightness 1.2|-brightness 1.2|-evaluate multiply 1.2|linear IN OUT 1.2 0"
  "contrast 1.5|-contrast 1.5|-level 16%,84%|"
  "saturation 1.5|-saturation 1.5|-modulate 100,150|"
  "gamma 2.2|-gamma 2.2|-gamma 2.2|gamma IN OUT --exponent 2.2"
  "quantize 3|-quantize 3|-posterize 8|"
  "randomDither 3|-randomDither 3|-random-threshold 0x100%|"
  "fun|-fun||"
  "FloydSteinbergDither 1|-FloydSteinbergDither 1|-dither FloydSteinberg -posterize 2|"
  "blur 3|-blur 3|-gaussian-blur 0x0.5|gaussblur IN OUT 0.5"
  "blur 7|-blur 7|-gaussian-blur 0x1.5|gaussblur IN OUT 1.5"
  "sharpen|-sharpen|-sharpen 0x1|sharpen IN OUT"
  "edgeDetect 100|-edgeDetect 100|-define convolve:scale=! -morphology Convolve Sobel|sobel IN OUT"
  "resize half (hat)|-sampling 1 -size 3000 2000|-filter Triangle -resize 3000x2000!|resize IN OUT 0.5 --kernel linear"
  "resize half (cubic)|-sampling 2 -size 3000 2000|-filter Catrom -resize 3000x2000!|resize IN OUT 0.5 --kernel cubic"
  "thumbnail 256x256|-thumbnail 256 256|-thumbnail 256x256|thumbnail IN OUT 256 --height 256"
  "crop|-crop 1000 1000 2000 2000|-crop 2000x2000+1000+1000|crop IN OUT 1000 1000 2000 2000"
  "scale 0.5|-scale 0.5|-filter Lanczos -resize 50%|resize IN OUT 0.5 --kernel lanczos3"
  "cover 800x480|-cover 800 480|-resize 800x480^ -gravity center -extent 800x480|thumbnail IN OUT 800 --height 480 --crop centre"
  "pad 800x480|-pad 800 480 255 255 255 255|-resize 800x480 -background white -gravity center -extent 800x480|"
  "rotate 90|-rotate 90|-rotate 90|rot IN OUT d90"
  "rotate 10 (hat)|-sampling 1 -rotate 10|-interpolate bilinear -virtual-pixel transparent -distort SRT 10 +repage|rotate IN OUT 10 --interpolate bilinear"
  "rotate 10 (cubic)|-sampling 2 -rotate 10|-interpolate catrom -virtual-pixel transparent -distort SRT 10 +repage|rotate IN OUT 10 --interpolate bicubic"
  "flip|-flip|-flip|flip IN OUT vertical"
  "flop|-flop|-flop|flip IN OUT horizontal"
  "negate|-negate|-negate|invert IN OUT"
  "grayscale|-grayscale|-colorspace Gray|colourspace IN OUT b-w"
  "shift 0.5 (hat)|-sampling 1 -shift 0.5 0.5|-virtual-pixel black -distort SRT 0,0,1,0,0.5,0.5|affine IN OUT '1 0 0 1' --odx 0.5 --ody 0.5"
  "shift 0.5 (cubic)|-sampling 2 -shift 0.5 0.5|-virtual-pixel black -filter Catrom -distort SRT 0,0,1,0,0.5,0.5|affine IN OUT '1 0 0 1' --odx 0.5 --ody 0.5 --interpolate bicubic"
)

# Rows through picture files: name | image | convert | vips, each a whole
# command with PNG, JPG (the big picture in that format) and OUT substituted.
# PNG is written at compression level 6 by all three (vips' default; convert's
# -quality 65 is level 6 with adaptive filters); JPEG at quality 90.
file_ops=(
  "PNG write|'$tool' -format png < BMP > OUT.png|convert BMP -quality 65 OUT.png|vips pngsave VIPS OUT.png --compression 6"
  "PNG -blur 3 PNG|'$tool' -blur 3 < PNG > OUT.png|convert PNG -gaussian-blur 0x0.5 -quality 65 OUT.png|vips gaussblur PNG OUT.png 0.5"
  "JPEG -blur 3 JPEG|'$tool' -blur 3 < JPG > OUT.jpg|convert JPG -gaussian-blur 0x0.5 -quality 90 OUT.jpg|vips gaussblur JPG OUT.jpg[Q=90] 0.5"
  "JPEG thumbnail 256x256 JPEG|'$tool' -thumbnail 256 256 < JPG > OUT.jpg|convert JPG -thumbnail 256x256 -quality 90 OUT.jpg|vips thumbnail JPG OUT.jpg[Q=90] 256 --height 256"
)
"$tool" -format png < "$big" > "$work/big.png"
"$tool" -format jpeg < "$big" > "$work/big.jpg"
# vips has no BMP reader of its own (it goes through ImageMagick): its PNG
# write starts from its own format, which it maps without decoding.
[ "$have_vips" = 1 ] && vips copy "$big" "$work/big.v"
expand() {
  local c=${1//PNG/"'$work/big.png'"}
  c=${c//JPG/"'$work/big.jpg'"}; c=${c//BMP/"'$big'"}; c=${c//VIPS/"'$work/big.v'"}
  echo "${c//OUT/"'$work/out'"}"
}

now() { date +%s%N; }
# Runs one command, echoes its wall time in ms, or "fail".
timeit() {
  local start end
  start=$(now)
  if bash -c "$1" > /dev/null 2>&1; then end=$(now); echo $(( (end - start) / 1000000 )); else echo fail; fi
}
median() { tr ' ' '\n' | { grep -E '^[0-9]+$' || true; } | sort -n | awk '{a[NR]=$1} END {if (NR==0) print "-"; else if (NR%2) print a[(NR+1)/2]; else print int((a[NR/2]+a[NR/2+1])/2)}'; }

declare -A times
floor_cmd="cat '$big' | cat > '$out'"
for ((round = 1; round <= rounds; round++)); do
  times[floor]+=" $(timeit "$floor_cmd")"
  for op in "${ops[@]}"; do
    IFS='|' read -r name opts im vipsop <<< "$op"
    if [ -n "$only" ] && [[ ",$only," != *",$name,"* ]]; then continue; fi
    times["$name/image"]+=" $(timeit "'$tool' $opts < '$big' > '$out'")"
    if [ "$have_convert" = 1 ] && [ -n "$im" ]; then
      if [ "$im" = BMP3 ]; then c="convert '$big' BMP3:'$out'"; else c="convert '$big' $im BMP3:'$out'"; fi
      times["$name/convert"]+=" $(timeit "$c")"
    fi
    if [ "$have_vips" = 1 ] && [ -n "$vipsop" ]; then
      v=${vipsop//IN/"'$big'"}; v=${v//OUT/"'$out'"}
      times["$name/vips"]+=" $(timeit "vips $v")"
    fi
  done
  for op in "${file_ops[@]}"; do
    IFS='|' read -r name mine im vipsop <<< "$op"
    if [ -n "$only" ] && [[ ",$only," != *",$name,"* ]]; then continue; fi
    times["$name/image"]+=" $(timeit "$(expand "$mine")")"
    [ "$have_convert" = 1 ] && times["$name/convert"]+=" $(timeit "$(expand "$im")")"
    [ "$have_vips" = 1 ] && times["$name/vips"]+=" $(timeit "$(expand "$vipsop")")"
  done
done

# Peak memory of the tool for each operation, once, from GNU time.
declare -A peak
if [ -x /usr/bin/time ]; then
  for op in "${ops[@]}"; do
    IFS='|' read -r name opts _ _ <<< "$op"
    if [ -n "$only" ] && [[ ",$only," != *",$name,"* ]]; then continue; fi
    kb=$(bash -c "/usr/bin/time -f %M '$tool' $opts < '$big' 2>&1 > '$out'" | tail -n 1)
    peak[$name]=$(awk -v k="$kb" 'BEGIN { if (k ~ /^[0-9]+$/) printf "%.0f", k / 1024; else print "-" }')
  done
fi

floor=$(echo "${times[floor]}" | median)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a ~ /^[0-9]+$/ && b ~ /^[0-9]+$/ && b > 0) printf "%.2f", a / b; else print "-" }'; }
echo "$(nproc) cores, $(date -u +%Y-%m-%d), $(basename "$big"): $(stat -c %s "$big") bytes, median of $rounds rounds, ms"
echo
pixels=$(( ($(stat -c %s "$big") - 54) / 3 ))
echo "peak: the tool's maximum resident memory in MiB; the picture alone is $(( pixels * 4 / 1048576 )) MiB"
echo
echo "| operation | image | convert | vips | image / I/O floor | convert / image | vips / image | peak MiB |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
echo "| I/O floor (cat \| cat) | $floor | | | 1.00 | | | |"
for op in "${ops[@]}"; do
  IFS='|' read -r name _ _ _ <<< "$op"
  if [ -n "$only" ] && [[ ",$only," != *",$name,"* ]]; then continue; fi
  t=$(echo "${times[$name/image]:-}" | median)
  c=$(echo "${times[$name/convert]:-}" | median)
  v=$(echo "${times[$name/vips]:-}" | median)
  echo "| $name | $t | $c | $v | $(ratio "$t" "$floor") | $(ratio "$c" "$t") | $(ratio "$v" "$t") | ${peak[$name]:--} |"
done
for op in "${file_ops[@]}"; do
  IFS='|' read -r name _ _ _ <<< "$op"
  if [ -n "$only" ] && [[ ",$only," != *",$name,"* ]]; then continue; fi
  t=$(echo "${times[$name/image]:-}" | median)
  c=$(echo "${times[$name/convert]:-}" | median)
  v=$(echo "${times[$name/vips]:-}" | median)
  echo "| $name | $t | $c | $v | $(ratio "$t" "$floor") | $(ratio "$c" "$t") | $(ratio "$v" "$t") | - |"
done

# --- Large blur masks against vips gaussblur, both on P6 PPM, on 2 CPUs and
# on all of them: a script of its own (bench/blur_compare.sh).
if [ "$have_vips" = 1 ] && { [ -z "$only" ] || [[ ",$only," == *",blur masks,"* ]]; }; then
  echo
  echo "Blur masks (bench/blur_compare.sh):"
  echo
  cpus=$(nproc)
  bench/blur_compare.sh --rounds "$rounds" --tool "$tool" --cpus 0,1 --cpus "0-$((cpus - 1))"
fi
