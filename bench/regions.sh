#!/usr/bin/env bash
# Reading by region and the PNG codec on big pictures, beside vips
# (libvips-tools, a peer), like for like (PPM out for both). The pictures
# are the sample at 6000 x 4000 (24 MP) and repeated to 30000 x 20000, as
# PPM, PNG (written by the tool) and baseline JPEG (quality 90). Each job
# runs the tool, then vips, in turn, RUNS times; prints each run's wall
# seconds and peak resident MiB (GNU time) and the load.
#
#   a 2048 x 2048 crop at (14000, 9000) of each big file   against vips crop
#   the 24 MP PNG to PPM                                    against vips copy
#   an edge map of the big PPM written as PNG (the PNG writer's peak), and as PGM
#
# Usage: bench/regions.sh [--tool PATH] [--runs N] FOLDER   (a RAM disk, or a
# folder of 3 GB free; the files are made there and removed at the end)
set -euo pipefail
cd "$(dirname "$0")/.."

. bench/peer_runs.sh
peer_options regions.sh "$@"
trap 'rm -f "$dir"/small.ppm "$dir"/big.ppm "$dir"/rg-*' EXIT
. bench/big_ppm.sh

big_ppm "$tool" "$dir" 30000 20000
"$tool" -i "$dir/big.ppm" -o "$dir/rg-big.png"
"$tool" -i "$dir/big.ppm" -o "$dir/rg-big.jpg"
"$tool" -i "$dir/small.ppm" -o "$dir/rg-small.png"

echo "$(nproc) cores, $(date -u +%Y-%m-%d), load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| job | wall s | peak MiB |"
echo "|---|---:|---:|"
for f in big.ppm rg-big.png rg-big.jpg; do
  peer_pair "crop 2048², ${f#rg-} 30000 x 20000" "'$tool' -i '$dir/$f' -crop 14000 9000 2048 2048 -o '$dir/rg-a.ppm'" \
    "vips crop '$dir/$f' '$dir/rg-b.ppm' 14000 9000 2048 2048"
done
peer_pair "PNG to PPM, 24 MP" "'$tool' -i '$dir/rg-small.png' -o '$dir/rg-a.ppm'" "vips copy '$dir/rg-small.png' '$dir/rg-b.ppm'"
for _ in $(seq "$runs"); do
  peer_run "edge map of 30000 x 20000 to PNG" "'$tool' -i '$dir/big.ppm' -edgeDetect 100 -o '$dir/rg-e.png'"
  peer_run "edge map of 30000 x 20000 to PGM" "'$tool' -i '$dir/big.ppm' -edgeDetect 100 -o '$dir/rg-e.pgm'"
done
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
