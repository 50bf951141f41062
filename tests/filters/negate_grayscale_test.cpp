// -negate and -grayscale.
#include <gtest/gtest.h>

#include "image/operations.hpp"
#include "resample/resample_test_support.h"
#include "support/identity.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

// Checks both filters against hand-worked values. For (10, 20, 30) the luma sum is 1222248, and
// shifting it right by 16 gives 18. The varied alphas show that neither filter touches that
// channel.
TEST(NegateGrayscale, PixelsByHand) {
    struct Case {
        Pixel in;
        Rgba negated, gray;
    };
    // Luma (19595 r + 38470 g + 7471 b + 32768) >> 16; alpha untouched.
    const Case cases[] = {
        {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}},
        {{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 0, 0}},
        {{255, 0, 0, 9}, {0, 255, 255, 9}, {76, 76, 76, 9}},
        {{0, 255, 0, 255}, {255, 0, 255, 255}, {150, 150, 150, 255}},
        {{0, 0, 255, 255}, {255, 255, 0, 255}, {29, 29, 29, 255}},
        {{128, 128, 128, 100}, {127, 127, 127, 100}, {128, 128, 128, 100}},
        {{1, 1, 1, 255}, {254, 254, 254, 255}, {1, 1, 1, 255}},
        {{10, 20, 30, 40}, {245, 235, 225, 40}, {18, 18, 18, 40}},
    };
    for (const Case& c : cases) {
        // Both filters work in place, so each gets its own picture. The last of three pixels is
        // inspected, which also shows that the filter reached the end of the row.
        Image negated = uniformImage(3, 1, c.in), gray = uniformImage(3, 1, c.in);
        negate(negated);
        grayscale(gray);
        EXPECT_EQ(rgba(negated.pixels[2]), c.negated) << int(c.in.r) << "," << int(c.in.g) << "," << int(c.in.b);
        EXPECT_EQ(rgba(gray.pixels[2]), c.gray) << int(c.in.r) << "," << int(c.in.g) << "," << int(c.in.b);
    }
    // Every gray is its own luma.
    for (int v = 0; v < 256; ++v) {
        // The three weights add up to 65536, so a gray v gives (65536 * v + 32768) >> 16, which is
        // v again.
        Image g = uniformImage(1, 1, Pixel{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 255});
        grayscale(g);
        ASSERT_EQ(g.pixels[0].r, v);
    }
}

TEST(NegateGrayscale, WhiteStaysWhiteThroughTheEpaperRecipe) {
    // Fit, gray, two levels: white must give no black dot. The luminance of
    // -saturation 0 turns white into 254, which the dither speckles.
    const Image white = uniformImage(330, 210, Pixel{255, 255, 255, 255});
    ImagePtr recipe = cover(white, 200, 120);
    grayscale(*recipe);
    floydSteinbergDither(*recipe, 1);
    for (std::int32_t i = 0; i < recipe->pixelCount; ++i) ASSERT_EQ(rgba(recipe->pixels[i]), (Rgba{255, 255, 255, 255})) << i;
    // The same steps with saturation 0 in place of grayscale. Each 254 stored as 255 passes on an
    // error of -1, and these add up until some pixel turns black.
    ImagePtr old = cover(white, 200, 120);
    saturation(*old, 0);
    floydSteinbergDither(*old, 1);
    int dots = 0;
    for (std::int32_t i = 0; i < old->pixelCount; ++i) dots += old->pixels[i].r == 0;
    // One dot is enough: it proves that this picture can expose the difference, so the clean
    // result above means something.
    EXPECT_GT(dots, 0);
}

TEST(NegateGrayscale, FastMatchesReference) {
    expectFastMatchesOnEverySize([](Image& image) { negate(image); }, "negate", 41);
    expectFastMatchesOnEverySize([](Image& image) { grayscale(image); }, "grayscale", 42);
}
