#!/usr/bin/env bash
# Times the tool's plain copy of one 24-megapixel picture in each format it
# streams (the same format in and out), from file to file and through pipes,
# on a RAM disk so that the disk does not decide it; prints median wall times,
# peak resident memory and each copy against the BMP copy (the PPM copy is
# to stay within 1.2 times it).
#
# Usage: bench/copy_formats.sh [--rounds N] [--tool PATH] [--dir DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=7
tool=build/image
dir=/dev/shm
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    *) echo "usage: bench/copy_formats.sh [--rounds N] [--tool PATH] [--dir DIR]" >&2; exit 2 ;;
  esac
done
[ -x "$tool" ] || { echo "bench/copy_formats.sh: build the tool first ($tool not found)" >&2; exit 1; }

work=$(mktemp -d "$dir/copy_formats.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$tool" -sampling 1 -size 6000 4000 < samples/coffee.bmp > "$work/big.bmp"
formats=(bmp ppm png jpg)
formats_built=$("$tool" -version | sed -n 's/^formats: //p')
[[ " $formats_built " == *" tiff "* ]] && formats+=(tif)
for f in "${formats[@]}"; do [ "$f" = bmp ] || "$tool" -i "$work/big.bmp" -o "$work/big.$f" < /dev/null; done

. bench/timing.sh
peak() {
  [ -x /usr/bin/time ] || { echo -; return; }
  local kb
  kb=$(bash -c "/usr/bin/time -f %M bash -c \"$1\" 2>&1 >/dev/null" | tail -n 1)
  awk -v k="$kb" 'BEGIN { if (k ~ /^[0-9]+$/) printf "%.0f", k / 1024; else print "-" }'
}
files() { echo "'$tool' -i '$work/big.$1' -o '$work/out.$1' < /dev/null"; }
pipes() {
  local name=$1
  [ "$1" = ppm ] && name=pnm
  [ "$1" = jpg ] && name=jpeg
  [ "$1" = tif ] && name=tiff
  echo "cat '$work/big.$1' | '$tool' -format $name | cat > '$work/out.$1'"
}

declare -A times
for ((round = 1; round <= rounds; round++)); do
  for f in "${formats[@]}"; do
    times[$f/files]+=" $(timeit "$(files "$f")")"
    times[$f/pipes]+=" $(timeit "$(pipes "$f")")"
  done
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a ~ /^[0-9]+$/ && b ~ /^[0-9]+$/ && b > 0) printf "%.2f", a / b; else print "-" }'; }
echo "$(nproc) cores, $(date -u +%Y-%m-%d), 6000 x 4000, median of $rounds rounds, ms; peak in MiB"
echo
echo "| copy | file to file | / BMP | peak | through pipes | / BMP | peak |"
echo "|---|---:|---:|---:|---:|---:|---:|"
bmp_files=$(echo "${times[bmp/files]}" | median)
bmp_pipes=$(echo "${times[bmp/pipes]}" | median)
for f in "${formats[@]}"; do
  a=$(echo "${times[$f/files]}" | median)
  b=$(echo "${times[$f/pipes]}" | median)
  echo "| $f | $a | $(ratio "$a" "$bmp_files") | $(peak "$(files "$f")") | $b | $(ratio "$b" "$bmp_pipes") | $(peak "$(pipes "$f")") |"
done
