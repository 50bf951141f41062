// -flip and -flop.
#include <gtest/gtest.h>

#include "image/operations.hpp"
#include "resample/resample_test_support.h"
#include "support/identity.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

TEST(FlipFlop, MirrorByHand) {
    const Pixel a{1, 2, 3, 4}, b{5, 6, 7, 8}, c{9, 10, 11, 12}, d{13, 14, 15, 16}, e{17, 18, 19, 20}, f{21, 22, 23, 0};
    Image flipped = imageOf(3, 2, {a, b, c, d, e, f});
    setSamplingMethod(flipped, 2);
    flip(flipped);
    EXPECT_EQ(rgbaRow(flipped), rgbaRow(imageOf(3, 2, {d, e, f, a, b, c})));
    EXPECT_EQ(flipped.samplingMethod, 2);  // in place: the method stays
    Image flopped = imageOf(3, 2, {a, b, c, d, e, f});
    flop(flopped);
    EXPECT_EQ(rgbaRow(flopped), rgbaRow(imageOf(3, 2, {c, b, a, f, e, d})));
    // Odd heights keep the middle row; flip and flop together are a half turn.
    Image odd = randomImage(4, 5, 2, true);
    flip(odd);
    flop(odd);
    EXPECT_EQ(rgbaRow(odd), rgbaRow(*rotate(randomImage(4, 5, 2, true), 180)));
}

TEST(FlipFlop, FastMatchesReference) {
    expectFastMatchesOnEverySize([](Image& image) { flip(image); }, "flip", 31);
    expectFastMatchesOnEverySize([](Image& image) { flop(image); }, "flop", 32);
}
