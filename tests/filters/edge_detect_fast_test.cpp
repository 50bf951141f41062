#include <gtest/gtest.h>

#include <climits>

#include "filters/edge_detect.h"
#include "support/identity.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

TEST(EdgeDetectFast, MatchesTheReference) {
    for (const Size size : identitySizes) {
        const Image source = randomImage(size.width, size.height, 13 + size.width, true);
        for (int threshold : {INT_MIN, -5, -1, 0, 1, 30, 100, 200, 300, 358, 359, 360, 1000, INT_MAX}) {
            EXPECT_TRUE(fastMatchesReference([&] {
                Image image = source;
                edgeDetect(image, threshold);
                return image;
            })) << size.width << " x " << size.height << " threshold " << threshold;
        }
    }
}
