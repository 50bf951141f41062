#!/usr/bin/env bash
# Times -blur against `vips gaussblur` at about the same spread, both reading
# and writing P6 PPM (a format each handles natively), on one 24-megapixel
# picture kept in memory (/dev/shm where there is one), on the CPUs given.
# Pairs: -blur 3 / sigma 0.5, -blur 7 / sigma 1.5, -blur 21 / sigma 5, -blur 81 /
# sigma 20. The two alternate within each round; the table shows median wall
# times and the median of each round's ratio, pair by pair.
#
# vips filters separably; the tool's kernel is the truncated product of two
# Gaussians applied in place, which no separable filter reproduces, so the
# comparison is of like work for like spread, not of identical bytes.
#
# Usage: bench/blur_compare.sh [--rounds N] [--tool PATH] [--cpus LIST]...
#   --cpus 0,1 runs both under taskset -c 0,1; give it more than once for
#   several tables (default: every CPU this shell may use).
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=5
tool=build/image
cpu_sets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    --cpus) cpu_sets+=("$2"); shift 2 ;;
    *) echo "usage: bench/blur_compare.sh [--rounds N] [--tool PATH] [--cpus LIST]..." >&2; exit 2 ;;
  esac
done
[ -x "$tool" ] || { echo "bench/blur_compare.sh: build the tool first ($tool not found)" >&2; exit 1; }
command -v vips >/dev/null || { echo "bench/blur_compare.sh: vips not found (apt-get install -y libvips-tools)" >&2; exit 1; }
[ ${#cpu_sets[@]} -gt 0 ] || cpu_sets=("")

base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/blur_compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
big=$work/big.ppm
# The bundled sample enlarged to 6000 x 4000 under the hat filter.
"$tool" -sampling 1 -size 6000 4000 -o "$big" < samples/coffee.bmp
out=$work/out.ppm

. bench/timing.sh
# timeit for a command given as words rather than one string.
timeargs() {
  local start end
  start=$(now)
  if "$@" > /dev/null 2>&1; then end=$(now); echo $(( (end - start) / 1000000 )); else echo fail; fi
}

pairs=("3|0.5" "7|1.5" "21|5" "81|20")
for cpus in "${cpu_sets[@]}"; do
  pin=()
  [ -n "$cpus" ] && pin=(taskset -c "$cpus")
  declare -A times=()
  for ((round = 1; round <= rounds; round++)); do
    times[copy/image]+=" $(timeargs "${pin[@]}" "$tool" -i "$big" -o "$out")"
    times[copy/vips]+=" $(timeargs "${pin[@]}" vips copy "$big" "$out")"
    for pair in "${pairs[@]}"; do
      IFS='|' read -r mask sigma <<< "$pair"
      times[$mask/image]+=" $(timeargs "${pin[@]}" "$tool" -i "$big" -blur "$mask" -o "$out")"
      times[$mask/vips]+=" $(timeargs "${pin[@]}" vips gaussblur "$big" "$out" "$sigma")"
    done
  done
  echo "CPUs: ${cpus:-all $(nproc)}, load $(cut -d" " -f1-3 /proc/loadavg), $(date -u +%Y-%m-%d), 6000 x 4000 P6 PPM, median of $rounds rounds, ms"
  echo
  echo "| operation | image | vips | vips / image |"
  echo "|---|---:|---:|---:|"
  t=$(echo "${times[copy/image]}" | median); v=$(echo "${times[copy/vips]}" | median)
  echo "| copy (read and write) | $t | $v | $(paired_ratio "${times[copy/vips]}" "${times[copy/image]}") |"
  for pair in "${pairs[@]}"; do
    IFS='|' read -r mask sigma <<< "$pair"
    t=$(echo "${times[$mask/image]}" | median); v=$(echo "${times[$mask/vips]}" | median)
    echo "| -blur $mask / gaussblur $sigma | $t | $v | $(paired_ratio "${times[$mask/vips]}" "${times[$mask/image]}") |"
  done
  echo
  unset times
done
