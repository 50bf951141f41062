#!/usr/bin/env bash
# Pyramids of a 30000 x 20000 picture (a P6 PPM, the same file for both):
# -tiles dz against vips dzsave, and -tiles tiff against vips tiffsave
# --tile --pyramid, both with JPEG at quality 75 in tiles of 254 (Deep
# Zoom, overlap 1) and 256 (TIFF). Prints wall time and peak resident
# memory (GNU time) of each, one run; give the load (uptime) with the
# figures. Everything lives in the folder given (a RAM disk) and is removed.
#
# Usage: bench/pyramid.sh [--tool PATH] [--width W --height H] FOLDER
set -euo pipefail
cd "$(dirname "$0")/.."

tool=$(realpath build/image 2>/dev/null || echo build/image)
width=30000
height=20000
while [ $# -gt 1 ]; do
  case "$1" in
    --tool) tool=$(realpath "$2"); shift 2 ;;
    --width) width=$2; shift 2 ;;
    --height) height=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || { echo "usage: bench/pyramid.sh [--tool PATH] [--width W --height H] FOLDER" >&2; exit 2; }
dir=$(realpath "$1")/pyramid-bench
[ -x "$tool" ] || { echo "bench/pyramid.sh: build the tool first ($tool not found)" >&2; exit 1; }
command -v vips > /dev/null || { echo "bench/pyramid.sh: vips not found (apt-get install -y libvips-tools)" >&2; exit 1; }
mkdir -p "$dir"
trap 'rm -rf "$dir"' EXIT

# The sample at 6000 x 4000, repeated to the size asked.
. bench/big_ppm.sh
big_ppm "$tool" "$dir" "$width" "$height"

run() {
  local label=$1; shift
  rm -rf "$dir/out" && mkdir "$dir/out"
  /usr/bin/time -f "$label: %e s, %M KB peak" "$@"
}
uptime
run "image -tiles dz" "$tool" -i "$dir/big.ppm" -quality 75 -tiles dz "$dir/out/p"
run "vips dzsave" vips dzsave "$dir/big.ppm" "$dir/out/p" --suffix ".jpg[Q=75]"
run "image -tiles tiff" "$tool" -i "$dir/big.ppm" -quality 75 -tiles tiff "$dir/out/p.tif"
run "vips tiffsave" vips tiffsave "$dir/big.ppm" "$dir/out/p.tif" --tile --pyramid --compression jpeg --Q 75 \
  --tile-width 256 --tile-height 256
uptime
