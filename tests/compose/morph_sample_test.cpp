#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "compose/morph_sample.h"
#include "image/error.hpp"
#include "resample/resample_test_support.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

Image withMethod(Image image, std::int32_t method) {
    setSamplingMethod(image, method);
    return image;
}

struct Position {
    double x, y;
};

constexpr double inf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(MorphSample, OutsideTakesTheNearestBorderPixel) {
    // Beyond a picture every tap lies on or past its border, so a position
    // outside reads as its nearest point on the border does.
    const Image picture = randomImage(5, 4, 21);
    const std::vector<Position> outside = {{-3.7, 1.25}, {-0.5, 2.0},  {5.0, 0.6},  {9.2, 2.5},  {2.3, -8.0},
                                           {1.5, 4.0},   {2.5, 40.1}, {-0.2, -0.2}, {7.5, -1.5}, {-1e9, 1e9}};
    for (const std::int32_t method : {0, 1, 2}) {
        const Image image = withMethod(picture, method);
        for (const Position p : outside) {
            const double x = std::clamp(p.x, 0.0, 4.0), y = std::clamp(p.y, 0.0, 3.0);
            EXPECT_EQ(rgba(morphSample(image, p.x, p.y)), rgba(morphSample(image, x, y)))
                << "method " << method << " at " << p.x << "," << p.y;
        }
        // Off a corner both ways: that corner's pixel itself.
        EXPECT_EQ(rgba(morphSample(image, -3.0, -0.5)), rgba(picture.at(0, 0))) << method;
        EXPECT_EQ(rgba(morphSample(image, 6.5, 30.0)), rgba(picture.at(4, 3))) << method;
    }
}

TEST(MorphSample, FlatPictureReadsItsColourEverywhere) {
    // Weights that do not sum to one, or sums that are truncated, would
    // darken fractional positions by a step.
    const Pixel colour{37, 201, 94, 255};
    const Image flat = uniformImage(6, 5, colour);
    const std::vector<Position> positions = {{0.5, 0.5},  {2.3, 1.7},    {4.99, 3.01}, {5.5, 4.5},
                                             {-0.7, 2.2}, {0.1, -0.9},   {5.2, 4.8},   {1.0 / 3, 2.0 / 3},
                                             {-40, 3.25}, {2.75, 1e12},  {inf, 0.5},   {0.5, -inf}};
    for (const std::int32_t method : {0, 1, 2})
        for (const Position p : positions)
            EXPECT_EQ(rgba(morphSample(withMethod(flat, method), p.x, p.y)), rgba(colour))
                << "method " << method << " at " << p.x << "," << p.y;
}

TEST(MorphSample, WeightsTheTapsAroundThePosition) {
    // Gray 0, 101, 240 in a row. k(0.5) = 2.875 / 6 and k(1.5) = 0.25 / 6
    // under the cubic; sums divided by the weight sum, rounded half up.
    const Image row = grayImage(3, 1, {0, 101, 240});
    struct Case {
        std::int32_t method;
        double x;
        int value;
    };
    const std::vector<Case> cases = {
        {0, -0.01, 0},  {0, 1.99, 101}, {0, 3.0, 240},     // the pixel whose square holds it
        {1, 0.5, 51},                                      // 50.5: rounded, not truncated
        {1, 1.25, 136},                                    // 0.75 * 101 + 0.25 * 240 = 135.75
        {2, 1.5, 163},                                     // (101 + 240) * k(0.5), tap 0 at 1.5 is 0
        {2, 0.5, 48},                                      // tap -1 takes pixel 0: 101 * k(0.5)
        {2, 2.5, 234},                                     // 101 * k(1.5) + 240 * 2 k(0.5)
        {2, 1.0, 101}, {1, 2.0, 240},                      // whole positions read their pixel exactly
    };
    for (const Case& c : cases)
        EXPECT_EQ(morphSample(withMethod(row, c.method), c.x, 0.0).r, c.value) << c.method << " at " << c.x;

    // Both directions at once: 0, 100 over 50, 201 at (0.25, 0.75) is
    // 0.1875 * 0 + 0.0625 * 100 + 0.5625 * 50 + 0.1875 * 201 = 72.06.
    EXPECT_EQ(morphSample(withMethod(grayImage(2, 2, {0, 100, 50, 201}), 1), 0.25, 0.75).r, 72);
}

TEST(MorphSample, AlphaAndPositionsWithoutWeight) {
    Image picture = randomImage(3, 2, 22, true);
    // Point sampling keeps the stored alpha; the filters give 255.
    EXPECT_EQ(rgba(morphSample(picture, 2.5, 1.5)), rgba(picture.at(2, 1)));
    const Pixel corner = picture.at(2, 0);
    for (const std::int32_t method : {1, 2}) {
        setSamplingMethod(picture, method);
        EXPECT_EQ(morphSample(picture, 1.0, 1.0).a, 255) << method;
        // Not a number counts as 0, infinity as the far border; no tap weighs.
        EXPECT_EQ(rgba(morphSample(picture, inf, std::nan(""))), (Rgba{corner.r, corner.g, corner.b, 255})) << method;
    }
}

TEST(MorphSample, EmptyPictureAndUnknownMethod) {
    for (const std::int32_t method : {0, 1, 2})
        EXPECT_EQ(rgba(morphSample(withMethod(Image(0, 3), method), 0.0, 1.0)), (Rgba{0, 0, 0, 255})) << method;
    EXPECT_THROW(morphSample(withMethod(randomImage(2, 2, 23), 3), 0.0, 0.0), UnknownSamplingMethod);
    EXPECT_THROW(morphSample(withMethod(randomImage(2, 2, 23), -1), 0.0, 0.0), UnknownSamplingMethod);
}
