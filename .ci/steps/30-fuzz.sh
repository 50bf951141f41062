#!/usr/bin/env bash
# The fuzz targets, built with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer): every recorded finding replayed, then a short
# pass of each target over its seed corpus, all targets at once. Any finding
# fails the step.
set -euo pipefail
build=build-fuzz-ci
seconds=${FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S . -B "$build" -DIMAGE_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
targets=$(cd "$build/fuzz" && ls *_fuzzer | sed 's/_fuzzer$//')

for t in $targets; do
  dir=tests/data/regressions/$t
  if [ -d "$dir" ] && [ -n "$(ls "$dir")" ]; then
    echo "replaying $(ls "$dir" | wc -l) findings of $t"
    "$build/fuzz/${t}_fuzzer" -rss_limit_mb=2048 -malloc_limit_mb=128 "$dir"/* >"$build/$t-regressions.log" 2>&1 || {
      tail -n 40 "$build/$t-regressions.log"
      exit 1
    }
  fi
done

# A fresh corpus each time: the pass is the same on every clean clone.
rm -rf "$build/corpus" "$build/findings"
pids=()
for t in $targets; do
  FUZZ_BUILD=$build fuzz/run.sh "$t" "$seconds" >"$build/$t.log" 2>&1 &
  pids+=($!)
done
status=0
i=0
for t in $targets; do
  if wait "${pids[$i]}"; then
    echo "$t: $(grep -h '^Done' "$build/$t.log" | tail -n 1)"
  else
    echo "$t: FAILED"
    tail -n 60 "$build/$t.log"
    status=1
  fi
  i=$((i + 1))
done
exit $status
