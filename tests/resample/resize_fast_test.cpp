/*
 * Compares the fast resize with the reference one, over small pictures with many target sizes,
 * over strong reductions of a wide picture, and over inputs without pixels or with a negative
 * target. Each comparison goes through a helper that sets the sampling method on a copy, so the
 * shared source is the same for every method.
 */
#include <gtest/gtest.h>

#include "image/operations.hpp"
#include "support/identity.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

Image resized(const Image& source, int method, std::int32_t sx, std::int32_t sy) {
    Image copy = source;
    setSamplingMethod(copy, method);
    return *resize(copy, sx, sy);
}

}  // namespace

// Every method (and an unknown one) over shrinking, enlarging and uneven
// ratios, down to one pixel and to none.
TEST(ResizeFast, MatchesTheReference) {
    for (const Size size : identitySizes) {
        const Image source = randomImage(size.width, size.height, 17 + size.width, true);
        const std::int32_t w = size.width, h = size.height;
        // The + 1 keeps the halved sizes at one pixel or more, while 3 * w + 1 and 2 * h - 1 avoid
        // whole-number ratios. The last two targets have no pixels.
        const Size targets[] = {{w, h},          {w / 2 + 1, h / 2 + 1}, {2 * w, 2 * h}, {3 * w + 1, h},
                                {w, 2 * h - 1},  {(2 * w + 2) / 3, (7 * h) / 3 + 1}, {1, 1}, {1, 2 * h},
                                {0, h},          {w, 0}};
        for (int method : {0, 1, 2, 3})
            for (const Size target : targets)
                EXPECT_TRUE(fastMatchesReference([&] { return resized(source, method, target.width, target.height); }))
                    << w << " x " << h << " method " << method << " to " << target.width << " x " << target.height;
    }
}

// Shrinking by large factors widens the filter to many taps per axis.
TEST(ResizeFast, WideFilters) {
    // One column out of 1500 makes the filter span the whole row, and 149 columns give an uneven
    // step of about 10.07. The 7 x 41 target keeps the height, so there just the horizontal filter
    // widens.
    const Image source = randomImage(1500, 41, 5);
    for (int method : {1, 2})
        for (const Size target : {Size{1, 1}, Size{3, 2}, Size{7, 41}, Size{149, 5}})
            EXPECT_TRUE(fastMatchesReference([&] { return resized(source, method, target.width, target.height); }))
                << method << " to " << target.width << " x " << target.height;
}

TEST(ResizeFast, EmptySourceAndBadSizes) {
    const Image empty(0, 4);
    for (int method : {0, 1, 2, 9}) {
        EXPECT_TRUE(fastMatchesReference([&] { return resized(empty, method, 3, 2); })) << method;
        EXPECT_TRUE(fastMatchesReference([&] { return resized(empty, method, -1, 2); })) << method;
    }
}
