#!/usr/bin/env bash
# The Debian package: `cpack -G DEB` from the README's build, installed with
# apt-get, then the installed tool, the C example built against the
# installed files (pkg-config) and the Python package under /usr/bin/python3
# are run, and the package is removed again.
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
for f in __init__.py _library.py _location.py batch.py dask.py py.typed; do
  grep -q " \./usr/lib/python3/dist-packages/imagecore/$f\$" <<< "$contents" || { echo "deb: imagecore/$f missing" >&2; exit 1; }
done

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
# The Python package where Debian's python3 looks, loading the installed library.
(cd "$work" && env -u IMAGECORE_LIBRARY -u PYTHONPATH /usr/bin/python3 -c '
import sys, imagecore
print(imagecore.library_path, file=sys.stderr)
assert str(imagecore.library_path.resolve()).startswith("/usr/lib/"), imagecore.library_path
assert imagecore.__file__.startswith("/usr/lib/python3/dist-packages/imagecore/"), imagecore.__file__
sys.stdout.buffer.write(imagecore.read(sys.argv[1]).apply(sys.argv[2:]).encode("bmp"))
' "$OLDPWD/samples/coffee.bmp" "${chain[@]}") > "$work/python.bmp"
cmp "$work/installed.bmp" "$work/python.bmp"

apt-get remove -y image >/dev/null
[ ! -e /usr/bin/image ] || { echo "deb: /usr/bin/image left after removal" >&2; exit 1; }
[ ! -e /usr/lib/python3/dist-packages/imagecore/__init__.py ] || { echo "deb: the Python package left after removal" >&2; exit 1; }
echo "deb: ok"
