#pragma once
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/vector_clones.h"
#include "image/error.hpp"

namespace img::convolution {

// Columns handled in one go by the interior loops; bounds the scratch.
constexpr int chunkColumns = 256;

// One row of taps: kernel column k weighs src[t - stride * k] into lane t.
struct TapRow {
    const std::uint8_t* src;
    const std::int32_t* weights;
    int kBegin, kEnd;
};

// sums[t] += every row's taps, for t in [0, lanes). Products are taken in
// Product, 16 bits where every weight is within +-128 (the vector units then
// multiply 16 lanes at once). Integer sums are exact in any order, so the
// lanes may be taken as the vector units like.
template <typename Sum, typename Product, int stride>
IMAGE_CLONE_BODY void accumulateTapsBody(Sum* __restrict sums, const TapRow* rows, int rowCount, int lanes) {
    for (int r = 0; r < rowCount; ++r) {
        const TapRow row = rows[r];
        for (int k = row.kBegin; k < row.kEnd; ++k) {
            const Product wk = static_cast<Product>(row.weights[k]);
            if (wk == 0) continue;
            const std::uint8_t* __restrict p = row.src - static_cast<std::ptrdiff_t>(stride) * k;
            for (int t = 0; t < lanes; ++t)
                sums[t] = static_cast<Sum>(sums[t] + static_cast<Product>(wk * static_cast<Product>(p[t])));
        }
    }
}

#if IMAGE_AVX2_CLONES
template <typename Sum, typename Product, int stride>
IMAGE_AVX2_TARGET void accumulateTapsAvx2(Sum* __restrict sums, const TapRow* rows, int rowCount, int lanes) {
    accumulateTapsBody<Sum, Product, stride>(sums, rows, rowCount, lanes);
}
#endif

template <typename Sum, typename Product, int stride>
inline void accumulateTaps(Sum* __restrict sums, const TapRow* rows, int rowCount, int lanes) {
#if IMAGE_AVX2_CLONES
    if (useAvx2()) return accumulateTapsAvx2<Sum, Product, stride>(sums, rows, rowCount, lanes);
#endif
    accumulateTapsBody<Sum, Product, stride>(sums, rows, rowCount, lanes);
}

// The largest absolute weight, which decides whether 16-bit products suffice.
inline std::int32_t largestWeight(const std::int32_t* kernel, std::int64_t taps) {
    std::int64_t most = 0;
    for (std::int64_t t = 0; t < taps; ++t) most = std::max<std::int64_t>(most, std::llabs(static_cast<std::int64_t>(kernel[t])));
    return static_cast<std::int32_t>(std::min<std::int64_t>(most, INT32_MAX));
}
constexpr std::int32_t shortProductWeight = 128;  // 128 * 255 < 2^15

// The three padded planes of rows rows of stride bytes each, for a size x
// size convolution.
inline std::vector<std::uint8_t> paddedPlanes(std::int64_t rows, std::int64_t stride, int size) {
    try {
        return std::vector<std::uint8_t>(static_cast<std::size_t>(rows) * 3 * static_cast<std::size_t>(stride));
    } catch (const std::bad_alloc&) {
        throw OutOfMemory("not enough memory for the padded rows of a " + std::to_string(size) + " x " +
                          std::to_string(size) + " convolution");
    }
}

}  // namespace img::convolution
