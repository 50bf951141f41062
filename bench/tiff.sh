#!/usr/bin/env bash
# Big TIFFs beside vips (libvips-tools, a peer: apt-get install -y
# libvips-tools), which also makes the files: a 30000 x 30000 16-bit
# elevation-like model in 256 x 256 deflate tiles, and a 40000 x 30000 RGB
# picture in uncompressed strips. Each job runs the tool, then vips, in turn,
# RUNS times; prints each run's wall seconds and peak resident MiB (GNU time)
# and the load, like for like (PPM out for both).
#
#   -info of the tiled file                 against vipsheader
#   a 2048 x 2048 crop of the tiled file    against vips crop
#   -thumbnail 1024 1024 of the tiled file  against vips thumbnail
#   the same crop and thumbnail of the strip file
#
# Usage: bench/tiff.sh [--tool PATH] [--runs N] FOLDER   (a RAM disk, or a
# folder of 4 GB free; the files are made there and removed at the end)
set -euo pipefail
cd "$(dirname "$0")/.."

. bench/peer_runs.sh
peer_options tiff.sh "$@"
trap 'rm -f "$dir"/tb-*' EXIT

# The elevation model: smooth sines scaled to 10000..50000.
vips sines "$dir/tb-sines.v" 30000 30000
vips linear "$dir/tb-sines.v" "$dir/tb-scaled.v" 20000 30000
rm -f "$dir/tb-sines.v"
vips cast "$dir/tb-scaled.v" "$dir/tb-u16.v" ushort
rm -f "$dir/tb-scaled.v"
vips tiffsave "$dir/tb-u16.v" "$dir/tb-tiled.tif" --tile --tile-width 256 --tile-height 256 \
  --compression deflate --predictor horizontal
rm -f "$dir/tb-u16.v"
# The strip picture: the sample at 6000 x 4000, repeated to 40000 x 30000.
"$tool" -sampling 1 -size 6000 4000 -format pnm < samples/coffee.bmp > "$dir/tb-small.ppm"
python3 - "$dir/tb-small.ppm" "$dir/tb-huge.ppm" 40000 30000 <<'EOF'
import sys
src, dst, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
data = open(src, "rb").read()
head = b"P6\n6000 4000\n255\n"
assert data.startswith(head)
rows = [data[len(head) + 18000 * y:len(head) + 18000 * (y + 1)] for y in range(4000)]
wide = [(r * (w // 6000 + 1))[:3 * w] for r in rows]
with open(dst, "wb") as out:
    out.write(b"P6\n%d %d\n255\n" % (w, h))
    for y in range(h):
        out.write(wide[y % 4000])
EOF
vips tiffsave "$dir/tb-huge.ppm" "$dir/tb-strips.tif" --compression none
rm -f "$dir/tb-huge.ppm" "$dir/tb-small.ppm"

t="$dir/tb-tiled.tif"
s="$dir/tb-strips.tif"
echo "$(nproc) cores, $(date -u +%Y-%m-%d), load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| job | wall s | peak MiB |"
echo "|---|---:|---:|"
peer_pair "-info, tiled 30000²" "'$tool' -i '$t' -info" "vipsheader '$t'"
peer_pair "crop 2048², tiled" "'$tool' -i '$t' -crop 10000 12000 2048 2048 -o '$dir/tb-a.ppm'" \
  "vips crop '$t' '$dir/tb-b.ppm' 10000 12000 2048 2048"
peer_pair "thumbnail 1024, tiled" "'$tool' -i '$t' -thumbnail 1024 1024 -o '$dir/tb-a.ppm'" \
  "vips thumbnail '$t' '$dir/tb-b.ppm' 1024"
peer_pair "crop 2048², strips 40000 x 30000" "'$tool' -i '$s' -crop 10000 12000 2048 2048 -o '$dir/tb-a.ppm'" \
  "vips crop '$s' '$dir/tb-b.ppm' 10000 12000 2048 2048"
peer_pair "thumbnail 1024, strips" "'$tool' -i '$s' -thumbnail 1024 1024 -o '$dir/tb-a.ppm'" \
  "vips thumbnail '$s' '$dir/tb-b.ppm' 1024"
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
