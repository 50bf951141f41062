/*
 * Checks what crop copies, which sampling method its result carries and which rectangles it
 * refuses. Accepted rectangles are compared pixel by pixel with the source, alpha included, and
 * empty ones must still give a picture. Refused ones must throw an Error whose text lets a user
 * see both the rectangle and the picture.
 */
#include <gtest/gtest.h>

#include <climits>

#include "image/error.hpp"
#include "image/operations.hpp"
#include "resample/resample_test_support.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

TEST(Crop, CopiesTheRectangleWithAlphaAndMethodZero) {
    Image source = randomImage(3, 2, 4, true);
    setSamplingMethod(source, 2);
    const ImagePtr result = crop(source, 1, 0, 2, 2);
    ASSERT_EQ(result->width, 2);
    ASSERT_EQ(result->height, 2);
    // The source has method 2, so a crop that copied the method along with the pixels would fail
    // here.
    EXPECT_EQ(result->samplingMethod, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(rgba(result->at(x, y)), rgba(source.at(x + 1, y)));
    // The whole picture, and an empty rectangle on its far edge, are inside.
    EXPECT_EQ(rgbaRow(*crop(source, 0, 0, 3, 2)), rgbaRow(source));
    const ImagePtr empty = crop(source, 3, 2, 0, 0);
    EXPECT_EQ(empty->pixelCount, 0);
    EXPECT_EQ(crop(source, 1, 1, 0, 1)->pixelCount, 0);
}

TEST(Crop, RectangleNotInsideIsAnErrorNamingBoth) {
    const Image source = randomImage(5, 3, 1);
    // Column 6 lies past the far edge of 5, so even a rectangle of width 0 is refused there. In
    // the wrapping rows 1 + INT_MAX would become -2147483648, which a plain 32-bit comparison with
    // 5 would accept.
    const struct { int x, y, w, h; } outside[] = {
        {-1, 0, 2, 2}, {0, -1, 2, 2}, {4, 0, 2, 1}, {0, 2, 1, 2}, {0, 0, 6, 3}, {0, 0, -1, 2}, {0, 0, 2, -1},
        {6, 0, 0, 1},
        // x + width wraps around in 32 bits.
        {INT_MAX, 0, INT_MAX, 1}, {1, 0, INT_MAX, 1}, {0, 1, 1, INT_MAX}, {2, 0, INT_MIN, 1},
    };
    for (const auto& r : outside) {
        try {
            crop(source, r.x, r.y, r.w, r.h);
            ADD_FAILURE() << r.x << " " << r.y << " " << r.w << " " << r.h;
        } catch (const Error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(std::to_string(r.w) + " x " + std::to_string(r.h)), std::string::npos) << message;
            EXPECT_NE(message.find("(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ")"), std::string::npos)
                << message;
            EXPECT_NE(message.find("5 x 3"), std::string::npos) << message;
        }
    }
}
