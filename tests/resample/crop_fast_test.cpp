/*
 * Runs crop over every size in identitySizes, with rectangles that fit and rectangles that do not,
 * and expects the fast code to agree with the reference.
 */
#include <gtest/gtest.h>

#include "image/operations.hpp"
#include "support/identity.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

TEST(CropFast, MatchesTheReference) {
    for (const Size size : identitySizes) {
        Image source = randomImage(size.width, size.height, 11, true);
        setSamplingMethod(source, 2);
        const std::int32_t w = size.width, h = size.height;
        // The first five rectangles are the whole picture, its last pixel, a lower right part and
        // two without pixels. The last four leave the picture or have a negative width, so the
        // error path is compared too.
        const struct {
            std::int32_t x, y, width, height;
        } rectangles[] = {{0, 0, w, h},         {w - 1, h - 1, 1, 1}, {w / 3, h / 2, w - w / 3, h - h / 2},
                          {w / 2, 0, 0, h},     {0, h / 2, w, 0},     {1, 0, w, h},
                          {0, 0, w + 1, h},     {-1, 0, 1, 1},        {0, 0, -1, 1}};
        for (const auto& r : rectangles)
            EXPECT_TRUE(fastMatchesReference([&] { return *crop(source, r.x, r.y, r.width, r.height); }))
                << w << " x " << h << ": " << r.width << " x " << r.height << " at " << r.x << ", " << r.y;
    }
}
