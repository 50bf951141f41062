/*
 * Checks shift, which moves a picture in place by an offset per axis, positive to the right and
 * down. Whole offsets copy pixels with their alpha under every method, while a fraction on either
 * axis sends the whole move through the hat or cubic filter, or rounds it when the method is
 * neither. Uncovered pixels become opaque black. Because the work is in place, the order in which
 * pixels are visited shows in the cubic results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "image/operations.hpp"
#include "resample/resample_test_support.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

// Alpha 255 tells an uncovered pixel from a moved one, which carries alpha 7 in the row below.
const Rgba black{0, 0, 0, 255};

// The row p0..p3, alpha 7.
Image fourPixels(int method) {
    // Neighbours differ by 40 in each component, so half and quarter offsets under the hat give
    // whole numbers.
    Image row = imageOf(4, 1, {Pixel{10, 20, 30, 7}, Pixel{50, 60, 70, 7}, Pixel{90, 100, 110, 7},
                               Pixel{130, 140, 150, 7}});
    setSamplingMethod(row, method);
    return row;
}

// The copy taken by value is the one that moves, so the caller's picture stays as it was.
std::vector<Rgba> shifted(Image image, double tx, double ty) {
    shift(image, tx, ty);
    return rgbaRow(image);
}

const Rgba p0{10, 20, 30, 7}, p1{50, 60, 70, 7}, p2{90, 100, 110, 7}, p3{130, 140, 150, 7};

}  // namespace

// Method 5 is no known filter, but a whole offset needs none and does not throw. An offset of 4
// equals the width and already empties the row, as one step down empties a picture one pixel high.
TEST(Shift, WholeOffsetsMovePixelsUnderEveryMethod) {
    for (int method : {0, 1, 2, 5}) {
        EXPECT_EQ(shifted(fourPixels(method), 1, 0), (std::vector<Rgba>{black, p0, p1, p2})) << method;
        EXPECT_EQ(shifted(fourPixels(method), -1, 0), (std::vector<Rgba>{p1, p2, p3, black})) << method;
        EXPECT_EQ(shifted(fourPixels(method), 0, 0), (std::vector<Rgba>{p0, p1, p2, p3})) << method;
        EXPECT_EQ(shifted(fourPixels(method), 4, 0), std::vector<Rgba>(4, black)) << method;
        EXPECT_EQ(shifted(fourPixels(method), -7, 0), std::vector<Rgba>(4, black)) << method;
        EXPECT_EQ(shifted(fourPixels(method), 0, 1), std::vector<Rgba>(4, black)) << method;
    }
}

TEST(Shift, WholeOffsetsInBothDirectionsCarryAlpha) {
    Image square(3, 3);
    for (int k = 0; k < 9; ++k) {
        // Colour and alpha both name the index: after (-1, -2) the first pixel comes from column
        // 1, row 2, index 7, hence 70 and 107.
        const auto v = static_cast<std::uint8_t>(10 * k);
        square.pixels[k] = Pixel{v, v, v, static_cast<std::uint8_t>(100 + k)};
    }
    Image down = square;
    shift(down, 1, 1);
    EXPECT_EQ(rgbaRow(down), (std::vector<Rgba>{black, black, black, black, {0, 0, 0, 100}, {10, 10, 10, 101},
                                                black, {30, 30, 30, 103}, {40, 40, 40, 104}}));
    Image up = square;
    shift(up, -1, -2);
    EXPECT_EQ(rgbaRow(up), (std::vector<Rgba>{{70, 70, 70, 107}, {80, 80, 80, 108}, black, black, black, black,
                                              black, black, black}));
}

// Taps outside are left out and the sum is divided by the weight that remains, so an end pixel
// keeps its full colour. At 0.25 the second pixel is 0.25 x 10 + 0.75 x 50 = 40.
TEST(Shift, FractionalUnderHat) {
    const struct {
        double tx;
        std::vector<Rgba> expected;
    } cases[] = {
        {0.5, {p0, {30, 40, 50, 7}, {70, 80, 90, 7}, {110, 120, 130, 7}}},
        {-0.5, {{30, 40, 50, 7}, {70, 80, 90, 7}, {110, 120, 130, 7}, p3}},
        // The first centre, column -1, lies outside.
        {1.5, {black, p0, {30, 40, 50, 7}, {70, 80, 90, 7}}},
        {0.25, {p0, {40, 50, 60, 7}, {80, 90, 100, 7}, {120, 130, 140, 7}}},
    };
    for (const auto& c : cases) EXPECT_EQ(shifted(fourPixels(1), c.tx, 0), c.expected) << c.tx;
}

// The bottom-right pixel reads column 0 halfway between its two rows, (0 + 200) / 2 = 100. The
// left column reads column -1 and turns black.
TEST(Shift, OneFractionalOffsetMakesTheWholeShiftFractional) {
    Image square = grayImage(2, 2, {0, 100, 200, 40});
    setSamplingMethod(square, 1);
    shift(square, 1, 0.5);
    EXPECT_EQ(redValues(square), (std::vector<int>{0, 0, 0, 100}));
}

// The weights are 23/48 at distance 0.5 and 1/24 at 1.5. The second pixel is 23/48 x (10 + 50) +
// 1/24 x 69 = 31.6, cut to 31; the third pixel's old value 90 would give 32. The first divides by
// the 25/48 left inside: 11.7, cut to 11.
TEST(Shift, FractionalUnderCubicReadsPixelsAlreadyMoved) {
    // Visited from the right: the first pixel takes the second's new value
    // (31, 41, 51) at distance 1.5.
    EXPECT_EQ(shifted(fourPixels(2), 0.5, 0),
              (std::vector<Rgba>{{11, 21, 31, 7}, {31, 41, 51, 7}, {69, 79, 89, 7}, {107, 117, 127, 7}}));
}

TEST(Shift, FractionalColumn) {
    const Image column = imageOf(1, 3, {Pixel{0, 0, 0, 9}, Pixel{100, 100, 100, 9}, Pixel{200, 200, 200, 9}});
    const struct {
        int method;
        double ty;
        std::vector<int> rows;
    } cases[] = {{1, 0.5, {0, 50, 150}}, {1, -0.5, {50, 150, 200}}, {2, 0.5, {4, 53, 143}}};
    // The cubic column is visited from the bottom: the middle row takes 23/48 x 100 + 1/24 x 143 =
    // 53.9, where 143 is the last row's new value.
    for (const auto& c : cases) {
        Image moved = column;
        setSamplingMethod(moved, c.method);
        shift(moved, 0, c.ty);
        EXPECT_EQ(redValues(moved), c.rows) << c.method << " " << c.ty;
        for (int r = 0; r < 3; ++r) EXPECT_EQ(moved.pixels[r].a, 9);
    }
}

// Unknown methods are accepted here and act like method 0, whereas sample throws for them.
TEST(Shift, FractionalWithoutAFilterRoundsToWholePixels) {
    for (int method : {0, 3, -1}) {
        EXPECT_EQ(shifted(fourPixels(method), 0.5, 0), (std::vector<Rgba>{black, p0, p1, p2})) << method;
        EXPECT_EQ(shifted(fourPixels(method), 1.49, 0), (std::vector<Rgba>{black, p0, p1, p2})) << method;
        EXPECT_EQ(shifted(fourPixels(method), 0.3, 0), (std::vector<Rgba>{p0, p1, p2, p3})) << method;
        // floor(t + 0.5): -0.5 stays, -0.6 moves one to the left.
        EXPECT_EQ(shifted(fourPixels(method), -0.5, 0), (std::vector<Rgba>{p0, p1, p2, p3})) << method;
        EXPECT_EQ(shifted(fourPixels(method), -1.6, 0.2), (std::vector<Rgba>{p2, p3, black, black})) << method;
    }
}

TEST(Shift, ZeroWeightSumTakesTheCentrePixel) {
    // One below 0.5 in single precision: the offset rounds to exactly 1 as a
    // single, so the one weighted tap is column c - 1, outside for column 0.
    const double tx = std::nextafter(1.0, 0.0);
    // Guards the premise: the hat weight of column c itself is then 1 - 1 = 0. Column 0 has no
    // weight left inside and keeps its own p0, with no division by zero.
    EXPECT_EQ(static_cast<float>(tx), 1.0f);
    EXPECT_EQ(shifted(fourPixels(1), tx, 0), (std::vector<Rgba>{p0, p0, p1, p2}));
}

TEST(Shift, HostileOffsets) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int method : {0, 1, 2}) {
        // 4294967296.5 is 2^32 + 0.5: cut to 32 bits it would look like a small offset and leave
        // the row in view.
        for (double far : {1e300, -1e300, inf, -inf, 4294967296.5, -3e9}) {
            EXPECT_EQ(shifted(fourPixels(method), far, 0), std::vector<Rgba>(4, black)) << method << " " << far;
            EXPECT_EQ(shifted(fourPixels(method), 0.5, far), std::vector<Rgba>(4, black)) << method << " " << far;
        }
        // Not a number moves nothing.
        EXPECT_EQ(shifted(fourPixels(method), nan, 0), (std::vector<Rgba>{p0, p1, p2, p3})) << method;
        EXPECT_EQ(shifted(fourPixels(method), 0, nan), (std::vector<Rgba>{p0, p1, p2, p3})) << method;
    }
    Image empty(0, 3);
    shift(empty, 0.5, 0.5);
    EXPECT_EQ(empty.pixelCount, 0);
}
