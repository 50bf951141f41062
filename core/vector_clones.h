#pragma once

// Marks a hot loop to be compiled twice, for AVX2 and for the baseline, the
// loader picking one at start-up. Integer loops give the same bytes in both.
// Not in sanitized builds, whose run-time is not up yet when the loader
// picks, nor where the loader cannot pick (Windows, other CPUs).
#if defined(__x86_64__) && defined(__gnu_linux__) && !defined(IMAGE_SANITIZED)
#define IMAGE_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define IMAGE_AVX2_CLONES
#endif
