#!/usr/bin/env bash
# Times decoding and encoding of HEIC, AVIF and JPEG XL by the tool against
# ImageMagick's convert and libvips' vips (heifload/heifsave, jxlload/jxlsave),
# each reading or writing P6 PPM on the other side, on one photograph-sized
# picture (the bundled sample enlarged to 3000 x 2000 under the hat filter).
# Every tool decodes the same file (the tool's own, at quality 90) and
# encodes at quality 90; the commands alternate within each round, and the
# table shows median wall times.
#
# Usage: bench/formats.sh [--rounds N] [--tool PATH]
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=3
tool=build/image
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    *) echo "usage: bench/formats.sh [--rounds N] [--tool PATH]" >&2; exit 2 ;;
  esac
done
[ -x "$tool" ] || { echo "bench/formats.sh: build the tool first ($tool not found)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" -sampling 1 -size 3000 2000 -format pnm < samples/coffee.bmp > "$work/big.ppm"
have() { command -v "$1" > /dev/null; }
convert_formats=$(have convert && convert -list format 2>/dev/null || true)
convert_has() { grep -qi "^ *$1\*\? " <<< "$convert_formats"; }

# format | vips loader check | vips save command
formats=("heic|heifsave|heifsave IN OUT --Q 90" "avif|heifsave|heifsave IN OUT --Q 90 --compression av1" "jxl|jxlsave|jxlsave IN OUT --Q 90")
. bench/timing.sh

vips_list=$(have vips && vips -l 2>/dev/null || true)
declare -A times
for entry in "${formats[@]}"; do
  IFS='|' read -r f _ _ <<< "$entry"
  "$tool" -quality 90 -format "$f" < "$work/big.ppm" > "$work/in.$f" || echo "this build writes no $f" >&2
done
for ((round = 1; round <= rounds; round++)); do
  for entry in "${formats[@]}"; do
    IFS='|' read -r f saver save <<< "$entry"
    [ -s "$work/in.$f" ] || continue
    in=$work/in.$f out=$work/out
    times["$f decode/image"]+=" $(timeit "'$tool' -format pnm < '$in' > '$out.ppm'")"
    times["$f encode/image"]+=" $(timeit "'$tool' -quality 90 -format $f < '$work/big.ppm' > '$out.$f'")"
    if convert_has "$f"; then
      times["$f decode/convert"]+=" $(timeit "convert '$in' '$out.ppm'")"
      times["$f encode/convert"]+=" $(timeit "convert '$work/big.ppm' -quality 90 '$out.$f'")"
    fi
    if [[ "$vips_list" == *"($saver)"* ]]; then
      times["$f decode/vips"]+=" $(timeit "vips copy '$in' '$out.ppm'")"
      s=${save//IN/"'$work/big.ppm'"}
      times["$f encode/vips"]+=" $(timeit "vips ${s//OUT/"'$out.$f'"}")"
    fi
  done
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a ~ /^[0-9]+$/ && b ~ /^[0-9]+$/ && b > 0) printf "%.2f", a / b; else print "-" }'; }
echo "$(nproc) cores, $(date -u +%Y-%m-%d), 3000 x 2000, median of $rounds rounds, ms"
echo
echo "| row | image | convert | vips | convert / image | vips / image | file bytes (image, q 90) |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for entry in "${formats[@]}"; do
  IFS='|' read -r f _ _ <<< "$entry"
  for what in decode encode; do
    t=$(echo "${times[$f $what/image]:-}" | median)
    c=$(echo "${times[$f $what/convert]:-}" | median)
    v=$(echo "${times[$f $what/vips]:-}" | median)
    size=$([ -s "$work/in.$f" ] && stat -c %s "$work/in.$f" || echo -)
    echo "| $f $what | $t | $c | $v | $(ratio "$c" "$t") | $(ratio "$v" "$t") | $size |"
  done
done
