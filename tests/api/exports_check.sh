#!/usr/bin/env bash
# The shared library exports the C API (img_*) and the public C++ API
# (namespace img, with its type information) and nothing else; and the
# names the C header declares are all there.
#   exports_check.sh <nm> <libimagecore.so> <image.h>
set -euo pipefail
nm=$1 library=$2 header=$3

names=$("$nm" -D --defined-only "$library" | awk '$2 != "A" {print $3}' | sed 's/@.*//')
status=0
stray=$(grep -Ev '^(img_|_ZN3img|_ZNK3img|_ZT[ISV]N3img)' <<< "$names" || true)
if [ -n "$stray" ]; then
  echo "exported beyond the public API:"
  "$nm" -DC --defined-only "$library" | grep -F -f <(echo "$stray") | head -20
  status=1
fi
# Internal namespaces stay inside (img::api, img::capi, img::codec, ...: only img:: itself is public).
internal=$(grep -E '^_ZN(K)?3img(3api|4capi|5codec|4test)' <<< "$names" || true)
if [ -n "$internal" ]; then
  echo "internal names exported:"; echo "$internal" | head -20
  status=1
fi
for f in $(sed -n 's/^IMG_API [^(]*[ *]\(img_[a-z_0-9]*\)(.*/\1/p' "$header"); do
  grep -qx "$f" <<< "$names" || { echo "missing from the library: $f"; status=1; }
done
[ "$status" = 0 ] && echo "$(wc -l <<< "$names") exported names, all public"
exit "$status"
