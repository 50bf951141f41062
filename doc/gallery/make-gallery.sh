#!/usr/bin/env bash
# Remakes the README's gallery: runs the built tool over the bundled sample
# through each option, writes every result as a PNG into doc/gallery/, and
# rewrites the two gallery sections of README.md (between their markers).
#
#   doc/gallery/make-gallery.sh [path/to/image]     (default: build/image)
#
# Needs the built tool and Python 3 with its standard library only: the BMP to
# PNG converter and the mask maker are doc/gallery/bmptool.py. An option the
# tool does not know yet ("image: invalid option") is skipped and reported.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
gallery=$root/doc/gallery
tool=${1:-$root/build/image}
command -v python3 >/dev/null || { echo "make-gallery: needs python3" >&2; exit 1; }
[ -x "$tool" ] || { echo "make-gallery: no tool at $tool; build it first (see README)" >&2; exit 1; }
tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

bmptool() { python3 "$gallery/bmptool.py" "$@"; }

shots=()          # names of the pictures made, in gallery order
declare -A caption
skipped=()
failed=()

# run NAME OPTION...: the tool on coffee.bmp (or on $input), result in
# NAME.bmp; false when it fails (an unknown option is recorded as skipped, anything else as failed).
run() {
  local name=$1
  shift
  if "$tool" "$@" < "${input:-coffee.bmp}" > "$name.bmp" 2> "$name.err" && [ -s "$name.bmp" ]; then
    return 0
  fi
  rm -f "$name.bmp"
  if grep -q '^image: invalid option' "$name.err"; then
    skipped+=("$name ($(sed -n 's/^image: invalid option: //p' "$name.err" | head -n 1) not there yet)")
  else
    failed+=("$name: image $*")
    sed "s/^/  $name: /" "$name.err" >&2
  fi
  return 1
}

# shot NAME OPTION...: run, then keep the result as doc/gallery/NAME.png.
shot() {
  local name=$1
  shift
  run "$name" "$@" || return 0
  bmptool png "$name.bmp" "$gallery/$name.png"
  shots+=("$name")
  caption[$name]="$*"
}

