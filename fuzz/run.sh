#!/usr/bin/env bash
# Runs one fuzz target for a given time: fuzz/run.sh TARGET SECONDS [libFuzzer flags...]
#   TARGET: read_picture, driver, correspondences or budget.
# Builds the targets first (clang++, in $FUZZ_BUILD, default build-fuzz). New
# inputs go to $FUZZ_BUILD/corpus/TARGET and survive between runs; findings go
# to $FUZZ_BUILD/findings/TARGET, and the status is 1 when there is one.
# FUZZ_WORKERS=N fuzzes in N processes (libFuzzer's fork mode).
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: fuzz/run.sh TARGET SECONDS [libFuzzer flags...]" >&2
  exit 2
fi
target=$1 seconds=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
case $build in /*) ;; *) build=$root/$build ;; esac

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DIMAGE_FUZZ=ON -DBUILD_TESTING=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"${FUZZ_BUILD_JOBS:-4}" --target "${target}_fuzzer" >/dev/null
binary=$build/fuzz/${target}_fuzzer

corpus=$build/corpus/$target findings=$build/findings/$target
mkdir -p "$corpus" "$findings"
seeds=("$root/fuzz/corpus/$target")
suite=$root/tests/data/bmpsuite
if [ -d "$suite" ]; then
  case $target in
    read_picture) for d in g q b x; do [ -d "$suite/$d" ] && seeds+=("$suite/$d"); done ;;
    driver)
      # Each suite picture as standard input of a run without options.
      mkdir -p "$build/seeds/driver"
      for f in "$suite"/[gqbx]/*.bmp; do
        { printf '\n--8<--\n'; cat "$f"; } >"$build/seeds/driver/$(basename "$(dirname "$f")")_$(basename "$f")"
      done
      seeds+=("$build/seeds/driver") ;;
  esac
fi
dict=()
[ -f "$root/fuzz/$target.dict" ] && dict=(-dict="$root/fuzz/$target.dict")
limits=(-timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=128)
case $target in
  read_picture) max_len=65536 ;;
  budget)
    # Inputs up to a megabyte, every format, nothing skipped; the target
    # checks its own memory and time budgets, so libFuzzer's lie above them.
    # A finding does not end the run: each one is kept and the run goes on.
    max_len=1048576
    limits=(-timeout=30 -rss_limit_mb=6144 -malloc_limit_mb=4096 -ignore_crashes=1 -ignore_ooms=1
            -ignore_timeouts=1)
    seeds+=("$root/fuzz/corpus/read_picture")
    [ -f "$root/fuzz/read_picture.dict" ] && dict=(-dict="$root/fuzz/read_picture.dict") ;;
  *) max_len=16384 ;;
esac
workers=${FUZZ_WORKERS:-1}
parallel=()
if [ "$workers" -gt 1 ] || [ "$target" = budget ]; then parallel=(-fork="$workers"); fi

before=$(ls "$findings" | wc -l)
status=0
"$binary" "$corpus" "${seeds[@]}" "${dict[@]}" "${parallel[@]}" -max_total_time="$seconds" \
  -max_len="$max_len" "${limits[@]}" -print_final_stats=1 \
  -artifact_prefix="$findings/" "$@" </dev/null || status=$?
after=$(ls "$findings" | wc -l)
if [ "$status" -ne 0 ] || [ "$after" -gt "$before" ]; then
  echo "fuzz/run.sh: $target found a fault; inputs in $findings" >&2
  exit 1
fi
