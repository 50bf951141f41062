#!/usr/bin/env bash
# Stages an install of the README's build and builds the example project (a
# C program over the C API, a C++ one over the C++ API) against it, once
# through the CMake package and once through pkg-config, then runs them;
# checks that only the public headers are installed and that the installed
# manual page and completion are found.
set -euo pipefail
cd "$(dirname "$0")/../.."

[ -f build/CMakeCache.txt ] || cmake -S . -B build
cmake --build build -j"$(nproc)"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
prefix=$stage/prefix
cmake --install build --prefix "$prefix" >/dev/null

for f in bin/image share/man/man1/image.1 share/bash-completion/completions/image; do
  [ -f "$prefix/$f" ] || { echo "install: $f missing" >&2; exit 1; }
done
module=$(find "$prefix" -name '*imagemodule*' -type f | head -n 1)

# Only the public headers: include/image/{image.h,image.hpp,version.h,...}, nothing in folders,
# and the plug-in's include/image-module/trace.h.
stray=$(cd "$prefix/include" && find . -type f | grep -Ev '^\./image/[a-z_]+\.(h|hpp)$|^\./image-module/trace\.h$' || true)
[ -z "$stray" ] || { echo "install: headers beyond the public tree: $stray" >&2; exit 1; }
for f in image.h image.hpp version.h; do
  [ -f "$prefix/include/image/$f" ] || { echo "install: include/image/$f missing" >&2; exit 1; }
done

# The C example and the installed tool give the same bytes for the same chain.
chain=(-sampling 2 -size 300 211 -blur 3 -edgeDetect 60)
"$prefix/bin/image" "${chain[@]}" < samples/coffee.bmp > "$stage/tool-chain.bmp"

# The CMake package.
cmake -S examples -B "$stage/example" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$stage/example" -j"$(nproc)" >/dev/null
if [ -n "$module" ]; then
  "$stage/example/image_example" samples/coffee.bmp "$stage/gray.bmp" "$stage/edges.bmp" 100
  # Trace and the installed tool agree on the edge map.
  "$prefix/bin/image" -edgeDetect 100 < samples/coffee.bmp > "$stage/tool-edges.bmp"
  cmp "$stage/edges.bmp" "$stage/tool-edges.bmp"
else
  echo "(no module installed: Trace not checked)"
  "$stage/example/image_example" samples/coffee.bmp "$stage/gray.bmp"
fi
"$stage/example/image_apply" samples/coffee.bmp "$stage/c-chain.bmp" "${chain[@]}"
cmp "$stage/tool-chain.bmp" "$stage/c-chain.bmp"
# The installed tool reads what the example wrote and gives it back unchanged.
"$prefix/bin/image" < "$stage/gray.bmp" > "$stage/gray-again.bmp"
cmp "$stage/gray.bmp" "$stage/gray-again.bmp"

# pkg-config.
pc=$(dirname "$(find "$prefix" -name image.pc | head -n 1)")
flags="$(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs image) -Wl,-rpath,$(PKG_CONFIG_PATH=$pc pkg-config --variable=libdir image)"
if [ -n "$module" ]; then
  # shellcheck disable=SC2086
  c++ -std=c++20 examples/main.cpp -o "$stage/example-pc" -DIMAGE_MODULE_PATH="\"$module\"" $flags -ldl
  "$stage/example-pc" samples/coffee.bmp "$stage/gray-pc.bmp" "$stage/edges-pc.bmp" 100
  cmp "$stage/edges.bmp" "$stage/edges-pc.bmp"
else
  # shellcheck disable=SC2086
  c++ -std=c++20 examples/main.cpp -o "$stage/example-pc" $flags
  "$stage/example-pc" samples/coffee.bmp "$stage/gray-pc.bmp"
fi
cmp "$stage/gray.bmp" "$stage/gray-pc.bmp"
# shellcheck disable=SC2086
cc -std=c99 -pedantic -Wall -Wextra -Werror examples/apply.c -o "$stage/apply-pc" $flags
"$stage/apply-pc" samples/coffee.bmp "$stage/c-chain-pc.bmp" "${chain[@]}"
cmp "$stage/tool-chain.bmp" "$stage/c-chain-pc.bmp"

# pkg-config --static: a C program linked against the static library alone
# (a copy of the install without the shared one) needs the C++ runtime too.
static=$stage/static-prefix
cp -a "$prefix" "$static"
rm -f "$static"/lib*/libimagecore.so* "$static"/lib/*/libimagecore.so*
spc=$(dirname "$(find "$static" -name image.pc | head -n 1)")
# shellcheck disable=SC2046
cc -std=c99 examples/apply.c -o "$stage/apply-static" $(PKG_CONFIG_PATH=$spc pkg-config --static --cflags --libs image)
"$stage/apply-static" samples/coffee.bmp "$stage/c-chain-static.bmp" "${chain[@]}"
cmp "$stage/tool-chain.bmp" "$stage/c-chain-static.bmp"

# The installed manual page and completion are found where man and bash look.
MANPATH=$prefix/share/man man -w image >/dev/null
bash -c "source '$prefix/share/bash-completion/completions/image' && complete -p image" >/dev/null
echo "install and example: ok"
