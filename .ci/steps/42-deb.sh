#!/usr/bin/env bash
# The Debian package: `cpack -G DEB` from the README's build, installed with
# apt-get, then the installed tool and the C example built against the
# installed files (pkg-config) are run, and the package is removed again.
set -euo pipefail
cd "$(dirname "$0")/../.."

[ -f build/CMakeCache.txt ] || cmake -S . -B build
cmake --build build -j"$(nproc)"

work=$(mktemp -d)
cleanup() {
  dpkg-query -W image >/dev/null 2>&1 && apt-get remove -y image >/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

(cd build && cpack -G DEB -B "$work" >/dev/null)
deb=$(find "$work" -maxdepth 1 -name 'image_*.deb' | head -n 1)
[ -n "$deb" ] || { echo "deb: no image_*.deb made" >&2; exit 1; }
echo "made $(basename "$deb")"
dpkg-deb -f "$deb" Depends
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/image ./usr/include/image/image.h ./usr/include/image/image.hpp ./usr/include/image/version.h \
  ./usr/share/man/man1/image.1 ./usr/share/bash-completion/completions/image ./usr/share/doc/image/copyright; do
  grep -q " $f\$" <<< "$contents" || { echo "deb: $f missing" >&2; exit 1; }
done
grep -Eq ' \./usr/lib/.*libimagecore\.so\.0 ' <<< "$contents" || { echo "deb: libimagecore.so.0 missing" >&2; exit 1; }
grep -Eq ' \./usr/lib/.*image/libimagemodule\.so$' <<< "$contents" || { echo "deb: the plug-in is missing" >&2; exit 1; }

export DEBIAN_FRONTEND=noninteractive
apt-get install -y "$deb" >/dev/null

# The installed tool gives the bytes of the build's own.
chain=(-sampling 1 -size 301 199 -sharpen)
/usr/bin/image "${chain[@]}" < samples/coffee.bmp > "$work/installed.bmp"
build/image "${chain[@]}" < samples/coffee.bmp > "$work/built.bmp"
cmp "$work/installed.bmp" "$work/built.bmp"
# The C example against the installed header, library and .pc file, nothing else.
# shellcheck disable=SC2046
cc -std=c99 -pedantic -Wall -Wextra -Werror examples/apply.c -o "$work/apply" $(pkg-config --cflags --libs image)
"$work/apply" samples/coffee.bmp "$work/c.bmp" "${chain[@]}"
cmp "$work/installed.bmp" "$work/c.bmp"
man -w image >/dev/null

apt-get remove -y image >/dev/null
[ ! -e /usr/bin/image ] || { echo "deb: /usr/bin/image left after removal" >&2; exit 1; }
echo "deb: ok"
