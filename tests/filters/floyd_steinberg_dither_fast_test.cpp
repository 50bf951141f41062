#include <gtest/gtest.h>

#include <climits>

#include "filters/floyd_steinberg_dither.h"
#include "support/identity.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

TEST(FloydSteinbergDitherFast, MatchesTheReference) {
    for (const Size size : identitySizes) {
        const Image source = randomImage(size.width, size.height, 41 + size.height, true);
        for (int nbits : {INT_MIN, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 31, 32, 64}) {
            EXPECT_TRUE(fastMatchesReference([&] {
                Image image = source;
                floydSteinbergDither(image, nbits);
                return image;
            })) << size.width << " x " << size.height << " nbits " << nbits;
        }
    }
    // Long rows, where the wavefront splits a row into many blocks.
    const Image wide = randomImage(2000, 23, 8);
    for (int nbits : {1, 3})
        EXPECT_TRUE(fastMatchesReference([&] {
            Image image = wide;
            floydSteinbergDither(image, nbits);
            return image;
        })) << nbits;
}
