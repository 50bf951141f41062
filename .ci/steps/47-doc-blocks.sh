#!/usr/bin/env bash
# Every code block of the three API documents runs: doc/c-api.md's C blocks
# are compiled (C99, -pedantic -Werror) and linked against the installed
# library, doc/cpp-api.md's (C++20) the same, and doc/python.md's run with
# the built package, each block a program of its own, in a folder holding
# photo.bmp, phone.jpg and photos/ (one of them damaged); the shell blocks
# in one of their own, with photos/ undamaged, build/ and python/ (to
# install from) and a home of its own. A block fenced "c fragment"
# or "cpp fragment" is the body of main() (the documents' own comment gives
# the wrapper); one fenced with "no-run" needs what CI has not (a cluster)
# and is only shown; any other block that does not compile, or ends with a
# status other than 0, fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."

# What doc/python.md's examples use: NumPy, Pillow, Dask.
packages="python3-numpy python3-pil python3-dask python3-distributed"
# shellcheck disable=SC2086
apt-get install -y $packages >/dev/null 2>&1 || { apt-get update >/dev/null && apt-get install -y $packages >/dev/null; }

[ -f build/CMakeCache.txt ] || cmake -S . -B build
cmake --build build -j"$(nproc)"
python=/usr/bin/python3

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install build --prefix "$stage/prefix" >/dev/null
pc=$(dirname "$(find "$stage/prefix" -name image.pc | head -n 1)")
flags="$(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs image) -Wl,-rpath,$(PKG_CONFIG_PATH=$pc pkg-config --variable=libdir image)"

work=$stage/work
mkdir -p "$work/photos" "$stage/blocks"
cp samples/coffee.bmp "$work/photo.bmp"
build/image -i samples/coffee.bmp -o "$work/phone.jpg" 2>/dev/null || cp samples/coffee.bmp "$work/phone.jpg"
for i in 1 2 3; do build/image -crop $((i * 50)) 0 300 200 < samples/coffee.bmp > "$work/photos/p$i.bmp"; done
build/image -i "$work/photos/p1.bmp" -o "$work/photos/p1.jpg" 2>/dev/null || true
shell=$stage/shell
mkdir -p "$shell/photos" "$stage/home" "$stage/bin"
cp "$work"/photos/p* "$shell/photos/"
ln -s "$PWD/build" "$shell/build"
ln -s "$PWD/python" "$shell/python"
ln -s "$python" "$stage/bin/python3"
head -c 1000 samples/coffee.bmp > "$work/photos/damaged.bmp"

"$python" - "$stage/blocks" doc/c-api.md doc/cpp-api.md doc/python.md <<'PY'
import pathlib, re, sys
out = pathlib.Path(sys.argv[1])
wrappers = {
    "c": ("#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n\n#include <image/image.h>\n\n"
          "int main(void) {\n", "    return 0;\n}\n"),
    "cpp": ("#include <cstdio>\n#include <iostream>\n\n#include <image/image.hpp>\n\nint main() {\n", "    return 0;\n}\n"),
}
extensions = {"c": "c", "cpp": "cpp", "python": "py", "sh": "sh"}
for doc in sys.argv[2:]:
    text = pathlib.Path(doc).read_text()
    blocks = re.findall(r"^```([a-z]*)( fragment| no-run)?\n(.*?)^```$", text, re.S | re.M)
    assert blocks, f"no code blocks in {doc}"
    for i, (language, form, body) in enumerate(blocks, 1):
        assert language in extensions, f"{doc}: block {i} is fenced as {language!r}, which no step runs"
        if form == " no-run":
            continue
        if form == " fragment":
            head, tail = wrappers[language]
            body = head + "".join("    " + line if line.strip() else line for line in body.splitlines(True)) + tail
        name = f"{pathlib.Path(doc).stem}-{i:02d}.{extensions[language]}"
        (out / name).write_text(body)
    print(f"{doc}: {len(blocks)} blocks")
PY

for block in "$stage"/blocks/*; do
  name=$(basename "$block")
  echo "-- $name"
  case $name in
    *.c)
      # shellcheck disable=SC2086
      cc -std=c99 -pedantic -Wall -Wextra -Werror "$block" -o "$stage/${name%.c}" $flags
      (cd "$work" && "$stage/${name%.c}") ;;
    *.cpp)
      # shellcheck disable=SC2086
      c++ -std=c++20 -Wall -Wextra -Werror "$block" -o "$stage/${name%.cpp}" $flags
      (cd "$work" && "$stage/${name%.cpp}") ;;
    *.py)
      (cd "$work" && PYTHONPATH="$OLDPWD/python" IMAGECORE_LIBRARY="$OLDPWD/build/libimagecore.so.0" "$python" "$block") ;;
    *.sh)
      (cd "$shell" && HOME="$stage/home" PATH="$stage/bin:$PATH" PYTHONPATH="$OLDPWD/python" \
        IMAGECORE_LIBRARY="$OLDPWD/build/libimagecore.so.0" bash -euo pipefail "$block") ;;
  esac
done
echo "doc blocks: ok"
