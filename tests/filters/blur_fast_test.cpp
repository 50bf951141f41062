#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/blur.h"
#include "support/identity.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

TEST(BlurFast, SameBytesAsReference) {
    // Both sides of the switch to the row-at-a-time pass for large masks.
    for (int maskSize : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 17, 30})
        expectFastMatchesOnEverySize([maskSize](Image& image) { blur(image, maskSize); },
                                     "mask " + std::to_string(maskSize), 200);
}

// A large mask on a picture taller and wider than it: the padded rows go
// round their ring, the in-row recurrence is 40 taps long, and every
// stretch has many classes of columns.
TEST(BlurFast, LargeMaskWithinThePicture) {
    const Image source = randomImage(211, 150, 81);
    EXPECT_TRUE(fastMatchesReference([&] {
        Image image = source;
        blur(image, 81);
        return image;
    }));
}

// Masks wider than the picture: most taps reflect once or fall outside,
// many kernel rows land on one picture row, and no column is free of the
// index rule. Up to the ceiling on the smallest pictures.
TEST(BlurFast, MasksLargerThanThePicture) {
    for (const Size size : {Size{1, 1}, Size{1, 7}, Size{9, 1}, Size{5, 3}, Size{23, 17}, Size{40, 6}}) {
        const Image source = randomImage(size.width, size.height, 210 + static_cast<std::uint32_t>(size.width), true);
        std::vector<int> masks = {10, 25, 40, 69, 93, 200};
        if (size.width * size.height <= 7) masks.push_back(blurMaskSizeCeiling);
        for (int maskSize : masks) {
            EXPECT_TRUE(fastMatchesReference([&] {
                Image image = source;
                blur(image, maskSize);
                return image;
            })) << "mask " << maskSize << " on " << size.width << " x " << size.height;
        }
    }
}

// Rows wide enough that a thread runs several of them interleaved, each with
// a state of its own, and the ring of padded rows holds every row in flight.
TEST(BlurFast, WideRowsInGroups) {
    const Image source = randomImage(10000, 14, 83);
    for (int maskSize : {3, 7}) {
        EXPECT_TRUE(fastMatchesReference([&] {
            Image image = source;
            blur(image, maskSize);
            return image;
        })) << "mask " << maskSize;
    }
}
