#include <gtest/gtest.h>

#include "image/operations.hpp"
#include "support/identity.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

TEST(SharpenFast, SameBytesAsReference) {
    expectFastMatchesOnEverySize([](Image& image) { sharpen(image); }, "sharpen", 300);
    // A second pass sharpens the overshoot of the first.
    expectFastMatchesOnEverySize([](Image& image) { sharpen(image), sharpen(image); }, "sharpen twice", 301);
}

// Flat areas with steps: the overshoot at each step feeds forward into the
// next rows and columns, across the column blocks of the wavefront.
TEST(SharpenFast, SameBytesOnSteps) {
    Image steps(257, 33);
    for (std::int32_t y = 0; y < steps.height; ++y)
        for (std::int32_t x = 0; x < steps.width; ++x)
            steps.at(x, y) = Pixel{static_cast<std::uint8_t>(x < 100 ? 20 : 230), static_cast<std::uint8_t>(y < 10 ? 0 : 255),
                                   static_cast<std::uint8_t>((x / 7 + y / 5) % 2 ? 90 : 160), 7};
    EXPECT_TRUE(fastMatchesReference([&] {
        Image image = steps;
        sharpen(image);
        return image;
    }));
}
