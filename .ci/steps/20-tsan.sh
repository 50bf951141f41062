#!/usr/bin/env bash
# The whole test suite under ThreadSanitizer: the threaded fast paths (the
# scheduler of core/parallel.h and everything that runs through it) must be
# free of data races.
set -euo pipefail
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMAGE_SANITIZE=thread >/dev/null
cmake --build build-tsan -j"$(nproc)" >/dev/null
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir build-tsan --output-on-failure -j"$(nproc)"
