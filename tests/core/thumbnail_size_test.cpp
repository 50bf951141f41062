/*
 * Checks the arithmetic that picks a thumbnail's size and how far a JPEG may be shrunk while
 * decoding, using bare numbers and no picture. The second calculation depends on the first: a
 * decode scale is acceptable only if the reduced picture still covers twice the final size and
 * leads to the same thumbnail. The last test pins the wording of the errors.
 */
#include "core/thumbnail_size.h"

#include <gtest/gtest.h>

#include <string>

#include "image/error.hpp"

using namespace img;

// A box side of 0 leaves that side to the ratio, so 100 x 50 in 0 x 10 becomes 20 x 10. A side
// never drops below 1: 3 x 1000 in 10 x 10 has a width of 0.03, raised to 1.
TEST(ThumbnailSize, SizeFitsTheBoxKeepingTheAspectRatio) {
    struct Case {
        int w, h, boxW, boxH, expectW, expectH;
    };
    const Case cases[] = {
        {6000, 4000, 256, 256, 256, 171}, {4000, 6000, 256, 256, 171, 256}, {100, 50, 0, 10, 20, 10},
        {100, 50, 30, 0, 30, 15},         {3, 1000, 10, 10, 1, 10},         {10, 10, 100, 50, 50, 50},
        {3, 2, 3, 2, 3, 2},               {5, 3, 2, 0, 2, 1},               {4, 2, 3, 0, 3, 2},  // 1.5 rounds up
        {4, 2, 2, 1, 2, 1},               {1, 1, 0, 7, 7, 7},               {7, 5, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        const ThumbnailSize size = thumbnailSize(c.w, c.h, c.boxW, c.boxH);
        EXPECT_EQ(size.width, c.expectW) << c.w << " x " << c.h << " in " << c.boxW << " x " << c.boxH;
        EXPECT_EQ(size.height, c.expectH) << c.w << " x " << c.h << " in " << c.boxW << " x " << c.boxH;
    }
}

TEST(ThumbnailSize, JpegDecodeScaleStaysAtLeastTwiceTheFinalSize) {
    struct Case {
        int w, h, boxW, boxH, scale;
    };
    // The largest divisor that passes is expected: 300 x 200 in 32 x 32 ends as 32 x 21 and needs
    // 64 x 42, which 75 x 50 at 1/4 covers.
    const Case cases[] = {
        {6000, 4000, 256, 256, 8},  // 750 x 500 holds 512 x 342
        {6000, 4000, 400, 400, 4},  // 750 < 800: 1/4 gives 1500 x 1000
        {6000, 4000, 1000, 0, 2},   // 1500 < 2000: 1/2 gives 3000 x 2000
        {6000, 4000, 1600, 0, 1},   // 3000 < 3200: the whole picture
        {300, 200, 32, 32, 4},      // 38 x 25 < 64 x 42
        {300, 200, 100, 100, 1},    // 150 < 200
        {300, 200, 0, 13, 4},       // 20 x 13: 38 x 25 is narrower than 40
        // 1/8 gives 751 x 500, whose thumbnail is 256 x 170, not 171: 1/4 then.
        {6001, 4000, 256, 256, 4},
        {8, 8, 1, 1, 4},            // 1 x 1 at 1/8 is less than 2 x 2
        {9, 9, 1, 1, 8},            // the decoded sides round up: 2 x 2 at 1/8
        {10, 10, 100, 100, 1},      // enlarging
        {100, 100, 0, 0, 1},        // no box: the thumbnail's own error follows
        {100, 100, -4, 10, 1},
        {1, 1, 2000000, 0, 1},      // a thumbnail over the limits
    };
    for (const Case& c : cases)
        EXPECT_EQ(thumbnailDecodeScale(c.w, c.h, c.boxW, c.boxH), c.scale)
            << c.w << " x " << c.h << " in " << c.boxW << " x " << c.boxH;
}

TEST(ThumbnailSize, ErrorsNameTheValues) {
    const auto message = [](int w, int h, int boxW, int boxH) {
        try {
            thumbnailSize(w, h, boxW, boxH);
        } catch (const Error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message(5, 5, -1, 5), "thumbnail box -1 x 5: a side is negative");
    // Written as a subtraction because 2147483648 does not fit an int before the minus applies.
    EXPECT_EQ(message(5, 5, 5, -2147483647 - 1), "thumbnail box 5 x -2147483648: a side is negative");
    EXPECT_EQ(message(5, 5, 0, 0), "thumbnail box 0 x 0: at least one side must be above 0");
    EXPECT_EQ(message(0, 5, 3, 3), "cannot make a thumbnail of the 0 x 5 picture: it has no pixels");
    // rfind from position 0 tests the prefix only, leaving the rest of the message free to change.
    EXPECT_EQ(message(1, 1, 2000000, 0).rfind("picture too large: 2000000 x 2000000", 0), 0u);
}
