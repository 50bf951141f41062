#!/usr/bin/env bash
# The other platforms: 32-bit ARM and AArch64 (cross builds, the whole suite under qemu-user)
# and Windows (MinGW-w64 cross build, the whole suite under Wine), then the golden check on
# x86-64, ARM, AArch64 and Windows: every one must give the same bytes.
set -euo pipefail
cd "$(dirname "$0")/../.."

jobs=$(nproc)
part() {
  local name=$1
  shift
  local start
  start=$(date +%s)
  echo "== platforms: $name"
  "$@"
  echo "== platforms: $name took $(($(date +%s) - start)) s"
}

install_missing() {
  local wanted=(g++-arm-linux-gnueabihf g++-aarch64-linux-gnu g++-mingw-w64-x86-64 qemu-user wine64 googletest)
  local missing=()
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || { echo "all installed"; return; }
  echo "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # The package lists are refreshed only when the install cannot find what it needs.
  apt-get install -y --no-install-recommends "${missing[@]}" ||
    { apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"; }
}

build() {  # build FOLDER [cmake args...]
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" > "$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j"$jobs"
}

suite() {  # suite FOLDER [ctest args...]
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@"
}

# On AArch64 the compiler fuses a*b+c into one rounding unless told not to; the build's
# -ffp-contract=off must have reached every file.
no_fused_multiply_add() {
  local found=0 f
  for f in build-aarch64/image build-aarch64/libimagecore.so build-aarch64/module/*.so build-arm/image build-arm/libimagecore.so build-arm/module/*.so; do
    [ -f "$f" ] || continue
    local objdump=aarch64-linux-gnu-objdump
    [[ "$f" == build-arm/* ]] && objdump=arm-linux-gnueabihf-objdump
    if "$objdump" -d "$f" | grep -E '\sf(n)?m(add|sub)\s|\sfml[as]\s|\svf(n)?m[as]\.' > /dev/null; then
      echo "fused multiply-add in $f:"
      "$objdump" -d "$f" | grep -E '\sf(n)?m(add|sub)\s|\sfml[as]\s|\svf(n)?m[as]\.' | head -5
      found=1
    fi
  done
  [ "$found" = 0 ] && echo "no fused multiply-add in the ARM binaries"
  return "$found"
}

# The module DLL exports Trace, by that plain name, and nothing else.
dll_exports_only_trace() {
  local dll
  dll=$(find build-windows/module -maxdepth 1 -name '*.dll' 2> /dev/null | head -1 || true)
  if [ -z "$dll" ]; then
    echo "no module in this tree yet"
    return 0
  fi
  local names
  names=$(x86_64-w64-mingw32-objdump -p "$dll" |
    awk '/\[Ordinal\/Name Pointer\] Table/ {table = 1; next} table && /^[ \t]*\[/ {print $NF; next} table {table = 0}')
  echo "$dll exports: $names"
  [ "$names" = Trace ]
}

# The suites leave out Golden.SampleHashes; it runs here, where its report shows.
golden_everywhere() {
  local status=0 dir
  for dir in build build-arm build-aarch64 build-windows; do
    bash tests/golden/check.sh "$dir" || status=1
  done
  return "$status"
}

stop_wine() {
  WINEPREFIX=$PWD/build-windows/wineprefix /usr/lib/wine/wineserver -k 2> /dev/null || true
}
trap stop_wine EXIT

part "install cross toolchains, qemu-user and Wine" install_missing
if [ ! -f build/golden.env ]; then
  part "x86-64 build" build build
fi
part "32-bit ARM build" build build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
part "AArch64 build" build build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
part "Windows build" build build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake
part "fused multiply-add check" no_fused_multiply_add
part "Windows DLL exports" dll_exports_only_trace
part "32-bit ARM suite under qemu-arm" suite build-arm -E "^Golden\\."
part "AArch64 suite under qemu-aarch64" suite build-aarch64 -E "^Golden\\."
# Wine now and then fails a process start under a parallel load (a test then fails at once and
# passes when run again); a test must pass once in three runs there.
part "Windows suite under Wine" suite build-windows -E "^Golden\\." --repeat until-pass:3
part "golden check on x86-64, ARM, AArch64 and Windows" golden_everywhere
