#!/usr/bin/env bash
# A chain on a picture far larger than memory would like: -blur 3
# -edgeDetect 100 on a 40000 x 30000 P6 PPM (1.2 gigapixels, 3.6 GB), file
# to file and through pipes, against the same chain on the 24-megapixel
# picture. Prints wall time, nanoseconds per pixel and peak resident memory
# (GNU time). Everything lives in the folder given (a RAM disk, so that the
# disk does not decide it); rows the writer must see twice go to TMPDIR.
#
# Usage: bench/huge.sh [--tool PATH] [--width W --height H] FOLDER
set -euo pipefail
cd "$(dirname "$0")/.."

tool=$(realpath build/image 2>/dev/null || echo build/image)
width=40000
height=30000
while [ $# -gt 1 ]; do
  case "$1" in
    --tool) tool=$(realpath "$2"); shift 2 ;;
    --width) width=$2; shift 2 ;;
    --height) height=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || { echo "usage: bench/huge.sh [--tool PATH] [--width W --height H] FOLDER" >&2; exit 2; }
dir=$(realpath "$1")
[ -x "$tool" ] || { echo "bench/huge.sh: build the tool first ($tool not found)" >&2; exit 1; }
trap 'rm -f "$dir/huge.ppm" "$dir/huge-out.ppm" "$dir/small.ppm" "$dir/small-out.ppm" "$dir/peak"' EXIT

# The sample at 6000 x 4000, then tiled to the huge size row by row.
. bench/big_ppm.sh
big_ppm "$tool" "$dir" "$width" "$height"
mv "$dir/big.ppm" "$dir/huge.ppm"

chain=(-blur 3 -edgeDetect 100)
run() {  # label, pixels, command: wall s, ns per pixel, peak MiB
  local start end kb
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$dir/peak" bash -c "$3" > /dev/null 2>&1 || true
  kb=$(tail -n 1 "$dir/peak")
  end=$(date +%s%N)
  awk -v l="$1" -v p="$2" -v ns=$((end - start)) -v k="$kb" \
    'BEGIN { printf "| %s | %.2f | %.2f | %.0f |\n", l, ns / 1e9, ns / p, k / 1024 }'
}
echo "$(nproc) cores, $(date -u +%Y-%m-%d), -blur 3 -edgeDetect 100"
echo
echo "| run | wall s | ns / pixel | peak MiB |"
echo "|---|---:|---:|---:|"
run "6000 x 4000, file to file" $((6000 * 4000)) "'$tool' -i '$dir/small.ppm' ${chain[*]} -o '$dir/small-out.ppm'"
run "$width x $height, file to file" $((width * height)) "'$tool' -i '$dir/huge.ppm' ${chain[*]} -o '$dir/huge-out.ppm'"
run "$width x $height, through pipes" $((width * height)) "cat '$dir/huge.ppm' | '$tool' ${chain[*]} | cat > '$dir/huge-out.ppm'"
