/*
 * Runs floydSteinbergDither through the shared comparison helpers, over bit counts on both sides
 * of the useful range and then on uniform pictures.
 */
#include <gtest/gtest.h>

#include <string>

#include "image/operations.hpp"
#include "support/identity.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

TEST(FloydSteinbergDitherFast, SameBytesAsReference) {
    for (int nbits : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 31, 32})
        expectFastMatchesOnEverySize([nbits](Image& image) { floydSteinbergDither(image, nbits); },
                                     "nbits " + std::to_string(nbits), 1);
}

// Flat areas between two levels carry their error the farthest, across the
// column blocks of the wavefront.
TEST(FloydSteinbergDitherFast, SameBytesOnFlatPictures) {
    for (int gray : {1, 100, 128, 254}) {
        // Only red follows gray; green and blue stay fixed. Each lambda call below copies this
        // picture because the dither overwrites its argument.
        const Image flat = uniformImage(517, 40, Pixel{static_cast<std::uint8_t>(gray), 200, 30, 255});
        for (int nbits : {1, 2, 3})
            EXPECT_TRUE(fastMatchesReference([&] {
                Image image = flat;
                floydSteinbergDither(image, nbits);
                return image;
            })) << "gray " << gray << ", nbits " << nbits;
    }
}
