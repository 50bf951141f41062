#!/usr/bin/env bash
# Times the tool end to end against ImageMagick's convert and libvips' vips,
# like for like: on the main table every tool reads and writes the same
# binary PPM (P6), a format all three read and write themselves. Then the
# tool alone on BMP against `cat | cat` (the I/O floor), and the rows through
# PNG and JPEG files. A row's commands run one after the other within each
# round; the tables show median wall times over the rounds, each command's
# peak resident memory (GNU time, once), and ratios that are the medians of
# each round's ratio, pair by pair.
#
# The peers are not a dependency of the project. Install them with:
#   apt-get install -y imagemagick libvips-tools time
#
# Usage: bench/compare.sh [--rounds N] [--tool PATH] [--big FILE.bmp] [--only NAME,...] [--cpus LIST]
# --cpus 0,1 runs every command under taskset -c 0,1 (the 2-core rows).
# Run it on a RAM disk (TMPDIR=/dev/shm) so that the disk does not decide it.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=5
tool=$(realpath build/image 2>/dev/null || echo build/image)
big=""
only=""
cpus=""
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --tool) tool=$(realpath "$2"); shift 2 ;;
    --big) big=$(realpath "$2"); shift 2 ;;
    --only) only=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    *) echo "usage: bench/compare.sh [--rounds N] [--tool PATH] [--big FILE.bmp] [--only NAME,...] [--cpus LIST]" >&2; exit 2 ;;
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
[ "$big" = "$work/big.bmp" ] || cp "$big" "$work/big.bmp"
"$tool" -format pnm < "$big" > "$work/big.ppm"
"$tool" -format png < "$big" > "$work/big.png"
"$tool" -format jpeg < "$big" > "$work/big.jpg"
have_convert=$(command -v convert >/dev/null && echo 1 || echo 0)
have_vips=$(command -v vips >/dev/null && echo 1 || echo 0)

# name | image options | convert options | vips command (IN, OUT and TMP substituted)
ops=(
  "copy|||copy IN OUT"
  "brightness 1.2|-brightness 1.2|-evaluate multiply 1.2|linear IN OUT 1.2 0 --uchar"
  "gamma 2.2|-gamma 2.2|-gamma 2.2|gamma IN OUT --exponent 2.2"
  "blur 3|-blur 3|-gaussian-blur 0x0.5|gaussblur IN OUT 0.5"
  "blur 7|-blur 7|-gaussian-blur 0x1.5|gaussblur IN OUT 1.5"
  "sharpen|-sharpen|-sharpen 0x1|sharpen IN OUT"
  "edgeDetect 100|-edgeDetect 100|-define convolve:scale=! -morphology Convolve Sobel|sobel IN OUT"
  "resize half hat|-sampling 1 -size 3000 2000|-filter Triangle -resize 50%|resize IN OUT 0.5 --kernel linear"
  "resize half cubic|-sampling 2 -size 3000 2000|-filter Catrom -resize 50%|resize IN OUT 0.5 --kernel cubic"
  "shift 0.5 cubic|-sampling 2 -shift 0.5 0.5|-distort SRT '0,0 1 0 0.5,0.5'|affine IN OUT '1 0 0 1' --odx 0.5 --ody 0.5 --interpolate bicubic"
  "rotate 30 cubic|-sampling 2 -rotate 30|-rotate 30|rotate IN OUT 30 --interpolate bicubic"
  "thumbnail 256x256|-thumbnail 256 256|-thumbnail 256x256|thumbnail IN OUT 256 --height 256"
  "crop|-crop 1000 1000 2000 2000|-crop 2000x2000+1000+1000|crop IN OUT 1000 1000 2000 2000"
  "scale 0.5|-scale 0.5|-filter Lanczos -resize 50%|resize IN OUT 0.5 --kernel lanczos3"
  "cover 800x480|-cover 800 480|-resize 800x480^ -gravity center -extent 800x480|thumbnail IN OUT 800 --height 480 --crop centre"
  "pad 800x480|-pad 800 480 255 255 255 255|-resize 800x480 -background white -gravity center -extent 800x480|"
  "rotate 90|-rotate 90|-rotate 90|rot IN OUT d90"
  "flip|-flip|-flip|flip IN OUT vertical"
  "flop|-flop|-flop|flip IN OUT horizontal"
  "negate|-negate|-negate|invert IN OUT"
  "grayscale|-grayscale|-colorspace Gray|colourspace IN OUT b-w"
  "blur 3 + edgeDetect 100|-blur 3 -edgeDetect 100|-gaussian-blur 0x0.5 -define convolve:scale=! -morphology Convolve Sobel|gaussblur IN TMP 0.5 && vips sobel TMP OUT"
)

