/*
 * Runs edgeDetect through the shared comparison helpers, first at thresholds across the whole int
 * range, then on a smooth ramp at every threshold from 0 to 40.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "image/operations.hpp"
#include "support/identity.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

// The luminance of full white is 254, so the magnitude stops at sqrt(2) * 254, about 359.2: 359
// can still be exceeded, 360 cannot.
TEST(EdgeDetectFast, SameBytesAsReference) {
    for (int threshold : {INT_MIN, -1, 0, 1, 50, 100, 200, 358, 359, 360, INT_MAX})
        expectFastMatchesOnEverySize([threshold](Image& image) { edgeDetect(image, threshold); },
                                     "threshold " + std::to_string(threshold), 100);
}

// Random pixels give large gradients almost everywhere; a smooth ramp puts
// the magnitudes near small thresholds, exact integer magnitudes included.
TEST(EdgeDetectFast, SameBytesNearTheThreshold) {
    Image ramp(203, 61);
    for (std::int32_t y = 0; y < ramp.height; ++y)
        for (std::int32_t x = 0; x < ramp.width; ++x)
            ramp.at(x, y) = Pixel{static_cast<std::uint8_t>(x * 5 / 4), static_cast<std::uint8_t>(y * 4),
                                  static_cast<std::uint8_t>((x * y) % 256), static_cast<std::uint8_t>(x)};
    for (int threshold = 0; threshold <= 40; ++threshold)
        EXPECT_TRUE(fastMatchesReference([&] {
            // edgeDetect overwrites its argument, so each call of the lambda has to start from a
            // fresh copy of the ramp.
            Image image = ramp;
            edgeDetect(image, threshold);
            return image;
        })) << "threshold " << threshold;
}
