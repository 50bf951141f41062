#!/usr/bin/env bash
# The Python package: with Debian's NumPy, Pillow and Dask installed, its
# tests run again (now nothing skips); it installs both ways without the
# network, by pip from the built tree and by cmake --install, each found and
# loading its library. (doc/python.md's examples run in 47-doc-blocks.sh.)
set -euo pipefail
cd "$(dirname "$0")/../.."

packages="python3-numpy python3-pil python3-dask python3-distributed python3-pip python3-setuptools"
# shellcheck disable=SC2086
apt-get install -y $packages >/dev/null 2>&1 || { apt-get update >/dev/null && apt-get install -y $packages >/dev/null; }

[ -f build/CMakeCache.txt ] || cmake -S . -B build
cmake --build build -j"$(nproc)"
python=/usr/bin/python3

stage=$(mktemp -d)
cluster=()
# The cluster's processes by their ids, then the folder.
cleanup() {
  for pid in "${cluster[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${cluster[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$stage"
}
trap cleanup EXIT

ctest --test-dir build -R '^python\.' --output-on-failure -V -j"$(nproc)" > "$stage/ctest.log" 2>&1 || { cat "$stage/ctest.log"; exit 1; }
if grep -E "skipped '[^']*is not installed" "$stage/ctest.log"; then
  echo "python: tests skipped although their packages are installed" >&2
  exit 1
fi
# The Dask pyramid on a real scheduler with two workers on 127.0.0.1, each
# started here and stopped at the end (or when anything fails), the test
# bounded in time.
port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
timeout 300 dask scheduler --host 127.0.0.1 --port "$port" --dashboard-address :0 > "$stage/scheduler.log" 2>&1 &
cluster+=($!)
for i in 1 2; do
  PYTHONPATH="$PWD/python" IMAGECORE_LIBRARY="$PWD/build/libimagecore.so.0" \
    timeout 300 dask worker "tcp://127.0.0.1:$port" --host 127.0.0.1 --nworkers 1 --nthreads 1 --no-dashboard \
    --local-directory "$stage/worker$i" > "$stage/worker$i.log" 2>&1 &
  cluster+=($!)
done
"$python" - "$port" <<'PY'
import sys, time
from distributed import Client
with Client(f"tcp://127.0.0.1:{sys.argv[1]}", timeout=60) as client:
    client.wait_for_workers(2, timeout=60)
PY
(cd python/tests && IMAGECORE_DASK_SCHEDULER="tcp://127.0.0.1:$port" timeout 240 "$python" -m unittest -v test_pyramid) ||
  { tail -n 30 "$stage"/*.log; exit 1; }
echo "python: the Dask pyramid on a scheduler and two workers gave one process's files"

check='import imagecore, sys; img = imagecore.read(sys.argv[1]).blur(3); print(imagecore.library_path); sys.stdout.flush(); sys.stdout.buffer.write(img.encode("bmp"))'
build/image -blur 3 < samples/coffee.bmp > "$stage/expected.bmp"

# pip, offline, from the built tree: the library goes into the package.
"$python" -m pip install --quiet --root-user-action=ignore --no-build-isolation --no-index --no-deps --target "$stage/pip" ./python
[ -f "$stage/pip/imagecore/libimagecore.so.0" ] || { echo "python: pip did not bundle the library" >&2; exit 1; }
(cd "$stage" && env -u IMAGECORE_LIBRARY PYTHONPATH="$stage/pip" "$python" -c "$check" "$OLDPWD/samples/coffee.bmp") > "$stage/pip.out"
head -n 1 "$stage/pip.out" | grep -q "^$stage/pip/imagecore/" || { echo "python: pip's package loaded $(head -n 1 "$stage/pip.out")" >&2; exit 1; }
tail -n +2 "$stage/pip.out" | cmp - "$stage/expected.bmp"

# doc/python.md's way on Debian's externally managed Python: a virtual
# environment that sees the system's packages, Debian's pip installing into it.
"$python" -m venv --system-site-packages --without-pip "$stage/venv"
"$stage/venv/bin/python" -m pip install --quiet --no-build-isolation --no-index --no-deps ./python
(cd "$stage" && env -u IMAGECORE_LIBRARY "$stage/venv/bin/python" -c "$check" "$OLDPWD/samples/coffee.bmp") > "$stage/venv.out"
head -n 1 "$stage/venv.out" | grep -q "^$stage/venv/" || { echo "python: the venv's package loaded $(head -n 1 "$stage/venv.out")" >&2; exit 1; }
tail -n +2 "$stage/venv.out" | cmp - "$stage/expected.bmp"

# cmake --install: the package in Debian's layout finds the library of its prefix.
cmake --install build --prefix "$stage/prefix" >/dev/null
site=$stage/prefix/lib/python3/dist-packages
(cd "$stage" && env -u IMAGECORE_LIBRARY PYTHONPATH="$site" "$python" -c "$check" "$OLDPWD/samples/coffee.bmp") > "$stage/cmake.out"
head -n 1 "$stage/cmake.out" | grep -q "^$stage/prefix/" || { echo "python: the installed package loaded $(head -n 1 "$stage/cmake.out")" >&2; exit 1; }
tail -n +2 "$stage/cmake.out" | cmp - "$stage/expected.bmp"
# Moved elsewhere, the prefix still works: the package notes a relative path.
mv "$stage/prefix" "$stage/moved"
(cd "$stage" && env -u IMAGECORE_LIBRARY PYTHONPATH="$stage/moved/lib/python3/dist-packages" "$python" -c "$check" "$OLDPWD/samples/coffee.bmp") | tail -n +2 | cmp - "$stage/expected.bmp"

echo "python: ok"
