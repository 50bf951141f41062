#include <gtest/gtest.h>

#include <limits>

#include "image/operations.hpp"
#include "support/identity.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

Image shifted(const Image& source, int method, double tx, double ty) {
    Image copy = source;
    setSamplingMethod(copy, method);
    shift(copy, tx, ty);
    return copy;
}

}  // namespace

// Whole and fractional offsets both ways, beyond the picture, within
// rounding of a whole number (the weight sum can then be 0), and the
// offsets atof can give that are not numbers at all.
TEST(ShiftFast, MatchesTheReference) {
    const double inf = std::numeric_limits<double>::infinity();
    const double offsets[] = {0.0,   1.0,   -2.0, 0.5,  -0.5, 0.25, -1.75, 2.5,         -3.3,  4.6,
                              7.49,  -12.5, 40.0, 1e-9, -1e-9, 1 - 1e-12, -1 + 1e-12, 350.5, 1e12, -inf,
                              std::numeric_limits<double>::quiet_NaN()};
    for (const Size size : identitySizes) {
        const Image source = randomImage(size.width, size.height, 3 + size.height, true);
        const std::int64_t pixels = std::int64_t{size.width} * size.height;
        for (int method : {0, 1, 2, 3})
            for (double tx : offsets)
                for (double ty : {0.0, -1.0, 0.5, -0.25, 3.75, 1 - 1e-12, 250.5, -6.0}) {
                    // The small pictures take every pair, the larger ones a sample.
                    const bool sampled = tx == 0.5 || tx == -3.3 || tx == 2.5 || tx == 350.5;
                    if (pixels > 20 && !sampled) continue;
                    if (pixels > 5000 && (tx == 2.5 || ty == 1 - 1e-12 || ty == -6.0 || ty == -1.0)) continue;
                    EXPECT_TRUE(fastMatchesReference([&] { return shifted(source, method, tx, ty); }))
                        << size.width << " x " << size.height << " method " << method << " by " << tx << ", "
                        << ty;
                    EXPECT_TRUE(fastMatchesReference([&] { return shifted(source, method, ty, tx); }))
                        << size.width << " x " << size.height << " method " << method << " by " << ty << ", "
                        << tx;
                }
    }
}
