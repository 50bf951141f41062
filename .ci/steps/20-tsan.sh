#!/usr/bin/env bash
# The scheduler and every fast path's identity test under ThreadSanitizer:
# the threaded paths must give the reference's bytes without a data race.
set -euo pipefail
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMAGE_SANITIZE=thread
cmake --build build-tsan -j"$(nproc)" --target image_tests image
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j"$(nproc)" -R 'Fast\.|Parallel\.'