# Rows through picture files: name | image | convert | vips, each a whole
# command with PNG, JPG and OUT substituted. PNG is written at compression
# level 6 by all three (vips' default; convert's -quality 65 is level 6 with
# adaptive filters); JPEG at quality 90.
file_ops=(
  "PNG to PPM|'$tool' -i PNG -o OUT.ppm|convert PNG OUT.ppm|vips copy PNG OUT.ppm"
  "PNG -blur 3 PNG|'$tool' -i PNG -blur 3 -o OUT.png|convert PNG -gaussian-blur 0x0.5 -quality 65 OUT.png|vips gaussblur PNG OUT.png 0.5"
  "JPEG -blur 3 JPEG|'$tool' -i JPG -blur 3 -o OUT.jpg|convert JPG -gaussian-blur 0x0.5 -quality 90 OUT.jpg|vips gaussblur JPG OUT.jpg[Q=90] 0.5"
  "JPEG thumbnail 256x256 JPEG|'$tool' -i JPG -thumbnail 256 256 -o OUT.jpg|convert JPG -thumbnail 256x256 -quality 90 OUT.jpg|vips thumbnail JPG OUT.jpg[Q=90] 256 --height 256"
)

expand() {
  local c=${1//PNG/"'$work/big.png'"}
  c=${c//JPG/"'$work/big.jpg'"}
  echo "${c//OUT/"'$work/out'"}"
}
selected() { [ -z "$only" ] || [[ ",$only," == *",$1,"* ]]; }

# The command of each tool for a row of ops on a picture in format ext.
image_cmd() { echo "'$tool' $2 < '$work/big.$1' > '$work/out.$1'"; }
vips_cmd() {
  local v=${1//IN/"'$work/big.ppm'"}
  v=${v//TMP/"'$work/tmp.v'"}
  echo "vips ${v//OUT/"'$work/out.ppm'"}"
}

. bench/timing.sh
# The command's peak resident memory in MiB (the largest of its processes).
peakof() {
  [ -x /usr/bin/time ] || { echo -; return; }
  local kb
  /usr/bin/time -f %M -o "$work/peak" bash -c "$1" > /dev/null 2>&1 || true
  kb=$(tail -n 1 "$work/peak")
  awk -v k="$kb" 'BEGIN { if (k ~ /^[0-9]+$/) printf "%.0f", k / 1024; else print "-" }'
}

declare -A times peak cmd
order=()
add() {
  order+=("$1")
  if [ -n "$cpus" ]; then cmd["$1"]="taskset -c $cpus bash -c $(printf %q "$2")"; else cmd["$1"]=$2; fi
}
add floor/bmp "cat '$work/big.bmp' | cat > '$work/out.bmp'"
add floor/ppm "cat '$work/big.ppm' | cat > '$work/out.ppm'"
for op in "${ops[@]}"; do
  IFS='|' read -r name opts im vipsop <<< "$op"
  selected "$name" || continue
  add "$name/image" "$(image_cmd ppm "$opts")"
  add "$name/bmp" "$(image_cmd bmp "$opts")"
  [ "$have_convert" = 1 ] && add "$name/convert" "convert '$work/big.ppm' $im '$work/out.ppm'"
  [ "$have_vips" = 1 ] && [ -n "$vipsop" ] && add "$name/vips" "$(vips_cmd "$vipsop")"
done
for op in "${file_ops[@]}"; do
  IFS='|' read -r name mine im vipsop <<< "$op"
  selected "$name" || continue
  add "$name/image" "$(expand "$mine")"
  [ "$have_convert" = 1 ] && add "$name/convert" "$(expand "$im")"
  [ "$have_vips" = 1 ] && add "$name/vips" "$(expand "$vipsop")"
done

# A row's commands run one after another in every round, so its ratios pair
# runs made moments apart.
for ((round = 1; round <= rounds; round++)); do
  for key in "${order[@]}"; do times[$key]+=" $(timeit "${cmd[$key]}")"; done
done
for key in "${order[@]}"; do peak[$key]=$(peakof "${cmd[$key]}"); done

t() { echo "${times[$1]:-}" | median; }
ratio() { paired_ratio "${times[$1]:-}" "${times[$2]:-}"; }
pixels=$(( ($(stat -c %s "$big") - 54) / 3 ))
echo "${cpus:+CPUs $cpus of }$(nproc) cores, load $(cut -d" " -f1-3 /proc/loadavg), $(date -u +%Y-%m-%d), $(basename "$big"): $pixels pixels, median of $rounds rounds, ms (peak MiB)"
echo "the picture alone is $(( pixels * 4 / 1048576 )) MiB in memory"
echo
echo "P6 PPM in and out, all three tools:"
echo
echo "| operation | image | convert | vips | convert / image | vips / image |"
echo "|---|---:|---:|---:|---:|---:|"
echo "| I/O floor (cat \| cat) | $(t floor/ppm) | | | | |"
for op in "${ops[@]}"; do
  IFS='|' read -r name _ _ _ <<< "$op"
  selected "$name" || continue
  i=$(t "$name/image") c=$(t "$name/convert") v=$(t "$name/vips")
  echo "| $name | $i (${peak[$name/image]:--}) | $c (${peak[$name/convert]:--}) | $v (${peak[$name/vips]:--}) | $(ratio "$name/convert" "$name/image") | $(ratio "$name/vips" "$name/image") |"
done
echo
echo "BMP in and out, the tool against the I/O floor:"
echo
echo "| operation | image | image / floor |"
echo "|---|---:|---:|"
f=$(t floor/bmp)
echo "| I/O floor (cat \| cat) | $f | 1.00 |"
for op in "${ops[@]}"; do
  IFS='|' read -r name _ _ _ <<< "$op"
  selected "$name" || continue
  i=$(t "$name/bmp")
  echo "| $name | $i (${peak[$name/bmp]:--}) | $(ratio "$name/bmp" floor/bmp) |"
done
echo
echo "Through PNG and JPEG files:"
echo
echo "| operation | image | convert | vips | convert / image | vips / image |"
echo "|---|---:|---:|---:|---:|---:|"
for op in "${file_ops[@]}"; do
  IFS='|' read -r name _ _ _ <<< "$op"
  selected "$name" || continue
  i=$(t "$name/image") c=$(t "$name/convert") v=$(t "$name/vips")
  echo "| $name | $i (${peak[$name/image]:--}) | $c (${peak[$name/convert]:--}) | $v (${peak[$name/vips]:--}) | $(ratio "$name/convert" "$name/image") | $(ratio "$name/vips" "$name/image") |"
done

# --- Large blur masks against vips gaussblur, both on P6 PPM, on 2 CPUs and
# on all of them: a script of its own (bench/blur_compare.sh).
if [ "$have_vips" = 1 ] && selected "blur masks"; then
  echo
  echo "Blur masks (bench/blur_compare.sh):"
  echo
  bench/blur_compare.sh --rounds "$rounds" --tool "$tool" --cpus 0,1 --cpus "0-$(($(nproc) - 1))"
fi
