#!/usr/bin/env bash
# Peak resident memory (GNU time) of one option at a time on a generated
# picture far larger than the memory budget (40000 x 30000 by default), file
# to file and through pipes, in the formats given: every option of the table
# that takes no second file, with values for a picture of that size. The
# picture lives in FOLDER (a RAM disk), the outputs go to OUT (default
# FOLDER), the stores' spills to TMPDIR; everything is removed at the end.
#
# Usage: bench/memory_table.sh [--tool PATH] [--width W --height H] [--out DIR] [--formats "ppm bmp"] FOLDER
set -euo pipefail
cd "$(dirname "$0")/.."

tool=$(realpath build/image 2>/dev/null || echo build/image)
width=40000
height=30000
formats="ppm bmp"
out=
while [ $# -gt 1 ]; do
  case "$1" in
    --tool) tool=$(realpath "$2"); shift 2 ;;
    --width) width=$2; shift 2 ;;
    --height) height=$2; shift 2 ;;
    --out) out=$(realpath "$2"); shift 2 ;;
    --formats) formats=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || { echo "usage: bench/memory_table.sh [--tool PATH] [--width W --height H] [--out DIR] [--formats LIST] FOLDER" >&2; exit 2; }
dir=$(realpath "$1")
out=${out:-$dir}
[ -x "$tool" ] || { echo "bench/memory_table.sh: build the tool first ($tool not found)" >&2; exit 1; }
trap 'rm -f "$dir"/memtable.* "$out"/memtable-out.*' EXIT
set -o pipefail

# The options, with values that fit a picture of width x height.
w2=$((width / 2)) h2=$((height / 2))
options=(
  "-brightness 1.3" "-contrast 1.2" "-saturation 1.5" "-gamma 2.2" "-crop 100 100 $w2 $h2" "-quantize 3"
  "-randomDither 2" "-FloydSteinbergDither 1" "-blur 3" "-sharpen" "-edgeDetect 100" "-size $w2 $h2"
  "-sampling 1 -size $w2 $h2" "-thumbnail 2000 2000" "-scale 0.5" "-cover 2000 1500"
  "-pad $((width + 1000)) $((height + 1000)) 255 255 255 255" "-halve 1" "-rotate 90" "-rotate 30" "-flip" "-flop"
  "-shift 3 3" "-fun" "-negate" "-grayscale" "-sampling 1" "-blur 3 -edgeDetect 100"
)

peak() {  # MiB of the largest process of the command, "failed" where it fails
  local kb
  if ! /usr/bin/time -o "$dir/memtable.time" -f %M bash -c "$1" >/dev/null 2>"$dir/memtable.err"; then
    echo "failed: $(head -c 120 "$dir/memtable.err")"
    return
  fi
  kb=$(tail -n 1 "$dir/memtable.time")
  awk -v k="$kb" 'BEGIN { if (k ~ /^[0-9]+$/) printf "%.0f", k / 1024; else print "-" }'
}

echo "$(nproc) cores, $(date -u +%Y-%m-%d), $width x $height, peak resident MiB (load: $(uptime | sed 's/.*load average: //'))"
for f in $formats; do
  name=$f
  [ "$f" = ppm ] && name=pnm
  [ "$f" = tif ] && name=tiff
  # The picture: a gradient with some noise, written by the tool itself row by row.
  python3 - "$dir/memtable.src.ppm" "$width" "$height" <<'EOF'
import sys, random
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(1)
base = bytes(((x * 7) ^ (x >> 3)) & 255 for x in range(3 * w + 4096))
with open(path, "wb") as out:
    out.write(b"P6\n%d %d\n255\n" % (w, h))
    for y in range(h):
        s = (y * 13) % 4096
        out.write(base[s:s + 3 * w])
EOF
  if [ "$f" != ppm ]; then "$tool" -i "$dir/memtable.src.ppm" -o "$dir/memtable.src.$f"; rm -f "$dir/memtable.src.ppm"; fi
  src="$dir/memtable.src.$f"
  echo
  echo "| $f: option | file to file | through pipes |"
  echo "|---|---:|---:|"
  for o in "${options[@]}"; do
    files=$(peak "'$tool' -i '$src' $o -o '$out/memtable-out.$f'")
    rm -f "$out/memtable-out.$f"
    pipes=$(peak "cat '$src' | '$tool' $o -format $name | cat > /dev/null")
    echo "| \`$o\` | $files | $pipes |"
  done
  rm -f "$src"
done
