#!/usr/bin/env bash
# Every command of doc/howto.md, as written, in a fresh folder holding the bundled sample as photo.bmp
# (and as phone.jpg and camera.jpg), the golden inputs top.bmp, mask.bmp and lines.txt, and a folder
# pictures/ of JPEG photos made from them, with the built tool first on the PATH. A command fails the
# step when it ends with a status other than 0 or writes anything on standard error.
set -euo pipefail
cd "$(dirname "$0")/../.."

[ -x build/image ] || { cmake -S . -B build && cmake --build build -j"$(nproc)"; }
bin=$(cd build && pwd)
root=$(pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/image-howto-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp samples/coffee.bmp "$work/photo.bmp"
cp tests/golden/top.bmp tests/golden/mask.bmp tests/golden/lines.txt "$work/"
mkdir "$work/pictures"
build/image -i samples/coffee.bmp -o "$work/pictures/coffee.jpg" -thumbnail 300 0 -o "$work/pictures/coffee small.jpg"
build/image -i tests/golden/top.bmp -o "$work/pictures/top.jpg"
build/image -i samples/coffee.bmp -o "$work/phone.jpg" -thumbnail 300 0 -o "$work/camera.jpg"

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
# Every picture written is one of the format its name says.
while IFS= read -r -d '' picture; do
  case $picture in
    *.bmp) magic=424d ;;
    *.png) magic=89504e47 ;;
    *.jpg) magic=ffd8ff ;;
    *.svg) magic=3c3f786d6c ;;
    *) continue ;;
  esac
  got=$(head -c $(( ${#magic} / 2 )) "$picture" | od -An -tx1 | tr -d ' \n')
  [ "$got" = "$magic" ] || { echo "howto: ${picture#"$work"/} is not the picture its name says" >&2; status=1; }
done < <(find "$work" -type f -print0)
[ "$(find "$work/thumbs" -name '*.jpg' | wc -l)" -eq 3 ] || { echo "howto: the folder's thumbnails are missing" >&2; status=1; }

# The README: its "How do I" blocks are doc/howto.md's (run above), the set-up's test command is the
# one .ci/run runs, the set-up's other command runs here, and the Install section's commands are
# the ones .ci/steps/40-install-example.sh and 42-deb.sh carry out into a staged prefix. No other
# command may stand in the README.
mkdir "$work/readme"
awk -v dir="$work/readme" '
  /^## / { section = substr($0, 4); next }
  /^```sh$/ { n++; file = sprintf("%s/%03d.sh", dir, n); print section > (file ".section"); inside = 1; next }
  /^```$/ { inside = 0; next }
  inside { print > file }
' README.md
howto_blocks=0
setup=()
for block in "$work/readme"/*.sh; do
  section=$(cat "$block.section")
  case $section in
    "How do I…")
      found=0
      for b in "$work/blocks"/*.sh; do cmp -s "$b" "$block" && found=1; done
      if [ "$found" = 1 ]; then
        howto_blocks=$((howto_blocks + 1))
      else
        echo "howto: README.md has a command that doc/howto.md does not: $(cat "$block")" >&2
        status=1
      fi ;;
    "Set-up on a fresh machine") setup+=("$block") ;;
    Install) ;;
    *) echo "howto: README.md's section \"$section\" has a command no check runs: $(cat "$block")" >&2; status=1 ;;
  esac
done
[ "$howto_blocks" -ge 10 ] || { echo "howto: only $howto_blocks \"How do I\" commands in README.md" >&2; status=1; }
if [ "${#setup[@]}" -ne 2 ]; then
  echo "howto: README.md's set-up has ${#setup[@]} commands, not the two" >&2
  status=1
else
  grep -Fxq -- "$(cat "${setup[1]}")" .ci/run || { echo "howto: .ci/run does not run README.md's test command" >&2; status=1; }
  # The first builds (already built here) and writes edges.bmp in the checkout.
  had_edges=$([ -e edges.bmp ] && echo 1 || echo 0)
  if ! bash -euo pipefail "${setup[0]}" > /dev/null; then
    echo "howto: README.md's set-up command failed: $(cat "${setup[0]}")" >&2
    status=1
  elif [ "$(head -c 2 edges.bmp)" != BM ]; then
    echo "howto: README.md's set-up command wrote no edge map" >&2
    status=1
  fi
  [ "$had_edges" = 1 ] || rm -f edges.bmp
fi

echo "howto: $count commands from doc/howto.md ran, and README.md's $howto_blocks are among them (in $root)"
exit $status
