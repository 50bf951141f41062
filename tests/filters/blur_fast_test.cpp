#include <gtest/gtest.h>

#include <string>

#include "filters/blur.h"
#include "support/identity.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

TEST(BlurFast, SameBytesAsReference) {
    for (int maskSize : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 17})
        expectFastMatchesOnEverySize([maskSize](Image& image) { blur(image, maskSize); },
                                     "mask " + std::to_string(maskSize), 200);
}

// Masks wider than the picture: most taps reflect once or fall outside, and
// the wavefront's reach covers whole rows. Past four times the longer side
// both paths refuse the mask.
TEST(BlurFast, MasksLargerThanThePicture) {
    for (const Size size : {Size{1, 1}, Size{1, 7}, Size{9, 1}, Size{5, 3}, Size{23, 17}}) {
        const Image source = randomImage(size.width, size.height, 210 + static_cast<std::uint32_t>(size.width), true);
        for (int maskSize : {10, 25, 40, 69, 93}) {
            EXPECT_TRUE(fastMatchesReference([&] {
                Image image = source;
                blur(image, maskSize);
                return image;
            })) << "mask " << maskSize << " on " << size.width << " x " << size.height;
        }
    }
}