rm -f "$gallery"/*.png

# The working picture: the sample at 300 x 200, so that the gallery stays small.
if "$tool" -sampling 1 -size 300 200 < "$root/samples/coffee.bmp" > coffee.bmp 2>/dev/null; then
  made_by="with \`image -sampling 1 -size 300 200\`"
else
  bmptool half "$root/samples/coffee.bmp" coffee.bmp
  made_by="with a 2 x 2 box average, as this build has no \`-size\` yet"
fi
bmptool png coffee.bmp "$gallery/original.png"
shots+=(original)
caption[original]="(the sample, no options)"

shot brightness -brightness 1.4
shot contrast -contrast 1.8
shot saturation -saturation 2
shot gamma -gamma 2.2
shot quantize -quantize 2
shot random-dither -randomDither 1
shot floyd-steinberg -FloydSteinbergDither 1
shot fun -fun
shot blur -blur 7
shot sharpen -sharpen
shot edges -edgeDetect 60
shot crop -crop 70 0 160 120
# The three methods on the same enlargement of a small corner (the spoon).
shot size-point -crop 158 113 50 34 -sampling 0 -size 300 204
shot size-hat -crop 158 113 50 34 -sampling 1 -size 300 204
shot size-cubic -crop 158 113 50 34 -sampling 2 -size 300 204
shot shift -sampling 1 -shift 40.5 -25.5
shot rotate -sampling 1 -rotate 15 -cover 300 200
shot cover -cover 300 120
shot pad -crop 70 0 160 120 -pad 300 200 255 255 255 255
shot grayscale -grayscale
shot negate -negate
shot flop -flop

# Composite: a gray copy laid over the picture, with a soft transparent disc
# in its mask, so the colour shows through in the middle only.
if run gray -saturation 0; then
  mv gray.bmp gray-top.bmp
  bmptool black 300 200 opaque.bmp
  bmptool disc 300 200 spot.bmp
  shot composite -composite opaque.bmp gray-top.bmp spot.bmp
fi

# Morph: from the full-size sample into a closer view of the cup, five frames
# reduced like the working picture and shown as one strip. The closer view is
# cut from an enlargement a few pixels larger, so that its last row and column
# keep no black faded in by -size: the morph extends a picture's border, and a
# darkened border would be drawn out into bands. The lines
# (samples/coffee-closer-lines.txt) match the rim, the cup's upright axis and
# the sides of the closer view to their places in it.
morph_times=(0 0.25 0.5 0.75 1)
morph_frames=()
closer_by=(-crop 120 0 363 243 -sampling 1 -size 605 405 -crop 0 0 600 400)
if input=$root/samples/coffee.bmp run closer "${closer_by[@]}"; then
  cp "$root/samples/coffee-closer-lines.txt" lines.txt
  for t in "${morph_times[@]}"; do
    input=$root/samples/coffee.bmp run "morph-$t" -sampling 1 -morph closer.bmp lines.txt "$t" \
      -sampling 1 -size 300 200 || break
    morph_frames+=("morph-$t.bmp")
  done
  if [ ${#morph_frames[@]} -eq ${#morph_times[@]} ]; then
    bmptool montage "$gallery/morph.png" "${morph_frames[@]}"
  else
    morph_frames=()
  fi
fi

# GIF: the picture written as a GIF (a median-cut palette of 256 colours,
# diffused onto it) and read back.
if "$tool" -format gif < coffee.bmp > coffee.gif 2> gif.err && "$tool" -format bmp < coffee.gif > gif.bmp 2>> gif.err; then
  bmptool png gif.bmp "$gallery/gif.png"
  shots+=(gif)
  caption[gif]="-format gif"
else
  failed+=("gif: image -format gif")
fi

# Options chain left to right, each on the result of the ones before.
shot chain-blur -brightness 1.2 -blur 3
shot chain-edges -blur 5 -edgeDetect 45

# The picture at the top of the README: the sample and three of its results.
hero=()
for name in original fun floyd-steinberg edges; do
  if [ "$name" = original ]; then hero+=(coffee.bmp); elif [ -f "$name.bmp" ]; then hero+=("$name.bmp"); fi
done
bmptool montage "$gallery/hero.png" "${hero[@]}"

# The README's two sections, written anew between their markers.
{
  hero_caption="The bundled sample"
  for name in fun floyd-steinberg edges; do
    [ -f "$name.bmp" ] && hero_caption+=", \`${caption[$name]}\`"
  done
  echo "![What image does: the bundled sample and some of its options](doc/gallery/hero.png)"
  echo
  echo "<sub>$hero_caption. Made by \`doc/gallery/make-gallery.sh\`.</sub>"
} > hero.md
{
  echo "The bundled sample (\`samples/coffee.bmp\`, reduced to 300 x 200 $made_by) through each option:"
  echo
  for ((i = 0; i < ${#shots[@]}; i += 3)); do
    images="|" captions="|"
    for ((j = i; j < i + 3; j++)); do
      if ((j < ${#shots[@]})); then
        name=${shots[j]}
        images+=" ![${caption[$name]}](doc/gallery/$name.png) |"
        if [ "$name" = original ]; then captions+=" ${caption[$name]} |"; else captions+=" \`${caption[$name]}\` |"; fi
      else
        images+=" |" captions+=" |"
      fi
    done
    echo "$images"
    ((i == 0)) && echo "|---|---|---|"
    echo "$captions"
  done
  echo
  echo "Composite inputs: \`opaque.bmp\` is all black (opaque), \`gray-top.bmp\` is \`-saturation 0\` of the"
  echo "sample, and \`spot.bmp\` is white (transparent) in a soft disc in the middle, black around it."
  if [ ${#morph_frames[@]} -gt 0 ]; then
    echo
    echo "![-sampling 1 -morph closer.bmp lines.txt t -sampling 1 -size 300 200, for t = ${morph_times[*]}](doc/gallery/morph.png)"
    echo
    echo "\`-sampling 1 -morph closer.bmp lines.txt t -sampling 1 -size 300 200\` on the full-size sample, for"
    printf -v times_text '%s, ' "${morph_times[@]}"
    echo "t = ${times_text%, }, left to right. \`closer.bmp\` is \`${closer_by[*]}\` of the"
    echo "sample (cut from a slightly larger enlargement, so that no black faded in by \`-size\` lines its"
    echo "border); \`lines.txt\` is \`samples/coffee-closer-lines.txt\`, which matches the cup's rim, its"
    echo "upright axis and the sides of the closer view to their places in it:"
    echo
    echo '```'
    cat lines.txt
    echo '```'
  fi
} > gallery.md

python3 - "$root/README.md" hero.md gallery.md <<'PYTHON'
import re
import sys

readme, hero, gallery = sys.argv[1:]
text = open(readme).read()
for name, path in (("hero", hero), ("gallery", gallery)):
    body = open(path).read()
    start, end = f"<!-- {name}: made by doc/gallery/make-gallery.sh -->", f"<!-- end of {name} -->"
    pattern = re.compile(re.escape(start) + ".*?" + re.escape(end), re.S)
    if not pattern.search(text):
        sys.exit(f"make-gallery: README.md has no {name} markers")
    text = pattern.sub(lambda _: f"{start}\n{body}{end}", text)
open(readme, "w").write(text)
PYTHON

total=$(du -cb "$gallery"/*.png | tail -n 1 | cut -f 1)
echo "made ${#shots[@]} pictures and hero.png in doc/gallery ($((total / 1024)) KiB); README.md updated"
for s in "${skipped[@]}"; do echo "skipped: $s"; done
for f in "${failed[@]}"; do echo "FAILED: $f" >&2; done
[ ${#failed[@]} -eq 0 ]
