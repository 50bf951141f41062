#!/usr/bin/env bash
# Every command of doc/howto.md, as written, in a fresh folder holding the bundled sample as photo.bmp
# and the golden inputs top.bmp, mask.bmp and lines.txt, with the built tool first on the PATH. A
# command fails the step when it ends with a status other than 0 or writes anything on standard error.
set -euo pipefail
cd "$(dirname "$0")/../.."

[ -x build/image ] || { cmake -S . -B build && cmake --build build -j"$(nproc)"; }
bin=$(cd build && pwd)
root=$(pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/image-howto-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp samples/coffee.bmp "$work/photo.bmp"
cp tests/golden/top.bmp tests/golden/mask.bmp tests/golden/lines.txt "$work/"

# The ```sh blocks, one file each.
mkdir "$work/blocks"
awk -v dir="$work/blocks" '
  /^```sh$/ { n++; file = sprintf("%s/%03d.sh", dir, n); inside = 1; next }
  /^```$/ { inside = 0; next }
  inside { print > file }
' doc/howto.md
count=$(find "$work/blocks" -name '*.sh' | wc -l)
[ "$count" -ge 8 ] || { echo "howto: only $count commands found in doc/howto.md" >&2; exit 1; }

status=0
for block in "$work/blocks"/*.sh; do
  if ! err=$(cd "$work" && PATH="$bin:$PATH" bash -euo pipefail "$block" 2>&1 >/dev/null); then
    echo "howto: failed: $(cat "$block")" >&2
    echo "$err" >&2
    status=1
  elif [ -n "$err" ]; then
    echo "howto: said on standard error: $(cat "$block")" >&2
    echo "$err" >&2
    status=1
  fi
done
# Every command that writes a picture wrote a whole BMP.
for picture in "$work"/*.bmp; do
  [ "$(head -c 2 "$picture")" = BM ] || { echo "howto: $(basename "$picture") is not a BMP picture" >&2; status=1; }
done
echo "howto: $count commands from doc/howto.md ran (in $root)"
exit $status
