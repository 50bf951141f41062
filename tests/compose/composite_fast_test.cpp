/*
 * Runs alphaFromMask and composite through fastMatchesReference for every size in identitySizes,
 * handing over the work as a lambda that returns the finished picture. Each lambda builds its own
 * image or output, so one run never starts from pixels another has changed.
 */
#include <gtest/gtest.h>

#include "image/operations.hpp"
#include "support/identity.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

// Masks and top pictures of other shapes and sizes, the output apart from
// the bottom picture or the bottom itself.
TEST(CompositeFast, MatchesTheReference) {
    for (const Size size : identitySizes) {
        const Image bottom = randomImage(size.width, size.height, 61, true);
        const Image mask = randomImage(size.height, size.width, 62);
        // For a 10 x 4 bottom the other tops are 6 x 7, narrower but taller, and 15 x 1, wider but
        // a single row.
        for (const Size topSize : {size, Size{size.width / 2 + 1, size.height + 3}, Size{size.width + 5, 1}}) {
            const Image top = randomImage(topSize.width, topSize.height, 63, true);
            EXPECT_TRUE(fastMatchesReference([&] {
                Image image = bottom;
                alphaFromMask(image, mask);
                composite(image, top, image);
                return image;
            })) << size.width << " x " << size.height;
            EXPECT_TRUE(fastMatchesReference([&] {
                Image output(size.width, size.height);
                composite(bottom, top, output);
                return output;
            })) << size.width << " x " << size.height;
        }
        EXPECT_TRUE(fastMatchesReference([&] {
            Image image = bottom;
            // A 1 x 1 mask is too small for a picture of two or more pixels, which alphaFromMask
            // refuses with an Error.
            alphaFromMask(image, Image(1, 1));
            return image;
        }));
    }
}
